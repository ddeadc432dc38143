/*
 * Gives the hover tests an editor whose text view is real and laid out, while the marks and
 * recolouring the presenter may ask for are ignored. A QApplication must exist before one is made.
 */
#pragma once

#include "language/presenter/DiagnosticsPresenter.h"

#include "WordloomTextView/textview/TextView.h"

#include <QApplication>

#include <memory>

namespace tamb::hover_view_testing {

// The editor side of the presenter: a real text view offscreen.
class HoverTextEditor final : public DiagnosticsEditor {
public:
    explicit HoverTextEditor(const QString &text)
    {
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPointSizeF(12);
        view = std::make_unique<wordloom::TextView>(text, font, Qt::black, 1.2, false, true, true, 1.0, false, nullptr);
        view->resize(500, 300);
        // Shown, events handled, then laid out: tests ask the layout manager for character
        // rectangles right after construction.
        view->show();
        QApplication::processEvents();
        view->layoutIfNeeded();
    }
    wordloom::TextView *diagnosticsTextView() const override { return view.get(); }
    bool diagnosticsDark() const override { return false; }
    void setDiagnosticMarks(const std::vector<OverviewMark> &, bool) override {}
    void requestSyncRecolor() override {}
    std::optional<std::string> diagnosticsLanguage() const override { return std::nullopt; }

    // Public because the tests parent their popup to it and read its text and undo history.
    std::unique_ptr<wordloom::TextView> view;
};

} // namespace tamb::hover_view_testing
