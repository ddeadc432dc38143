#pragma once

#include "assistant/ui/markdown/MarkdownBlocks.h"
#include "assistant/ui/transcript/ProseFindEngine.h"
#include "assistant/ui/blocks/BlockView.h"
#include "assistant/ui/transcript/view/SelectableText.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QPainter;

namespace tamb {

struct BlockMotionStore;
struct MarkdownChunk;

// One run of parsed markdown as one selectable rich text, its first line
// flush with its top (the extra leading a prose line height adds above it
// taken off). With a cache key the text is built once per key through the
// shared render cache; without one it is built every time it is made.
class ProseRun {
public:
    struct Fields {
        std::shared_ptr<const std::vector<MarkdownChunk>> chunks;
        double size = 14;
        double lineSpacing = 14 * 0.32;
        std::optional<RichColor> color;
        std::optional<std::string> cacheKey;
    };
    // The run's text, as the view shows it and the canvas draws it: the
    // open actions resolve its paths, and a non-empty `resolveToken` is the
    // folder its images load from.
    static std::shared_ptr<const AttrString> text(const Fields &fields, const AssistantOpenActions &open, bool dark);
    // The key of a run seeded by `seed`: "run|", the seed, the size and the
    // line spacing (each in its shortest form that reads back, a whole
    // number with ".0"), the open actions' render token, "true" or "false"
    // for dark, the editor palette's theme key; joined by "|".
    static std::string runKey(std::string_view seed, double size, double lineSpacing, const AssistantOpenActions &open, bool dark);

    ProseRun(Fields fields, const AssistantOpenActions &open, bool dark);
    ProseRun(ProseRun &&) noexcept = default;
    ProseRun &operator=(ProseRun &&) noexcept = default;

    const Fields &fields() const { return m_fields; }
    const std::shared_ptr<const AttrString> &attributed() const { return m_selectable.source; }
    // Minus the text's first-line extra leading.
    double topPadding() const { return m_topPadding; }
    double height(double width);
    // Laid out for `width` (its height first asked), for drawing and selection.
    const SelectableText &selectable() const { return m_selectable; }
    // Where the text's own top left lies in the run's box.
    QPointF textOrigin() const { return QPointF(0, m_topPadding); }
    int offsetAt(QPointF point) const { return m_selectable.offsetAt(textOrigin(), point); }
    std::vector<QRectF> rects(int from, int to) const { return m_selectable.rangeRects(textOrigin(), from, to); }

private:
    Fields m_fields;
    SelectableText m_selectable;
    double m_topPadding = 0;
    bool m_dark = false;
};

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
        // A document's markdown has setext headings; an agent's has none.
        AssistantMarkdown::Dialect dialect = AssistantMarkdown::Dialect::Agent;
    };
    // `context` gives the appearance, the open actions, the find matches
    // and the code blocks' wrap keys; `motion` keeps the fences' sideways
    // places between views of one row.
    MarkdownProse(Fields fields, const BlockViewContext &context, BlockMotionStore *motion = nullptr);
    ~MarkdownProse();
    MarkdownProse(const MarkdownProse &) = delete;
    MarkdownProse &operator=(const MarkdownProse &) = delete;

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
    // The rectangles a range of one segment's text covers, as last laid out
    // (a fence's as scrolled sideways); none for an unknown segment or a
    // range past its text.
    std::vector<QRectF> segmentRangeRects(const std::string &segment, ProseRange range) const;
    // The character of a prose group under a point, as last laid out: its
    // group's text and the character's offset in it; none beside the
    // glyphs and in fences.
    struct CharacterHit {
        std::shared_ptr<const AttrString> text;
        qsizetype offset = 0;
    };
    std::optional<CharacterHit> characterAt(QPointF point) const;
    // The commit reference under a point, as last laid out: its hash and
    // the rectangle of its text that holds the point.
    std::optional<std::pair<std::string, QRectF>> commitAt(QPointF point) const;
    bool holdsCommitCandidates() const;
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
