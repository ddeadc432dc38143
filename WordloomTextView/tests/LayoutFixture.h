#pragma once

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/testsupport/FakeTextView.h"

#include <QFontMetricsF>

#include <memory>

namespace wordloom::testing {

// A text storage, a fake text view and a layout manager wired as the text
// view wires them: the view is the delegate and hosts the fragment views.
struct LayoutFixture {
    explicit LayoutFixture(std::u16string_view text, bool wrapLines = false, double multiplier = 1.0) : storage(text)
    {
        manager = std::make_unique<TextLayoutManager>(&storage, multiplier, wrapLines, &view, &view);
        manager->setFragmentView(&view);
        storage.setDelegate(manager.get());
    }

    double unitWidth() const { return QFontMetricsF(resolvedFont(storage.baseAttributes(), {})).horizontalAdvance(QLatin1Char('a')); }
    double lineHeight() { return manager->estimateLineHeight(); }

    TextStorage storage;
    FakeTextView view;
    std::unique_ptr<TextLayoutManager> manager;
};

} // namespace wordloom::testing
