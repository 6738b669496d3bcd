#pragma once

// The program's start-up: command line, checks, main window, event loop.
int Main(int argc, char** argv);
