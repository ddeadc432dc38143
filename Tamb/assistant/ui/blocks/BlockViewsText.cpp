#include "assistant/ui/blocks/BlockViewsPrivate.h"

#include "assistant/ui/transcript/TranscriptText.h"
#include "assistant/ui/markdown/MarkdownRenderCache.h"
#include "assistant/ui/markdown/ProseText.h"
#include "assistant/ui/transcript/view/SelectableText.h"
#include "assistant/ui/transcript/view/TranscriptCells.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <list>
#include <optional>
#include <vector>

namespace tamb {

namespace {

// --- Rich text rows -------------------------------------------------------------------------------

// Attributed text drawn as it is: a to-do plan, a system notice. A view
// keeps its laid-out text only while it is among those drawn or measured
// lately: a plan of thousands of items is shown as rows of a few hundred,
// and a row's layout (its paragraphs' and lines' records) holds many
// times the bytes of its text. The others answer their height from the
// one they measured, and lay their text out again when drawn or asked
// where a point or a range lies. A view given the way to make its text
// (a plan's row, from its items) makes it when it lays it out and lets it
// go with its layout; what reads the text between makes it for the read.
class TextRowView : public AssistantBlockView {
public:
    TextRowView(BlockViewContext context, std::shared_ptr<const AttrString> text, double indent = 0)
        : m_context(std::move(context))
        , m_text(std::move(text))
        , m_indent(indent)
        , m_paragraphs(paragraphsOf(*m_text))
    {
    }
    TextRowView(BlockViewContext context, std::function<AttrString()> make)
        : m_context(std::move(context))
        , m_make(std::move(make))
    {
    }
    ~TextRowView() override { forgetLayout(); }
    double height(double width) override
    {
        const double room = width - m_indent;
        if (m_measured && m_measured->room == room && m_measured->dark == m_context.dark) return m_measured->height;
        const double height = std::ceil(laidOut(room, false).height()) + 2 * m_verticalPadding;
        m_measured = Measured{room, m_context.dark, height};
        return height;
    }
    void paint(QPainter &painter, const QRectF &box, const QRectF &exposed) override
    {
        RichTextLayout &layout = laidOut(box.width() - m_indent, true);
        paintFindableText(painter, layout, QPointF(box.left() + m_indent, box.top() + m_verticalPadding), box.intersected(exposed), m_context.find,
                          m_segment, box.left(), box.right());
    }
    // Room above and below the text: a to-do plan keeps 2 points each side.
    void setVerticalPadding(double padding) { m_verticalPadding = padding; }
    QString plainText() const override { return text()->text(); }
    std::vector<ProseSegment> findSegments() const override
    {
        return {{m_segment, findUnits(text()->text())}};
    }
    // The find segment the text is searched under ("body").
    void setSegment(std::string segment) { m_segment = std::move(segment); }
    // The words select; a status mark and the tab after it copy as nothing
    // (word joiners, which a copy drops), so offsets still match the text.
    QString selectableText() const override
    {
        QString text = this->text()->text();
        for (QChar &c : text)
            if (c == QChar(0xFFFC) || c == QLatin1Char('\t')) c = QChar(0x2060);
        return text;
    }
    int selectionOffsetAt(QPointF point) const override
    {
        laidOutAgain();
        return m_box.offsetAt(textOrigin(), point);
    }
    std::vector<QRectF> selectionRects(int from, int to) const override
    {
        laidOutAgain();
        return m_box.rangeRects(textOrigin(), from, to);
    }
    QPointF textOrigin() const { return QPointF(m_indent, m_verticalPadding); }
    std::string describe() const override { return "text " + firstLine(text()->text()); }
    std::vector<BlockMenuItem> menuItems() override
    {
        return copyMenuItems(text()->text(), m_context);
    }

protected:
    BlockViewContext m_context;
    // The text, while laid out or always when there is no way to make it
    // again.
    mutable std::shared_ptr<const AttrString> m_text;
    std::function<AttrString()> m_make;
    double m_indent = 0;
    double m_verticalPadding = 0;
    mutable SelectableText m_box;
    std::string m_segment = "body";

private:
    // The views that hold a layout, the one used last at the end, and
    // their paragraphs. Layouts are let go after the turn that used them,
    // never between a measure and a paint of the same rows: past
    // `keptParagraphs` paragraphs (and more than `keptAlways` views) or
    // past `keptMost` views, those only measured go first, then those
    // drawn, the least lately used first. Rows measured above the ones in
    // view then do not push those out. Views live on the main thread; the
    // list is never destroyed, so a view let go at exit still finds it.
    static constexpr std::size_t keptParagraphs = 1000;
    static constexpr std::size_t keptAlways = 4;
    static constexpr std::size_t keptMost = 64;
    struct LaidOutViews {
        std::list<const TextRowView *> views;
        std::size_t paragraphs = 0;
        bool trimDue = false;
    };
    static LaidOutViews &laidOutViews()
    {
        static auto *kept = new LaidOutViews();
        return *kept;
    }
    static void trimLaidOutViews()
    {
        LaidOutViews &kept = laidOutViews();
        kept.trimDue = false;
        const auto over = [&] {
            return kept.views.size() > keptMost || (kept.views.size() > keptAlways && kept.paragraphs > keptParagraphs);
        };
        for (const bool drawn : {false, true})
            for (auto at = kept.views.begin(); at != kept.views.end() && over();) {
                const TextRowView *view = *at;
                ++at;
                if (view->m_drawn == drawn) {
                    view->m_box.layout.reset();
                    if (view->m_make) {
                        view->m_box.source.reset();
                        view->m_text.reset();
                    }
                    view->forgetLayout();
                }
            }
    }
    void forgetLayout() const
    {
        if (!m_place) return;
        LaidOutViews &kept = laidOutViews();
        kept.views.erase(*m_place);
        kept.paragraphs -= m_paragraphs;
        m_place.reset();
        m_drawn = false;
    }
    static std::size_t paragraphsOf(const AttrString &text) { return std::size_t(text.text().count(QLatin1Char('\n'))) + 1; }
    // The text as held, or made for the one who asks.
    std::shared_ptr<const AttrString> text() const { return m_text ? m_text : std::make_shared<const AttrString>(m_make()); }
    // The text laid out in `room`, this view the last used.
    RichTextLayout &laidOut(double room, bool drawn) const
    {
        m_room = room;
        if (!m_text) {
            m_text = std::make_shared<const AttrString>(m_make());
            if (!m_place) m_paragraphs = paragraphsOf(*m_text);
        }
        RichTextLayout &layout = m_box.at(m_text, room, m_context.dark);
        LaidOutViews &kept = laidOutViews();
        if (m_place) {
            kept.views.splice(kept.views.end(), kept.views, *m_place);
        } else {
            m_place = kept.views.insert(kept.views.end(), this);
            kept.paragraphs += m_paragraphs;
        }
        m_drawn = m_drawn || drawn;
        if (!kept.trimDue && (kept.views.size() > keptMost || (kept.views.size() > keptAlways && kept.paragraphs > keptParagraphs))) {
            kept.trimDue = true;
            QTimer::singleShot(0, [] { trimLaidOutViews(); });
        }
        return layout;
    }
    // Lays the text out again where it was last, if it let its layout go.
    void laidOutAgain() const
    {
        if (!m_box.layout && m_room) laidOut(*m_room, true);
    }
    struct Measured {
        double room = 0;
        bool dark = false;
        double height = 0;
    };
    std::optional<Measured> m_measured;
    mutable std::optional<double> m_room;
    mutable std::size_t m_paragraphs = 1;
    // Its place among the views that hold a layout, and whether it was
    // drawn (or asked about) since it was laid out.
    mutable std::optional<std::list<const TextRowView *>::iterator> m_place;
    mutable bool m_drawn = false;
};

// Markdown prose as a row of its own: reply text the dispatch is handed
// as a whole, and a sub-agent's report inside its card. Its runs select
// and find as prose, its fences are code blocks with their own menus,
// colours and sideways scroll.
class MarkdownProseRowView : public AssistantBlockView {
public:
    MarkdownProseRowView(BlockViewContext context, MarkdownProse::Fields fields, std::string kind, BlockMotionStore &motion)
        : m_context(std::move(context))
        , m_kind(std::move(kind))
        , m_text(std::move(fields), m_context, &motion)
    {
    }
    double height(double width) override { return m_text.isEmpty() ? 0 : std::ceil(m_text.height(std::max(1.0, width))); }
    void paint(QPainter &painter, const QRectF &box, const QRectF &exposed) override
    {
        m_text.paint(painter, box.topLeft(), std::max(1.0, box.width()), box.intersected(exposed), m_menuOpen);
    }
    const MarkdownProse &prose() const { return m_text; }
    QString plainText() const override { return m_text.shownText(); }
    QString selectableText() const override { return m_text.shownText(); }
    int selectionOffsetAt(QPointF point) const override { return m_text.offsetAt(point); }
    std::vector<QRectF> selectionRects(int from, int to) const override { return m_text.rects(from, to); }
    std::vector<ProseSegment> findSegments() const override { return m_text.findSegments(); }
    std::optional<QRectF> segmentRect(const std::string &segment, double width) override
    {
        height(width);
        return m_text.segmentRect(segment);
    }
    std::string describe() const override { return m_kind + " " + firstLine(m_text.shownText()); }
    void aimMenu(QPointF point) override { m_text.aim(point); }
    std::vector<BlockMenuItem> menuItems() override
    {
        std::vector<BlockMenuItem> items = m_text.aimedMenuItems();
        if (items.empty()) {
            const QString copy = qt(m_text.text());
            items.push_back(copyItem(copy));
        }
        addCopyMessage(items, m_context);
        return items;
    }
    // The row is the prose's own box: a point past its foot asks for the
    // fence last pointed at, as the prose answers it.
    double sidewaysRoom(QPointF point) const override { return const_cast<MarkdownProse &>(m_text).sidewaysRoom(point); }
    bool scrollSideways(double delta) override { return m_text.scrollSideways(delta); }

private:
    BlockViewContext m_context;
    std::string m_kind;
    MarkdownProse m_text;
};

} // namespace

std::shared_ptr<AssistantBlockView> agentContentView(const std::optional<std::string> &result, bool running, const std::string &findPrefix,
                                                     const BlockViewContext &context, BlockMotionStore &motion)
{
    if (result && !result->empty())
        return std::make_shared<MarkdownProseRowView>(
            context, MarkdownProse::Fields{truncatedToolOutput(*result), context.proseSize(), context.proseLineSpacing(), false, findPrefix, nullptr},
            "report", motion);
    auto placeholder = std::make_shared<TextRowView>(
        context, agentPlaceholderText(running ? QStringLiteral("Running\u2026") : QStringLiteral("(no output)"), context.dark, context.bodySize));
    placeholder->setSegment(findPrefix + "body");
    return placeholder;
}

namespace {

// A run of prose the transcript model parsed already, as one selectable
// text under its run key.
class ProseRunView : public AssistantBlockView {
public:
    ProseRunView(BlockViewContext context, ProseRun run)
        : m_context(std::move(context))
        , m_run(std::move(run))
    {
    }
    double height(double width) override { return m_run.height(std::max(1.0, width)); }
    void paint(QPainter &painter, const QRectF &box, const QRectF &exposed) override
    {
        m_run.height(std::max(1.0, box.width()));
        paintFindableText(painter, *m_run.selectable().layout, box.topLeft() + m_run.textOrigin(), box.intersected(exposed), m_context.find, "body",
                          box.left(), box.right());
    }
    const ProseRun &run() const { return m_run; }
    QString plainText() const override { return m_run.attributed()->text(); }
    QString selectableText() const override { return plainText(); }
    int selectionOffsetAt(QPointF point) const override { return m_run.offsetAt(point); }
    std::vector<QRectF> selectionRects(int from, int to) const override { return m_run.rects(from, to); }
    std::vector<ProseSegment> findSegments() const override { return {{"body", findUnits(plainText())}}; }
    std::string describe() const override { return "run " + firstLine(plainText()); }
    std::vector<BlockMenuItem> menuItems() override
    {
        std::vector<BlockMenuItem> items;
        addCopyMessage(items, m_context);
        return items;
    }

private:
    BlockViewContext m_context;
    ProseRun m_run;
};

} // namespace

std::shared_ptr<const AttrString> reasoningBodyText(const std::string &text, double bodySize, bool hoisted, bool dark,
                                                    const std::string &renderToken)
{
    std::vector<std::string> parts;
    for (std::string &part : paragraphs(truncatedToolOutput(text)))
        if (part.find_first_not_of("\r\n") != std::string::npos) parts.push_back(std::move(part));
    if (parts.empty()) return nullptr;
    const double size = hoisted ? bodySize + 1 : bodySize;
    const double lineSpacing = hoisted ? std::round((bodySize + 1) * 0.32) : 1;
    QColor ink = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    ink.setAlphaF(float(0.72 * labelColorAlpha(dark)));
    MarkdownRenderCache &cache = MarkdownRenderCache::shared();
    auto out = std::make_shared<AttrString>();
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string key = markdownRenderKey(markdownCacheKey(int64_t(i), parts[i], "reasoning"), size, lineSpacing, renderToken, dark);
        std::shared_ptr<const AttrString> rendered = cache.rendered(key);
        if (!rendered) {
            rendered = std::make_shared<const AttrString>(proseRunAttributedString(*cache.chunks(parts[i]), size, lineSpacing, RichColor(ink), dark));
            cache.store(key, rendered);
        }
        AttrString paragraph = *rendered;
        if (i + 1 < parts.size() && !paragraph.isEmpty()) {
            // The paragraphs stand a body size apart.
            paragraph.append(QStringLiteral("\n"), paragraph.attributesAt(paragraph.length() - 1));
            setLastParagraphSpacingAfter(paragraph, size);
        }
        out->append(paragraph);
    }
    return out;
}

std::shared_ptr<AssistantBlockView> makeProseRunView(BlockViewContext context, ProseRun run)
{
    return std::make_shared<ProseRunView>(std::move(context), std::move(run));
}

std::shared_ptr<AssistantBlockView> makeMarkdownProseRowView(BlockViewContext context, MarkdownProse::Fields fields, std::string kind,
                                                             BlockMotionStore &motion)
{
    return std::make_shared<MarkdownProseRowView>(std::move(context), std::move(fields), std::move(kind), motion);
}

std::shared_ptr<AssistantBlockView> makeTodoListView(const BlockViewContext &context, std::function<AttrString()> make)
{
    auto view = std::make_shared<TextRowView>(context, std::move(make));
    view->setVerticalPadding(2);
    return view;
}

} // namespace tamb
