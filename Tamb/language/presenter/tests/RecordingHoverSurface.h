/*
 * Stands in for a card surface in tests: present, replace and dismiss log their names and update a
 * state block, while the queries answer from it or from simple arithmetic. A test holding the same
 * block can set answers beforehand and read the effects afterwards. Nothing is drawn or measured.
 */
#pragma once

#include "language/presenter/DiagnosticHoverController.h"

#include <string>
#include <vector>

namespace tamb::hover_testing {

// A card surface that records what it is asked to do; its measures are
// fixed numbers the tests choose.
class RecordingHoverSurface final : public DiagnosticHoverSurface {
public:
    // Shared ownership keeps this readable for a test that holds its own pointer after the surface
    // is destroyed.
    struct Shared {
        std::vector<std::string> log;
        std::optional<DiagnosticHoverCard> card;
        QRectF anchor;
        QSizeF size;
        bool shown = false;
        bool presentable = true;
        bool pointerInside = false;
        double width = 300;
        double height = 100;
        std::optional<double> screen = 1000;
    };
    explicit RecordingHoverSurface(std::shared_ptr<Shared> shared) : state(std::move(shared)) {}

    bool canPresent() const override { return state->presentable; }
    void present(const DiagnosticHoverCard &card, const QRectF &anchor, const QSizeF &size) override
    {
        state->log.push_back("present");
        state->card = card;
        state->anchor = anchor;
        state->size = size;
        state->shown = true;
    }
    // Leaves anchor and shown untouched, so replacing without an earlier present does not make the
    // card shown.
    void replace(const DiagnosticHoverCard &card, const QSizeF &size) override
    {
        state->log.push_back("replace");
        state->card = card;
        state->size = size;
    }
    bool isShown() const override { return state->shown; }
    void dismiss() override
    {
        // Repeated dismissals add no further log entries.
        if (state->shown) state->log.push_back("dismiss");
        state->shown = false;
        state->card.reset();
    }
    bool containsPointer() const override { return state->pointerInside; }
    double preferredWidth(const DiagnosticHoverCard &) const override { return state->width; }
    // Truncates: widths 300 and 309 both give 30 columns.
    int codeColumns(double width) const override { return int(width / 10); }
    double naturalHeight(const DiagnosticHoverCard &card, double) const override
    {
        // With height 100, expanding definitions gives 200, whatever the width.
        return state->height * (card.expandedDefinitions ? 2 : 1);
    }
    std::optional<double> screenHeight() const override { return state->screen; }

    std::shared_ptr<Shared> state;
};

} // namespace tamb::hover_testing
