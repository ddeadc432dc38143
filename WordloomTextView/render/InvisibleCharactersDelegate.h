#pragma once

#include "WordloomTextView/base/TextRange.h"
#include "WordloomTextView/base/WeakRef.h"

#include <QColor>
#include <QFont>

#include <optional>
#include <string>

namespace wordloom {

// How one invisible character is drawn: a replacement text in its colour
// and font, or its box filled with a colour.
struct InvisibleCharacterStyle {
    enum class Kind { replace, emphasize };
    Kind kind = Kind::emphasize;
    std::u16string replacementCharacter;
    QColor color;
    QFont font;

    static InvisibleCharacterStyle replace(std::u16string text, QColor color, QFont font)
    {
        return {Kind::replace, std::move(text), color, font};
    }
    static InvisibleCharacterStyle emphasize(QColor color) { return {Kind::emphasize, {}, color, QFont()}; }
};

// Decides which code units are drawn as invisibles, and how. Held weakly
// by the renderer.
class InvisibleCharactersDelegate : public WeaklyReferenced {
public:
    virtual ~InvisibleCharactersDelegate() = default;

    virtual bool isTriggerCharacter(char16_t unit) const = 0;
    // Asked before every fragment is drawn.
    virtual bool invisibleStyleShouldClearCache() = 0;
    // `at` starts at the unit's document offset and runs to the end of the
    // drawn span; `lineRange` is the fragment's document range.
    virtual std::optional<InvisibleCharacterStyle> invisibleStyle(char16_t unit, TextRange at, TextRange lineRange) = 0;
};

} // namespace wordloom
