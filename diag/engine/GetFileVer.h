#pragma once
// File versions. The program's own files carry an ELF note "Corvalis" with
// their four version numbers (type 1) and their description (type 2); a file
// of an installed package takes the package's version; any other shared
// library takes the numbers of the file its name leads to
// ("libsodium.so.23" -> "libsodium.so.23.3.0" -> 23.3.0).
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace kestrim::GetFileVer {

// "major.minor.0" when the second pair is 0, else all four numbers; "" for a
// file without a version, and so for every file that is no program or library
// (not ELF). A program or library that the package manager installed and
// that carries no note gives its package's upstream version instead ("3.40.1").
QString GetFileVersionText(const QString& path);
// The upstream version of the installed package (var/lib/dpkg below the
// facts root) that owns path; "" when no package owns it.
QString packageVersion(const QString& path);
// "3.40.1" of "3.40.1-2+deb12u1", "2.3.4" of "1:2.3.4-1".
QString upstreamVersion(const QString& packageVersion);
// The description note; "" for an empty path or a file without one.
QString GetFileDescription(const QString& path);
std::uint16_t LoWord(std::uint32_t word);
std::uint16_t HiWord(std::uint32_t word);
// length bytes at address as text; "" for length 0.
QString BufferToString(const char* address, int length);
// The NUL-terminated text at address.
QString PointerToString(const char* address);

// The four numbers of a file, from its note or its library name.
std::optional<std::array<std::uint32_t, 4>> versionNumbers(const QString& path);
// The version text of the two words of a fixed version block.
QString versionText(std::uint32_t fileVersionMS, std::uint32_t fileVersionLS);

} // namespace kestrim::GetFileVer
