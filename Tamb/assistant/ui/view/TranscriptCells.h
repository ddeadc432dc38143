#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "assistant/ui/MessageBlock.h"


namespace tamb {

class AssistantBlockView;

// Tells its owner the height of what it watches: once when first shown a
// height, then whenever that height changes. Main thread.
class HeightReporter {
public:
    explicit HeightReporter(std::function<void(double)> report = {})
        : m_report(std::move(report))
    {
    }
    void setReport(std::function<void(double)> report)
    {
        m_report = std::move(report);
        m_last.reset();
    }
    void observe(double height)
    {
        if (m_last && *m_last == height) return;
        m_last = height;
        if (m_report) m_report(height);
    }

private:
    std::function<void(double)> m_report;
    std::optional<double> m_last;
};

// The live cells laid over the transcript's canvas where a row needs a view
// of its own. The canvas keeps every row's hit tests (clicks, selection,
// menus, tooltips run through the one feed), so a cell takes the mouse only
// where it has a control of its own.
class TranscriptRowCellBase : public QWidget {
public:
    explicit TranscriptRowCellBase(QWidget *parent = nullptr);
    const std::string &rowKey() const { return m_rowKey; }

protected:
    std::string m_rowKey;
};

// Shows one block row's view: the view paints here, over the canvas, and
// the cell reports the height the view wants at the cell's width.
class TranscriptCell : public TranscriptRowCellBase {
public:
    explicit TranscriptCell(QWidget *parent = nullptr);

    void setRowKey(std::string key) { m_rowKey = std::move(key); }
    // The width the view is laid out in; 0 or less: the cell's width.
    void setContentWidth(double width);
    double contentWidth() const { return m_contentWidth; }
    // The view, with the room above it and its indent inside the cell.
    void setRoot(std::shared_ptr<AssistantBlockView> view, double gap, double indent);
    const std::shared_ptr<AssistantBlockView> &root() const { return m_view; }
    double rootGap() const { return m_gap; }
    double rootIndent() const { return m_indent; }
    void setGroupBox(std::optional<GroupBoxPosition> position) { m_groupBox = position; }
    const std::optional<GroupBoxPosition> &groupBox() const { return m_groupBox; }
    // Where the cell's height reports go (replacing the last receiver),
    // and the measuring generation that receiver was made in.
    HeightReporter &heights() { return m_heights; }
    int64_t reportGeneration = -1;
    // The height the row wants: its gap and the view's height at the width.
    double wantedHeight() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    double laidWidth() const;
    std::shared_ptr<AssistantBlockView> m_view;
    double m_gap = 0;
    double m_indent = 0;
    double m_contentWidth = 0;
    std::optional<GroupBoxPosition> m_groupBox;
    HeightReporter m_heights;
};

} // namespace tamb
