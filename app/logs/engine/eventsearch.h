#pragma once
// Finding text in the cells of the analysed table without making Qt text of
// every cell: the user's text is turned once into code-page bytes with their
// case classes, and the line bytes are searched as they lie in the log.
// Answers are the same as a case-insensitive QString search in the cell text
// the grid shows.
#include "app/logs/engine/eventtable.h"

#include <QString>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace logengine {

// A text to find, case-insensitively (Unicode simple case folding, as
// Qt::CaseInsensitive compares), in Windows-1252 bytes.
class TextMatcher {
public:
    explicit TextMatcher(const QString& needle);

    // False when no byte text can contain the needle (a character without any
    // code-page byte of its case class); find then always fails.
    bool possible() const { return possible_; }
    bool empty() const { return needle_.empty(); }
    size_t size() const { return needle_.size(); }

    // Offset of the first occurrence in hay, or npos.
    size_t find(std::string_view hay) const;

    // The case class of a byte: the smallest byte that folds to the same
    // character.
    static uint8_t classOf(uint8_t b);

private:
    std::string needle_;  // case classes of the needle's characters
    bool possible_ = true;
    // Bytes the first and last needle character may be (up to two each).
    uint8_t first_[2] = {0, 0}, last_[2] = {0, 0};
    bool vector_ = false;  // both sets have at most two bytes
};

// Whether the cell (line, field) of a table holds the needle.
bool cellContains(const EventTable& t, LineIndex line, Field f, const TextMatcher& m);

// The go-to date test: the date cell, lower-cased and trimmed of white space
// (as QString::toLower().trimmed()), equals a given text.
class DateMatcher {
public:
    explicit DateMatcher(const QString& lowerTrimmed);
    bool matches(const EventTable& t, LineIndex line) const;
    bool matchesText(std::string_view date) const;

private:
    QString wanted_;
    bool possible_ = true;
};

} // namespace logengine
