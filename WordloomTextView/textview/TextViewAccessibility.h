#pragma once

#include "WordloomTextView/base/TextRange.h"

#include <QAccessibleWidget>

#include <optional>
#include <string>
#include <vector>

namespace wordloom {

class TextView;

// The text view as assistive technology sees it: one editable text area,
// labelled "Text Editor", with its value, selections, lines, visible range
// and the text and screen frame of ranges. Changes an assistive application
// makes go through the view: focus, selection, and text edits, which take
// the view's one replacement path (recorded for undo, announced to the
// host). Out-of-range questions get neutral answers.
class TextViewAccessible final : public QAccessibleWidget, public QAccessibleTextInterface, public QAccessibleEditableTextInterface {
public:
    explicit TextViewAccessible(TextView *view);

    // Registers the factory that gives every text view this interface.
    static void installFactory();
    // Tell assistive technology of a replacement and of the caret, when any
    // is listening.
    static void announceReplacement(TextView &view, TextRange range, const std::u16string &oldText, const std::u16string &newText);
    static void announceSelection(TextView &view);

    // --- The engine's accessibility queries ---
    TextView *textView() const;
    std::u16string accessibilityValue() const;
    void setAccessibilityValue(const QString &value);
    TextRange accessibilitySelectedTextRange() const;
    std::optional<std::u16string> accessibilitySelectedText() const;
    std::vector<TextRange> accessibilitySelectedTextRanges() const;
    void setAccessibilitySelectedTextRange(TextRange range);
    void setAccessibilitySelectedTextRanges(const std::vector<TextRange> &ranges);
    TextOffset accessibilityInsertionPointLineNumber() const;
    std::optional<std::u16string> accessibilityString(TextRange range) const;
    TextOffset accessibilityLine(TextOffset index) const;
    TextRange accessibilityRangeForLine(TextOffset line) const;
    TextRange accessibilityRangeForPoint(QPoint globalPoint) const;
    TextRange accessibilityRangeForIndex(TextOffset index) const;
    QRect accessibilityFrame(TextRange range) const;
    void setAccessibilityFocused(bool focused);

    // --- QAccessibleInterface ---
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text type) const override;
    void setText(QAccessible::Text type, const QString &text) override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    // --- QAccessibleTextInterface ---
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

    // --- QAccessibleEditableTextInterface ---
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString &text) override;
    void replaceText(int startOffset, int endOffset, const QString &text) override;

private:
    TextRange widened(TextRange range) const;
};

} // namespace wordloom
