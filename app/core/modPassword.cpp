/*
 * Scrambles and unscrambles text character by character against a repeating key. scramble converts
 * text and key to codes and pairs the character at position i with key code VirtPos(i). It
 * combines them with addToIndex to encode or GetOfIndex to decode. Failures go through ErrorIn
 * with both arguments shown as secrets.
 */
#include "app/core/modPassword.h"

#include "app/core/ansi.h"
#include "app/core/modHuntERR31.h"

namespace modPassword {
namespace {

std::vector<int16_t> keyCodes(const QString& key) {
    // An empty key raises Subscript out of range, so an empty password ends in ErrorIn from
    // EncodeString or DecodeString.
    if (key.isEmpty()) Raise(errSubscript);
    std::vector<int16_t> codes;
    codes.reserve(size_t(key.size()));
    for (QChar c : key)
        codes.push_back(Ansi::CodeOf(c));
    return codes;
}

template <class Op> QString scramble(const QString& text, const QString& key, Op op) {
    const std::vector<int16_t> codes = keyCodes(key);
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int16_t c = Ansi::CodeOf(text[i]);
        const int16_t k = VirtPos(int32_t(i + 1), codes);
        // Results stay in 0..255, so the cast keeps each code intact.
        result += Ansi::CharOf(static_cast<unsigned char>(op(c, k)));
    }
    return result;
}

} // namespace

int16_t VirtPos(int32_t I, const std::vector<int16_t>& a) {
    try {
        if (a.empty() || I < 1) Raise(errSubscript);
        // The key repeats without limit: position I reads the key at I modulo
        // its length, so a text of any length scrambles and reads back.
        return a[size_t((I - 1) % int32_t(a.size()))];
    } catch (...) {
        // The key codes appear in the report only as an empty array.
        modHuntERR31::ErrorIn("modPassword.VirtPos(I,a)", {I, ErrValue::Array({})}, modHuntERR31::kInner);
        return 0;
    }
}

int16_t addToIndex(int16_t I, int16_t j) {
    const int sum = I + j;
    // Wraps by 255, not 256: 200 + 100 = 300 becomes 45, and GetOfIndex(45, 100) = -55 + 255 = 200
    // reads it back.
    return int16_t(sum <= 255 ? sum : sum - 255);
}

int16_t GetOfIndex(int16_t I, int16_t j) {
    const int diff = I - j;
    return int16_t(diff >= 0 ? diff : diff + 255);
}

QString EncodeString(const QString& strToEncode, const QString& strPassword) {
    try {
        return scramble(strToEncode, strPassword, addToIndex);
    } catch (...) {
        modHuntERR31::ErrorIn("modPassword.EncodeString(strToEncode,strPassword)",
                              {ErrValue::Secret(), ErrValue::Secret()}, modHuntERR31::kInner);
        return {};
    }
}

QString DecodeString(const QString& strToDecode, const QString& strPassword) {
    try {
        return scramble(strToDecode, strPassword, GetOfIndex);
    } catch (...) {
        modHuntERR31::ErrorIn("modPassword.DecodeString(strToDecode,strPassword)",
                              {ErrValue::Secret(), ErrValue::Secret()}, modHuntERR31::kInner);
        return {};
    }
}

} // namespace modPassword
