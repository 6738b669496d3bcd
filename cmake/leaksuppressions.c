/* Built into every program of a sanitizer build with the leak checker
 * (ZHQ_SANITIZE with address or leak): the leaks it passes over, those of
 * system libraries, not of the program's code. The program, Kestrim, the
 * tests and the children they start all carry the list, so no run needs
 * LSAN_OPTIONS; a suppressions= file named there adds to it.
 *
 * - libdbus keeps the buffer of its session connection, which Qt's desktop
 *   integration opens for a program on an X display.
 * - fontconfig loses a buffer or two while it reads its configuration when
 *   the user's configuration folder ($XDG_CONFIG_HOME, or ~/.config) is a
 *   path of about 100 characters or more, as the tests' own folders are. Qt's
 *   font database reads that configuration at the latest when it releases it
 *   at exit.
 * - On a Wayland display, Qt's Wayland platform closes its connection without
 *   destroying the objects libwayland-client made for the compositor's globals
 *   (compositor, shm, outputs ...). No code of ours links libwayland-client
 *   (Kestrim's display check speaks the protocol on the socket itself), so
 *   what it holds is Qt's. */
const char* __lsan_default_suppressions(void);

const char* __lsan_default_suppressions(void) {
    return "leak:libdbus-1.so\n"
           "leak:libfontconfig.so\n"
           "leak:libwayland-client.so\n";
}
