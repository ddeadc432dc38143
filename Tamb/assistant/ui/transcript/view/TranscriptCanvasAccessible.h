#pragma once

#include <QAccessibleWidget>
#include <QPointer>

#include <vector>

namespace tamb {

class TranscriptCanvasView;

// The canvas to assistive technology: a list whose items are its text rows
// (prose, bubbles, code, card headers and dividers, in feed order), then
// the widgets it hosts. A header is a button that opens or closes its card.
class TranscriptCanvasAccessible final : public QAccessibleWidget {
public:
    explicit TranscriptCanvasAccessible(TranscriptCanvasView *canvas);
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;

    // Installs the factory that gives every canvas this interface (once).
    static void install();

private:
    TranscriptCanvasView *canvas() const;
    // The feed indexes of the rows that are list items.
    std::vector<size_t> itemRows() const;
    // The hosted widgets that speak for themselves: not the live cells
    // that draw block rows, whose rows are items already.
    std::vector<QWidget *> hostedWidgets() const;
};

} // namespace tamb
