#pragma once
// A build with sanitizers (the cache option ZHQ_SANITIZE) differs in what a
// few tests look at: its programs' memory and the libraries they need. Those
// tests skip there with the reason; every other test runs as in any build.
#include <QString>

namespace zhqtest {

// Why a child under a data limit (RLIMIT_DATA) cannot start in this build,
// or nullptr.
inline const char* dataLimitSkipReason() {
#if defined(__SANITIZE_ADDRESS__)
    return "AddressSanitizer maps terabytes of shadow memory at a program's start, which a data limit refuses: "
           "the bound is checked in a build without ZHQ_SANITIZE=address";
#else
    return nullptr;
#endif
}

// Why the libraries this build's programs need are not those the package
// names, or nullptr.
inline const char* neededLibrariesSkipReason() {
#if defined(ZHQ_SANITIZE)
    return "a sanitizer build's programs need the sanitizer runtimes, and its link keeps libGLX and libOpenGL: "
           "the package's list is checked in a build without ZHQ_SANITIZE";
#else
    return nullptr;
#endif
}

// Why valgrind cannot run this build's programs, or nullptr: a program built
// with AddressSanitizer (both take over its memory).
inline const char* valgrindSkipReason() {
#if defined(__SANITIZE_ADDRESS__)
    return "valgrind cannot run a program built with AddressSanitizer: the watcher under valgrind is "
           "checked in a build without ZHQ_SANITIZE=address";
#else
    return nullptr;
#endif
}

// Whether `library` (a NEEDED name) is a runtime of this build's sanitizers.
inline bool isSanitizerRuntime(const QString& library) {
#if defined(ZHQ_SANITIZE)
    return library.startsWith(QLatin1String("libasan.")) || library.startsWith(QLatin1String("libubsan."));
#else
    Q_UNUSED(library);
    return false;
#endif
}

} // namespace zhqtest
