#pragma once
// A step the test main (support/testmain.cpp) runs once the test program's
// sandbox is made and the environment names it (TMPDIR, PUTTYDIR, ...), just
// before the application is made: for a setting the application reads as it
// starts, kept in a file below the sandbox, which goes with it.

namespace zhqtest {

// Registers `step`; called from a static initializer of the test program.
// Returns true, so that a namespace-scope constant can hold the call.
bool beforeApplication(void (*step)());

} // namespace zhqtest
