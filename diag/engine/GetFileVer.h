#pragma once
// File versions. The program's own files carry an ELF note "Corvalis" with
// their four version numbers (type 1) and their description (type 2); a
// shared library without one takes the numbers of the file its name leads to
// ("libsodium.so.23" -> "libsodium.so.23.3.0" -> 23.3.0).
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace kestrim::GetFileVer {

// "major.minor.0" when the second pair is 0, else all four numbers; "" for a
// file without a version.
QString GetFileVersionText(const QString& path);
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
