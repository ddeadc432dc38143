#pragma once

// A text view that the per-key benchmarks type into: shown at 1000 × 800
// with the keyboard, the caret in the middle of its text and scrolled into
// view, each key sent as the window sends it (press and release) and laid
// out, the engine's clock one display frame on after it. The view's own
// benchmarks and the editor's make theirs alike.

#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/timing/EngineClock.h"

#include <QtGui/QFont>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace benchsupport {

// The font the benchmarks' text is set in.
inline QFont benchTextFont()
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPointSizeF(12);
    return font;
}

// A document of `lines` lines, each `line` with %1 its number.
inline QString numberedLines(int lines, const QString &line)
{
    QString text;
    text.reserve(lines * 32);
    for (int i = 0; i < lines; ++i)
        text += line.arg(i);
    return text;
}

template<class View>
struct KeyedTextView {
    wordloom::ManualEngineClock clock;
    std::unique_ptr<View> view;

    // The engine's clock is this one while the view lives; make the view on it.
    KeyedTextView() { wordloom::EngineClock::setShared(&clock); }
    ~KeyedTextView()
    {
        view.reset();
        wordloom::EngineClock::setShared(nullptr);
    }
    KeyedTextView(const KeyedTextView &) = delete;
    KeyedTextView &operator=(const KeyedTextView &) = delete;

    void show(std::unique_ptr<View> made)
    {
        view = std::move(made);
        view->resize(1000, 800);
        view->show();
        QApplication::processEvents();
        view->becomeFirstResponder();
        // The caret in the middle of the text, scrolled into view.
        const auto middle = view->textStorage()->length() / 2;
        view->selectionManager()->setSelectedRange(wordloom::TextRange(middle, 0));
        view->scrollSelectionToVisible();
        view->layoutIfNeeded();
    }

    void key(int key, const QString &text = QString())
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(view.get(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(view.get(), &release);
        view->layoutIfNeeded();
        // One display frame of glides.
        clock.advance(1.0 / 60.0);
    }

    // The same key each iteration.
    void pressEachIteration(benchmark::State &state, int code, const QString &text = QString())
    {
        for (auto _ : state)
            key(code, text);
    }

    // A letter typed each iteration, a to z and round again.
    void typeLetters(benchmark::State &state)
    {
        int typed = 0;
        for (auto _ : state) {
            const char letter = char('a' + typed % 26);
            key(Qt::Key_A + typed % 26, QString(QChar(letter)));
            ++typed;
        }
    }
};

} // namespace benchsupport
