#pragma once
// The stored-password scrambler: a reversible scrambling with a fixed repeating
// key, kept bit for bit because login records and the master-password value of
// earlier installations read back only with exactly this arithmetic. It hides
// nothing from anyone who has the program; new records are sealed with
// secrets.h and this form is only read (and written where a format needs it).

#include <QString>

#include <cstdint>
#include <vector>

namespace modPassword {

// The one key every caller passes.
inline const QString kScramblerKey = QStringLiteral("8RkWoP3VY&");

// Codes are Windows-1252 codes (a character outside the code page counts as
// "?"). The result has as many characters as the input; codes 1..254 round-trip.
QString EncodeString(const QString& strToEncode, const QString& strPassword);
QString DecodeString(const QString& strToDecode, const QString& strPassword);

// Key code at position I (from 1) of the key codes a (index 0 = key position 1).
int16_t VirtPos(int32_t I, const std::vector<int16_t>& a);
// I + j, less 255 when above 255.
int16_t addToIndex(int16_t I, int16_t j);
// I - j, plus 255 when negative.
int16_t GetOfIndex(int16_t I, int16_t j);

} // namespace modPassword
