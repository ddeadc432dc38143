#pragma once

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextView.h"
#include "WordloomTextView/timing/EngineClock.h"
#include "WordloomTextView/undo/WLUndoManager.h"

#include <QApplication>
#include <QFont>
#include <QKeySequence>
#include <QTest>

#include <string>
#include <string_view>

#include <memory>
#include <string>
#include <vector>

namespace wordloom::testing {

// The monospaced font the view tests type in: pinned by the tests' own
// fontconfig, so a line's metrics are the same on every machine.
inline QFont testMonospacedFont()
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPointSizeF(12);
    return font;
}

// Shows `view` at `size` with no frame and no scroll bars, so its document
// fills the window, and lets the window's first events run.
inline void showBare(TextView &view, QSize size)
{
    view.setFrameShape(QFrame::NoFrame);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(size);
    view.show();
    QApplication::processEvents();
}

// Sends `target` a key chord such as "Shift+Right", "Meta+K" or "Ctrl+Z",
// or types the characters of "text:abc", as real key events.
inline void pressKeyToken(QWidget *target, const std::string &token)
{
    if (token.rfind("text:", 0) == 0) {
        QTest::keyClicks(target, QString::fromStdString(token.substr(5)));
    } else {
        const QKeySequence sequence = QKeySequence::fromString(QString::fromStdString(token), QKeySequence::PortableText);
        const QKeyCombination chord = sequence[0];
        QTest::keyClick(target, chord.key(), chord.keyboardModifiers());
    }
}

// Texts with their selections marked: "|" is a caret, "[" and "]" bound a
// selected range. "ab|c" is a caret at 2; "a[bc]d" selects (1, 2).
struct MarkedText {
    std::u16string text;
    std::vector<TextRange> selections;
};

inline MarkedText parseMarked(const std::u16string &marked)
{
    MarkedText result;
    TextOffset openedAt = -1;
    for (const char16_t unit : marked) {
        const auto position = TextOffset(result.text.size());
        if (unit == u'|') {
            result.selections.push_back({position, 0});
        } else if (unit == u'[') {
            openedAt = position;
        } else if (unit == u']') {
            result.selections.push_back(TextRange::fromBounds(openedAt, position));
            openedAt = -1;
        } else {
            result.text.push_back(unit);
        }
    }
    return result;
}

inline std::u16string renderMarked(const std::u16string &text, std::vector<TextRange> selections)
{
    std::sort(selections.begin(), selections.end(), [](TextRange a, TextRange b) { return a.location < b.location; });
    std::u16string out;
    for (TextOffset i = 0; i <= TextOffset(text.size()); ++i) {
        for (const TextRange range : selections) {
            if (range.length > 0 && range.end() == i)
                out += u']';
        }
        for (const TextRange range : selections) {
            if (range.length == 0 && range.location == i)
                out += u'|';
            else if (range.length > 0 && range.location == i)
                out += u'[';
        }
        if (i < TextOffset(text.size()))
            out.push_back(text[std::size_t(i)]);
    }
    return out;
}

// `line` written `count` times, one after another.
inline std::u16string repeatedLines(std::u16string_view line, int count)
{
    std::u16string text;
    text.reserve(line.size() * std::size_t(count));
    for (int i = 0; i < count; ++i)
        text += line;
    return text;
}

inline std::string toUtf8(const std::u16string &text)
{
    return QString::fromStdU16String(text).toStdString();
}

// An offscreen text view on a manual clock, shown and focused, with no
// frame and no scroll bars, so its viewport is exactly its size.
struct TextViewHarness {
    explicit TextViewHarness(const std::u16string &marked, QSize size = QSize(600, 400), bool wrap = false)
    {
        EngineClock::setShared(&clock);
        const MarkedText parsed = parseMarked(marked);
        view = std::make_unique<TextView>(QString::fromStdU16String(parsed.text), testMonospacedFont(), Qt::black, 1.0, wrap, true, true,
                                          1.0, false, nullptr, nullptr, &clock);
        showBare(*view, size);
        view->becomeFirstResponder();
        view->layoutIfNeeded();
        if (!parsed.selections.empty())
            view->selectionManager()->setSelectedRanges(parsed.selections);
        view->layoutIfNeeded();
    }
    ~TextViewHarness()
    {
        view.reset();
        EngineClock::setShared(nullptr);
    }

    std::u16string marked() const { return renderMarked(view->textStorage()->string(), view->selectionManager()->selectedRanges()); }
    std::u16string text() const { return view->textStorage()->string(); }

    // A key chord such as "Shift+Right" or "Meta+K", or "text:abc" to type.
    void press(const std::string &token)
    {
        pressKeyToken(view.get(), token);
        view->layoutIfNeeded();
    }

    double lineHeight() const { return view->layoutManager()->estimateLineHeight(); }

    ManualEngineClock clock;
    std::unique_ptr<TextView> view;
};

} // namespace wordloom::testing
