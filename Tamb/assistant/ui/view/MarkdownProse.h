#pragma once

#include "assistant/ui/ProseFindEngine.h"
#include "assistant/ui/view/BlockView.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPainter;

namespace tamb {

struct BlockMotionStore;

// Where each prose group of a markdown text lies, by the group's place
// among the text's groups, in the host's "proseGroups" space: a host that
// marks find matches over rendered markdown looks the groups up here.
class ProseGroupFrames {
public:
    static constexpr const char *space = "proseGroups";
    std::map<int, QRectF> frames;
    std::optional<QRectF> frame(int index) const;
};

// Tells a sink where one group lies: the frame is stored under `index`
// whenever it changes. Without a sink nothing is told.
struct ProseGroupFrameReporter {
    int index = 0;
    std::shared_ptr<ProseGroupFrames> sink;
    void report(const QRectF &frame) const;
};

// A whole markdown text as transcript prose (a notice's text, a failure's
// details): its prose groups stacked `size` apart, each run of prose one
// selectable text rendered once per group, size, spacing, render token and
// appearance, each fence its own code block on the code plate with its own
// menu and wrap choice. Offsets and points are the text's own, from its top
// left; `paint` draws it at an origin in the host's space, and that is
// where the groups' frames are told to `groupFrames`.
class MarkdownProse {
public:
    struct Fields {
        std::string text;
        double size = 14;
        double lineSpacing = 14 * 0.32;
        bool foldSoftBreaks = false;
        std::string findPrefix;
        std::shared_ptr<ProseGroupFrames> groupFrames;
    };
    // `context` gives the appearance, the open actions, the find matches
    // and the code blocks' wrap keys; `motion` keeps the fences' sideways
    // places between views of one row.
    MarkdownProse(Fields fields, const BlockViewContext &context, BlockMotionStore *motion = nullptr);
    ~MarkdownProse();
    MarkdownProse(MarkdownProse &&) noexcept;
    MarkdownProse &operator=(MarkdownProse &&) noexcept;

    const std::string &text() const { return m_fields.text; }
    double size() const { return m_fields.size; }
    double lineSpacing() const { return m_fields.lineSpacing; }
    bool foldSoftBreaks() const { return m_fields.foldSoftBreaks; }
    const std::string &findPrefix() const { return m_fields.findPrefix; }
    const std::shared_ptr<ProseGroupFrames> &groupFrames() const { return m_fields.groupFrames; }

    bool isEmpty() const;
    // The groups' texts in reading order, a line break between two.
    const QString &shownText() const;
    double height(double width);
    void paint(QPainter &painter, QPointF origin, double width, const QRectF &exposed, bool menuOpen);
    int offsetAt(QPointF point) const;
    std::vector<QRectF> rects(int from, int to) const;
    // Each group under its own find segment: a run `findPrefix` "prose<i>",
    // a fence `findPrefix` "code<i>".
    std::vector<ProseSegment> findSegments() const;
    std::optional<QRectF> segmentRect(const std::string &segment) const;
    // The fence a secondary click came at, whose menu the host shows.
    void aim(QPointF point);
    bool aimed() const;
    std::vector<BlockMenuItem> aimedMenuItems();
    double sidewaysRoom(QPointF point);
    bool scrollSideways(double delta);

    class Groups;

private:
    Fields m_fields;
    std::unique_ptr<Groups> m_groups;
};

} // namespace tamb
