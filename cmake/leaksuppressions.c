/* Built into every program of a sanitizer build with the leak checker
 * (ZHQ_SANITIZE with address or leak): the leaks it passes over, those that
 * only a system library keeps until the process ends. The program, Kestrim,
 * the tests and the children they start all carry the list, so no run needs
 * LSAN_OPTIONS; a suppressions= file named there adds to it.
 *
 * - libdbus keeps the buffer of its session connection, which Qt's desktop
 *   integration opens for a program on an X display.
 * - fontconfig keeps a few blocks of the configuration it reads when Qt's font
 *   database first loads it (FcInitLoadConfigAndFonts); it frees them only
 *   with the configuration, which lives as long as the process. */
const char* __lsan_default_suppressions(void);

const char* __lsan_default_suppressions(void) {
    return "leak:libdbus-1.so\n"
           "leak:libfontconfig.so\n";
}
