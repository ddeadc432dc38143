#pragma once

#include "WordloomTextView/base/TextRange.h"

#include <QColor>

namespace wordloom {

// How an emphasis is drawn.
struct EmphasisStyle {
    enum class Kind { underline, squiggle, strikethrough, outline, standard };

    Kind kind = Kind::standard;
    QColor color;
    // For outline: whether the box is filled and whether it has a border.
    bool fill = false;
    bool border = false;

    static EmphasisStyle underline(const QColor &color) { return {Kind::underline, color, false, false}; }
    static EmphasisStyle squiggle(const QColor &color) { return {Kind::squiggle, color, false, false}; }
    static EmphasisStyle strikethrough(const QColor &color) { return {Kind::strikethrough, color, false, false}; }
    static EmphasisStyle outline(const QColor &color, bool fill, bool border) { return {Kind::outline, color, fill, border}; }
    static EmphasisStyle standard() { return {Kind::standard, QColor(), false, false}; }

    friend bool operator==(const EmphasisStyle &a, const EmphasisStyle &b)
    {
        if (a.kind != b.kind)
            return false;
        switch (a.kind) {
        case Kind::standard:
            return true;
        case Kind::outline:
            return a.color == b.color && a.fill == b.fill && a.border == b.border;
        default:
            return a.color == b.color;
        }
    }
};

// A mark drawn over a range of the text without touching the text: a
// search match, a diagnostic squiggle, a link underline, a bracket box.
struct Emphasis {
    TextRange range;
    EmphasisStyle style;
    // Show briefly, then fade out and remove itself.
    bool flash = false;
    // For standard: the dimmed form (a match other than the current one).
    bool inactive = false;
    // Select this range in the text view when the emphasis is added.
    bool selectInDocument = false;

    friend bool operator==(const Emphasis &, const Emphasis &) = default;
};

// The colours of search-match emphases. Changing one affects only marks
// built afterwards. Main thread only.
struct EmphasisColors {
    static QColor &active();
    static QColor &inactive();
    static QColor &chipText();
};

} // namespace wordloom
