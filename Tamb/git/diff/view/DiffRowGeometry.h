#pragma once

#include "git/diff/DiffDocument.h"

#include <QtCore/QRectF>
#include <QtGui/QTextBlock>

#include <optional>
#include <vector>

class QWidget;

namespace tamb {

class DiffRowColumn;

// What the column beside a diff's text reads of the text it numbers: its
// rows, where each shown block is drawn and how a row's line stands, and
// the one thing the column tells it (a click on the numbers). The body
// answers; the column knows nothing else of it.
class DiffRowGeometry {
public:
    // How a row's line stands: its height and how far its text is lifted
    // above the middle.
    struct RowLine {
        qreal height = 0;
        qreal lift = 0;
    };

    virtual const std::vector<DiffDocument::Row> &rows() const = 0;
    virtual bool dark() const = 0;
    virtual QTextBlock firstShownBlock() const = 0;
    virtual QRectF blockRect(const QTextBlock &block) const = 0;
    virtual RowLine rowLine(size_t row) const = 0;
    // The row whose edit was just refused (its numbers flash).
    virtual std::optional<size_t> refusedRow() const = 0;
    // The widget the column is a child of.
    virtual QWidget *columnParent() = 0;
    // The column takes its place beside the text.
    virtual void setColumn(DiffRowColumn *column) = 0;
    // A press in the column: the body takes the keyboard as a press in it would.
    virtual void columnPressed() = 0;
    // The column's width changed on its own (a new font): the text makes
    // room for it again.
    virtual void columnWidthChanged() = 0;

protected:
    ~DiffRowGeometry() = default;
};

// What the text asks of the column beside it: the column itself, to place,
// scroll and repaint with the text, and the width its numbers need.
class DiffRowColumn {
public:
    virtual QWidget *columnWidget() = 0;
    virtual int neededWidth() const = 0;

protected:
    ~DiffRowColumn() = default;
};

} // namespace tamb
