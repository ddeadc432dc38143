#include "assistant/ui/view/BlockViews.h"

#include "assistant/model/ChatMessage.h"
#include "assistant/ui/GroupSummary.h"
#include "assistant/ui/MessageRow.h"
#include "assistant/ui/BubbleFold.h"
#include "assistant/ui/TranscriptText.h"
#include "assistant/ui/colors/TranscriptColors.h"
#include "assistant/ui/markdown/AssistantText.h"
#include "assistant/ui/markdown/CanvasText.h"
#include "assistant/ui/markdown/ProseBlockText.h"
#include "assistant/ui/markdown/ProseMeasurements.h"
#include "assistant/ui/markdown/TodoListText.h"
#include "assistant/ui/markdown/UserBubbleText.h"
#include "assistant/ui/CodeWrapState.h"
#include "assistant/ui/view/AssistantOpenActions.h"
#include "assistant/ui/view/ChatChrome.h"
#include "assistant/ui/view/CodeColouring.h"
#include "assistant/ui/view/StatusGlyph.h"
#include "editor/palette/EditorPalette.h"
#include "foundation/Graphemes.h"
#include "foundation/Uuid.h"
#include "richtext/RichTextFonts.h"
#include "richtext/RichTextLayout.h"
#include "settings/SyntaxTheme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <map>

namespace tamb {

AssistantBlockView::~AssistantBlockView() = default;

namespace {

QString blockQString(const std::string &text) { return QString::fromStdString(text); }

QColor primary(bool dark, double alpha)
{
    QColor colour = EditorPalette::resolvedLabelColor(dark);
    colour.setAlphaF(float(alpha));
    return colour;
}

double labelColorAlpha(bool dark) { return EditorPalette::resolvedLabelColor(dark).alphaF(); }

// Text laid out for one width and appearance, kept while they hold.
struct TextBox {
    std::shared_ptr<const AttrString> source;
    double width = -1;
    bool dark = false;
    std::optional<RichTextLayout> layout;

    RichTextLayout &at(const std::shared_ptr<const AttrString> &text, double newWidth, bool newDark)
    {
        if (!layout || source != text || width != newWidth || dark != newDark) {
            source = text;
            width = newWidth;
            dark = newDark;
            layout.emplace(*text, std::max(1.0, newWidth), newDark);
        }
        return *layout;
    }
};

void copyText(const QString &text) { QGuiApplication::clipboard()->setText(text); }

std::string firstLine(const QString &text)
{
    QString line = text.section(QLatin1Char('\n'), 0, 0);
    return line.section(QChar::LineSeparator, 0, 0).toStdString();
}

// A small painted mark in place of a symbol image.
void paintSymbol(QPainter &painter, const std::string &symbol, const QRectF &box, const QColor &ink)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = box.center();
    const double r = std::min(box.width(), box.height()) / 2;
    if (symbol == "exclamationmark.triangle.fill") {
        QPainterPath path;
        path.moveTo(centre.x(), centre.y() - r);
        path.lineTo(centre.x() + r, centre.y() + r * 0.85);
        path.lineTo(centre.x() - r, centre.y() + r * 0.85);
        path.closeSubpath();
        painter.fillPath(path, ink);
        painter.setPen(QPen(Qt::white, std::max(1.0, r * 0.22)));
        painter.drawLine(QPointF(centre.x(), centre.y() - r * 0.35), QPointF(centre.x(), centre.y() + r * 0.3));
        painter.drawPoint(QPointF(centre.x(), centre.y() + r * 0.6));
    } else if (symbol == "exclamationmark.circle.fill") {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawEllipse(centre, r, r);
        painter.setPen(QPen(Qt::white, std::max(1.0, r * 0.22)));
        painter.drawLine(QPointF(centre.x(), centre.y() - r * 0.5), QPointF(centre.x(), centre.y() + r * 0.15));
        painter.drawPoint(QPointF(centre.x(), centre.y() + r * 0.5));
    } else if (symbol == "stop.circle") {
        painter.setPen(QPen(ink, std::max(1.0, r * 0.15)));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(centre, r * 0.9, r * 0.9);
        painter.fillRect(QRectF(centre.x() - r * 0.35, centre.y() - r * 0.35, r * 0.7, r * 0.7), ink);
    } else if (symbol == "chevron.right" || symbol == "chevron.down") {
        painter.setPen(QPen(ink, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath path;
        const double s = r * 0.45;
        if (symbol == "chevron.right") {
            path.moveTo(centre.x() - s * 0.5, centre.y() - s);
            path.lineTo(centre.x() + s * 0.5, centre.y());
            path.lineTo(centre.x() - s * 0.5, centre.y() + s);
        } else {
            path.moveTo(centre.x() - s, centre.y() - s * 0.5);
            path.lineTo(centre.x(), centre.y() + s * 0.5);
            path.lineTo(centre.x() + s, centre.y() - s * 0.5);
        }
        painter.drawPath(path);
    }
    painter.restore();
}

} // namespace

// --- Shared pieces --------------------------------------------------------------------------------

std::string stepInkName(double opacity)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", opacity);
    std::string value = text;
    if (value.find('.') == std::string::npos) value += ".0";
    return "stepInk" + value;
}

RichColor stepInk(double opacity)
{
    const std::string name = stepInkName(opacity);
    const auto dynamic = EditorPalette::dynamicColor(name, [opacity](bool dark) {
        QColor base = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
        base.setAlphaF(float(opacity * labelColorAlpha(dark)));
        return EditorPalette::tintTowardsPlain(base, dark, EditorPalette::headerTintFraction);
    });
    static std::map<std::string, std::shared_ptr<const NamedColor>> named;
    auto &slot = named[dynamic->name()];
    if (!slot) slot = makeNamedColor(dynamic->name(), [dynamic](bool dark) { return dynamic->resolve(dark); });
    return RichColor(slot);
}

void paintAssistantText(QPainter &painter, const RichTextLayout &layout, QPointF origin, const QRectF &clip, double washLeft, double washRight)
{
    const AttrString &text = layout.text();
    const bool dark = layout.dark();
    // Washes first, across the plate; the text over them.
    for (const RichTextLayout::LineFragment &line : layout.lineFragments()) {
        if (line.range.length <= 0 && line.range.location >= text.length()) continue;
        const qsizetype at = std::min(line.range.location, text.length() - 1);
        if (at < 0) continue;
        const TextAttributes &attributes = text.attributesAt(at);
        if (attributes.lineWash.isSet())
            painter.fillRect(QRectF(washLeft, origin.y() + line.rect.top(), washRight - washLeft, line.rect.height()), attributes.lineWash.resolve(dark));
    }
    layout.draw(painter, origin, clip);
    for (const RichTextLayout::LineFragment &line : layout.lineFragments()) {
        if (line.range.location >= text.length()) continue;
        const TextAttributes &attributes = text.attributesAt(line.range.location);
        if (!attributes.lineNumber) continue;
        // Only a paragraph's first line carries its number.
        if (line.range.location > 0 && text.text().at(line.range.location - 1) != QLatin1Char('\n')) continue;
        const double indent = attributes.paragraphStyle ? attributes.paragraphStyle->firstLineHeadIndent : 0;
        const QFont font = attributes.font.value_or(monospacedSystemFont(12));
        painter.setFont(font);
        painter.setPen(assistantTertiaryLabelColor().resolve(dark));
        const QString label = blockQString(*attributes.lineNumber);
        const double labelWidth = QFontMetricsF(font).horizontalAdvance(label);
        painter.drawText(QPointF(origin.x() + indent - 8 - labelWidth, origin.y() + line.baseline), label);
    }
}

std::optional<std::string> fenceLanguageExtension(const std::optional<std::string> &language)
{
    if (!language || language->empty()) return std::nullopt;
    std::string lower = QString::fromStdString(*language).toLower().toStdString();
    static const std::map<std::string, std::string> aliases{
        {"python", "py"}, {"python3", "py"}, {"javascript", "js"}, {"node", "js"}, {"typescript", "ts"}, {"yml", "yaml"},
        {"shell", "sh"}, {"bash", "sh"}, {"zsh", "sh"}, {"ruby", "rb"}, {"rust", "rs"}, {"golang", "go"}, {"markdown", "md"},
        {"c++", "cpp"}, {"csharp", "cs"}, {"kotlin", "kotlin"}, {"objective-c", "m"}, {"text", "txt"}, {"plaintext", "txt"},
        {"jsonc", "json"}, {"dockerfile", "Dockerfile"}};
    if (const auto found = aliases.find(lower); found != aliases.end()) return found->second;
    return lower;
}

AttrString snippetPlainText(const QString &code, bool dark, double size)
{
    TextAttributes plain;
    const QFont font = monospacedSystemFont(size);
    plain.font = font;
    plain.foreground = QColor::fromRgb(QRgb(SyntaxTheme::current(dark).plain & 0xFFFFFF));
    AttrString out(code, plain);
    applyGridFallbackFonts(out, font);
    return out;
}

AttrString snippetDiffText(const QString &code, bool dark, double size)
{
    AttrString out = snippetPlainText(code, dark, size);
    if (code.size() > highlightedCodeCeiling) return out;
    const SyntaxTheme &theme = SyntaxTheme::current(dark);
    qsizetype start = 0;
    while (start <= code.size()) {
        qsizetype end = code.indexOf(QLatin1Char('\n'), start);
        if (end < 0) end = code.size();
        const QStringView line = QStringView(code).mid(start, end - start);
        RichColor ink;
        RichColor wash;
        if (line.startsWith(u"+++") || line.startsWith(u"---") || line.startsWith(u"diff ") || line.startsWith(u"index ")) {
            ink = QColor::fromRgb(QRgb(theme.keyword & 0xFFFFFF));
        } else if (line.startsWith(u"@@")) {
            ink = QColor::fromRgb(QRgb(theme.comment & 0xFFFFFF));
        } else if (line.startsWith(u'+')) {
            ink = DiffInk::added();
            wash = DiffInk::addedWash();
        } else if (line.startsWith(u'-')) {
            ink = DiffInk::removed();
            wash = DiffInk::removedWash();
        }
        if (ink.isSet() && end > start)
            out.modify({start, end - start}, [&](TextAttributes &a) {
                a.foreground = ink;
                if (wash.isSet()) a.lineWash = wash;
            });
        start = end + 1;
    }
    return out;
}

ReadLines readLines(const std::string &content)
{
    auto [numbers, lines] = stripReadLineNumbers(content);
    ReadLines result;
    result.numbers = std::move(numbers);
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        // A file with CRLF endings shows one row per line, not a second
        // break from the carriage return.
        while (!line.empty() && line.back() == '\r') line.pop_back();
        if (i) joined += '\n';
        joined += line;
    }
    result.text = blockQString(joined);
    return result;
}

// --- Code on a plate ------------------------------------------------------------------------------

namespace {

// Code, a read or a diff on the rounded plate: plain until the worker's
// colours land under the run key, wrapped or at its natural width.
class CodePlateView : public AssistantBlockView {
public:
    enum class Flavour { Fence, Read, Diff, Streaming };
    CodePlateView(Flavour flavour, BlockViewContext context, std::shared_ptr<const AttrString> plain, std::string runKey,
                  CodeColouring::Job job, std::string wrapKey, QString copy)
        : m_flavour(flavour)
        , m_context(std::move(context))
        , m_plain(std::move(plain))
        , m_runKey(std::move(runKey))
        , m_job(std::move(job))
        , m_wrapKey(std::move(wrapKey))
        , m_copy(std::move(copy))
    {
    }

    std::optional<std::string> extension;
    std::optional<std::string> filePath;
    std::vector<BlockMenuItem> extraItems;

    bool wrapped() const { return m_flavour == Flavour::Streaming || CodeWrapState::isWrapped(m_wrapKey); }

    std::shared_ptr<const AttrString> shown()
    {
        if (m_runKey.empty()) return m_plain;
        std::function<void()> repaint = m_context.repaint;
        if (auto coloured = CodeColouring::shared().coloured(m_runKey, m_job, repaint)) return coloured;
        return m_plain;
    }

    RichTextLayout &layout(double width)
    {
        const double textWidth = wrapped() ? std::max(1.0, width - 2 * AssistantCodeBox::hPadding) : 1e6;
        return m_box.at(shown(), textWidth, m_context.dark);
    }

    double height(double width) override { return std::ceil(layout(width).height()) + 2 * AssistantCodeBox::vPadding; }

    void paint(QPainter &painter, const QRectF &box, const QRectF &exposed) override
    {
        QPainterPath plate;
        plate.addRoundedRect(box, AssistantCodeBox::radius, AssistantCodeBox::radius);
        painter.fillPath(plate, m_menuOpen ? primary(m_context.dark, 0.14) : codeTint(m_context.dark));
        RichTextLayout &text = layout(box.width());
        painter.save();
        painter.setClipPath(plate);
        const QRectF clip = box.intersected(exposed);
        paintAssistantText(painter, text, QPointF(box.left() + AssistantCodeBox::hPadding, box.top() + AssistantCodeBox::vPadding), clip,
                           box.left(), box.right());
        painter.restore();
    }

    std::vector<BlockMenuItem> menuItems() override
    {
        std::vector<BlockMenuItem> items;
        const QString copy = m_copy;
        items.push_back(BlockMenuItem::plain(QStringLiteral("Copy"), "doc.on.doc", [copy] { copyText(copy); }));
        auto open = m_context.open ? m_context.open : AssistantOpenActions::defaults();
        if (m_flavour == Flavour::Fence) {
            const std::string text = copy.toStdString(), ext = extension.value_or("txt");
            items.push_back(BlockMenuItem::plain(QStringLiteral("Open in Editor"), "arrow.up.forward.square",
                                                 [open, text, ext] { open->openInEditor(text, ext); }));
        } else if (filePath) {
            const std::string path = *filePath;
            items.push_back(BlockMenuItem::plain(QStringLiteral("Open File"), "arrow.up.forward.square", [open, path] { open->openFile(path); }));
        }
        for (const BlockMenuItem &item : extraItems) items.push_back(item);
        if (m_flavour != Flavour::Streaming) {
            const std::string key = m_wrapKey;
            const bool on = wrapped();
            auto relayout = m_context.relayout;
            items.push_back(BlockMenuItem::toggle(QStringLiteral("Wrap Lines"), "arrow.turn.down.left", on, [key, on, relayout] {
                CodeWrapState::set(key, !on);
                if (relayout) relayout();
            }));
        }
        if (m_context.open && m_context.open->copyMessage) {
            items.push_back(BlockMenuItem::separator());
            items.push_back(BlockMenuItem::plain(QStringLiteral("Copy Message"), "doc.on.doc", m_context.open->copyMessage));
        }
        return items;
    }

    QString plainText() const override { return m_plain->text(); }
    std::string describe() const override
    {
        const std::string kind = m_flavour == Flavour::Fence ? (wrapped() ? "wrapped" : "code")
            : m_flavour == Flavour::Read                     ? "read"
            : m_flavour == Flavour::Diff                     ? "diff"
                                                             : "streaming";
        return kind + " " + firstLine(m_plain->text());
    }
    bool colouredShown() { return shown() != m_plain; }

private:
    Flavour m_flavour;
    BlockViewContext m_context;
    std::shared_ptr<const AttrString> m_plain;
    std::string m_runKey;
    CodeColouring::Job m_job;
    std::string m_wrapKey;
    QString m_copy;
    TextBox m_box;
};

// --- Rich text rows -------------------------------------------------------------------------------

// Attributed text drawn as it is: a to-do plan, a system notice.
class TextRowView : public AssistantBlockView {
public:
    TextRowView(BlockViewContext context, std::shared_ptr<const AttrString> text, double indent = 0)
        : m_context(std::move(context))
        , m_text(std::move(text))
        , m_indent(indent)
    {
    }
    double height(double width) override { return std::ceil(m_box.at(m_text, width - m_indent, m_context.dark).height()); }
    void paint(QPainter &painter, const QRectF &box, const QRectF &exposed) override
    {
        RichTextLayout &layout = m_box.at(m_text, box.width() - m_indent, m_context.dark);
        paintAssistantText(painter, layout, QPointF(box.left() + m_indent, box.top()), box.intersected(exposed), box.left(), box.right());
    }
    QString plainText() const override { return m_text->text(); }
    std::string describe() const override { return "text " + firstLine(m_text->text()); }
    std::vector<BlockMenuItem> menuItems() override
    {
        std::vector<BlockMenuItem> items;
        const QString copy = m_text->text();
        items.push_back(BlockMenuItem::plain(QStringLiteral("Copy"), "doc.on.doc", [copy] { copyText(copy); }));
        if (m_context.open && m_context.open->copyMessage)
            items.push_back(BlockMenuItem::plain(QStringLiteral("Copy Message"), "doc.on.doc", m_context.open->copyMessage));
        return items;
    }

protected:
    BlockViewContext m_context;
    std::shared_ptr<const AttrString> m_text;
    double m_indent = 0;
    TextBox m_box;
};

// --- User bubble ----------------------------------------------------------------------------------

class UserBubbleView : public AssistantBlockView {
public:
    static constexpr double hPadding = 11;
    UserBubbleView(BlockViewContext context, std::shared_ptr<const AttrString> text, double vPadding, double cap,
                   std::function<void()> toggleFold)
        : m_context(std::move(context))
        , m_text(std::move(text))
        , m_vPadding(vPadding)
        , m_cap(cap)
        , m_toggle(std::move(toggleFold))
    {
    }
    double bubbleWidth(double width) const { return std::min(width, std::max(0.0, width > 0 && 0.8 * width < m_cap ? 0.8 * width : m_cap)); }
    RichTextLayout &layout(double width) { return m_box.at(m_text, std::max(1.0, bubbleWidth(width) - 2 * hPadding), m_context.dark); }
    double height(double width) override
    {
        RichTextLayout &text = layout(width);
        return std::ceil(text.height() - firstLineExtraLeading(*m_text)) + 2 * m_vPadding;
    }
    void paint(QPainter &painter, const QRectF &box, const QRectF &exposed) override
    {
        RichTextLayout &text = layout(box.width());
        const double shownWidth = std::min(bubbleWidth(box.width()), std::ceil(text.size().width()) + 2 * hPadding);
        const QRectF bubble(box.right() - shownWidth, box.top(), shownWidth, box.height());
        QPainterPath path;
        path.addRoundedRect(bubble, 12, 12);
        painter.fillPath(path, assistantUserBubbleTint(m_context.dark));
        m_textOrigin = QPointF(bubble.left() + hPadding, bubble.top() + m_vPadding - firstLineExtraLeading(*m_text));
        paintAssistantText(painter, text, m_textOrigin, bubble.intersected(exposed), bubble.left(), bubble.right());
        m_bubble = bubble;
    }
    bool click(QPointF point) override
    {
        // The fold link at the bubble's foot folds and unfolds it.
        if (!m_toggle || !m_box.layout) return false;
        const auto hit = m_box.layout->glyphHitAtPoint(point - m_textOrigin);
        if (!hit) return false;
        const auto &link = m_text->attributesAt(hit->index).link;
        if (!link || link->rfind(std::string(kBubbleFoldScheme), 0) != 0) return false;
        m_toggle();
        return true;
    }
    QString plainText() const override { return m_text->text(); }
    std::string describe() const override { return "bubble " + firstLine(m_text->text()); }
    std::vector<BlockMenuItem> menuItems() override
    {
        std::vector<BlockMenuItem> items;
        if (m_context.open && m_context.open->copyMessage)
            items.push_back(BlockMenuItem::plain(QStringLiteral("Copy Message"), "doc.on.doc", m_context.open->copyMessage));
        return items;
    }

private:
    BlockViewContext m_context;
    std::shared_ptr<const AttrString> m_text;
    double m_vPadding = 8;
    double m_cap = 812;
    std::function<void()> m_toggle;
    TextBox m_box;
    QPointF m_textOrigin;
    QRectF m_bubble;
};

// --- Failure --------------------------------------------------------------------------------------

class TurnFailureRowView : public AssistantBlockView {
public:
    TurnFailureRowView(BlockViewContext context, TurnFailure failure)
        : m_context(std::move(context))
        , m_failure(std::move(failure))
    {
        auto open = m_context.open ? m_context.open : AssistantOpenActions::defaults();
        m_line = failureLine(m_failure, m_context.messageID, *open);
        if (m_line.details) {
            const auto resolve = open->resolvePath;
            m_details = std::make_shared<const AttrString>(
                proseBlockText(m_failure.text, resolve, std::nullopt, std::nullopt, m_context.proseSize(), m_context.proseLineSpacing()));
        }
    }
    QFont lineFont() const { return systemFont(m_context.proseSize() * 6 / 7 + 1); }
    double lineHeight() const { return std::ceil(QFontMetricsF(lineFont()).height()); }
    double height(double width) override
    {
        double total = lineHeight();
        if (m_details) total += 2 + std::ceil(m_box.at(m_details, width, m_context.dark).height());
        return total;
    }
    void paint(QPainter &painter, const QRectF &box, const QRectF &exposed) override
    {
        const QColor ink = failureInk(m_line.kind, m_context.dark);
        const QFont font = lineFont();
        const QFontMetricsF metrics(font);
        const double symbolSize = m_context.proseSize() * 6 / 7;
        const double baseline = box.top() + metrics.ascent();
        const QRectF symbolBox(box.left(), baseline - metrics.capHeight() / 2 - symbolSize / 2 - 0.5, symbolSize, symbolSize);
        const char *symbol = m_line.kind == FailureLine::Case::Error        ? "exclamationmark.triangle.fill"
                           : m_line.kind == FailureLine::Case::UsageLimit ? "exclamationmark.circle.fill"
                                                                          : "stop.circle";
        paintSymbol(painter, symbol, symbolBox, ink);
        painter.setFont(font);
        painter.setPen(ink);
        double x = symbolBox.right() + 5;
        painter.drawText(QPointF(x, baseline), m_line.heading);
        x += metrics.horizontalAdvance(m_line.heading) + 5;
        m_buttons.clear();
        QColor dot = transcriptSecondaryColor()->resolve(m_context.dark);
        dot.setAlphaF(dot.alphaF() * 0.6f);
        const QColor accent = EditorPalette::resolvedAccentColor(m_context.dark);
        const auto button = [&](const QString &title, std::function<void()> action) {
            painter.setPen(dot);
            painter.drawText(QPointF(x, baseline), QStringLiteral("\u00B7"));
            x += metrics.horizontalAdvance(QStringLiteral("\u00B7")) + 5;
            painter.setPen(accent);
            painter.drawText(QPointF(x, baseline), title);
            const double advance = metrics.horizontalAdvance(title);
            m_buttons.push_back({QRectF(x, box.top(), advance, lineHeight()), std::move(action)});
            x += advance + 5;
        };
        auto open = m_context.open ? m_context.open : AssistantOpenActions::defaults();
        if (m_line.availableResets) {
            const auto account = m_failure.accountID;
            button(*m_line.availableResets, [open, account] { open->openUsage(account); });
        }
        if (m_line.resume) button(QStringLiteral("Resume"), [open] { open->resumeAfterLimit(); });
        if (m_details) {
            RichTextLayout &details = m_box.at(m_details, box.width(), m_context.dark);
            paintAssistantText(painter, details, QPointF(box.left(), box.top() + lineHeight() + 2), box.intersected(exposed), box.left(),
                               box.right());
        }
    }
    bool click(QPointF point) override
    {
        for (const auto &[rect, action] : m_buttons)
            if (rect.contains(point)) {
                action();
                return true;
            }
        return false;
    }
    QString plainText() const override { return m_line.heading + (m_details ? QStringLiteral("\n") + m_details->text() : QString()); }
    std::string describe() const override { return "failure " + m_line.heading.toStdString(); }
    std::vector<BlockMenuItem> menuItems() override
    {
        std::vector<BlockMenuItem> items;
        const QString copy = blockQString(m_failure.text);
        items.push_back(BlockMenuItem::plain(QStringLiteral("Copy"), "doc.on.doc", [copy] { copyText(copy); }));
        return items;
    }

private:
    BlockViewContext m_context;
    TurnFailure m_failure;
    FailureLine m_line;
    std::shared_ptr<const AttrString> m_details;
    TextBox m_box;
    std::vector<std::pair<QRectF, std::function<void()>>> m_buttons;
};

// --- Step headers ---------------------------------------------------------------------------------

// The one-line header of a card: chevron, title and subtitle in the step
// ink, bright and shimmering while its step runs. A group's header keeps
// each step on screen for its minimum time and cross-fades to the next.
class StepHeaderView : public AssistantBlockView {
public:
    StepHeaderView(BlockViewContext context, QString title, QString subtitle, bool running, bool easesFinish, bool group,
                   BlockMotionStore &motion, std::vector<BlockMenuItem> menu)
        : m_context(std::move(context))
        , m_title(std::move(title))
        , m_subtitle(std::move(subtitle))
        , m_running(running)
        , m_group(group)
        , m_menu(std::move(menu))
    {
        const double now = MotionTicker::shared().now();
        const std::string &row = m_context.rowIdentity;
        auto &header = motion.headers[row];
        if (!header) header = std::make_shared<RunningHeaderState>(running, easesFinish, row);
        header->setRunning(running, now, row);
        m_header = header;
        if (group) {
            auto &label = motion.labels[row];
            if (!label) label = std::make_shared<StepLabelState>(StepLabelState::Step{m_title.toStdString(), running}, now, row);
            label->offer({m_title.toStdString(), running}, now, row);
            m_label = label;
        }
        updateTicking();
    }

    QFont font() const { return systemFont(m_context.proseSize()); }
    double height(double) override { return std::ceil(QFontMetricsF(font()).height()) + 6; }

    void updateTicking()
    {
        const double now = MotionTicker::shared().now();
        const bool moving = m_header->shimmering() || m_header->moving() || (m_label && m_label->moving(now));
        if (moving && !m_tick) {
            auto repaint = m_context.repaint;
            m_tick = MotionTicker::shared().subscribe([repaint] {
                if (repaint) repaint();
            });
        } else if (!moving) {
            m_tick.reset();
        }
    }

    void paint(QPainter &painter, const QRectF &box, const QRectF &) override
    {
        const double now = MotionTicker::shared().now();
        m_header->advance(now, m_context.rowIdentity);
        if (m_label) m_label->advance(now);
        const QFont shownFont = font();
        const QFontMetricsF metrics(shownFont);
        const double baseline = box.top() + 3 + metrics.ascent();
        const bool dark = m_context.dark;
        paintSymbol(painter, m_context.expanded ? "chevron.down" : "chevron.right", QRectF(box.left(), box.top() + 3, 14, metrics.height()),
                    stepInk(0.6).resolve(dark));
        const double left = box.left() + 18;
        // The header draws into its own layer, so the shimmer's mask
        // touches nothing under it.
        const qreal ratio = painter.device()->devicePixelRatioF();
        QImage layer(QSize(int(std::ceil(box.width() * ratio)), int(std::ceil(box.height() * ratio))), QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(ratio);
        layer.fill(Qt::transparent);
        {
            QPainter text(&layer);
            text.setRenderHint(QPainter::TextAntialiasing);
            text.setFont(shownFont);
            const double localBaseline = baseline - box.top();
            const double textLeft = left - box.left();
            const auto drawTitle = [&](const QString &title, bool lifted, double opacity) {
                text.setOpacity(opacity);
                text.setPen(stepInk(lifted ? 1.0 : 0.6).resolve(dark));
                const QString shown = metrics.elidedText(title, Qt::ElideMiddle, box.width() - (textLeft + 4));
                text.drawText(QPointF(textLeft, localBaseline), shown);
                return metrics.horizontalAdvance(shown);
            };
            if (m_label) {
                if (const auto &leaving = m_label->leaving()) drawTitle(blockQString(leaving->title), leaving->running, m_label->leavingAlpha(now));
                const auto &shown = m_label->shown();
                drawTitle(blockQString(shown.title), shown.running, m_label->visible(now));
            } else {
                const double advance = drawTitle(m_title, m_header->lifted(), 1);
                if (!m_subtitle.isEmpty()) {
                    text.setPen(stepInk(m_header->lifted() ? 0.75 : 0.45).resolve(dark));
                    text.drawText(QPointF(textLeft + advance + 6, localBaseline),
                                  metrics.elidedText(m_subtitle, Qt::ElideMiddle, std::max(0.0, box.width() - textLeft - advance - 10)));
                }
            }
        }
        const bool shimmering = m_label ? m_label->shown().running : m_header->shimmering();
        if (shimmering) SparkShimmer::applyMask(layer, QRectF(0, 0, box.width(), box.height()), 0.66, MotionTicker::shared().phase(SparkShimmer::period));
        painter.save();
        painter.setOpacity(m_label ? 1.0 : m_header->level(now));
        painter.drawImage(box.topLeft(), layer);
        painter.restore();
        updateTicking();
    }

    bool isDisclosureHeader() const override { return true; }
    bool animating() const override { return bool(m_tick); }
    QString plainText() const override { return m_subtitle.isEmpty() ? m_title : m_title + QLatin1Char(' ') + m_subtitle; }
    std::string describe() const override { return (m_context.expanded ? "open " : "closed ") + firstLine(plainText()); }
    std::vector<BlockMenuItem> menuItems() override { return m_menu; }

private:
    BlockViewContext m_context;
    QString m_title;
    QString m_subtitle;
    bool m_running = false;
    bool m_group = false;
    std::vector<BlockMenuItem> m_menu;
    std::shared_ptr<RunningHeaderState> m_header;
    std::shared_ptr<StepLabelState> m_label;
    MotionTicker::Token m_tick;
};

std::vector<BlockMenuItem> toolCallMenu(const DisplayItem::Tool &tool, const BlockViewContext &context)
{
    std::vector<BlockMenuItem> items;
    auto open = context.open ? context.open : AssistantOpenActions::defaults();
    const std::string id = tool.call ? tool.call->toolUseID : std::string();
    if (tool.running && !id.empty() && open->toolCall.isLive(id)) {
        items.push_back(BlockMenuItem::plain(QStringLiteral("Run in Background"), "arrow.down.right.square", [open, id] { open->toolCall.background(id); }));
        items.push_back(BlockMenuItem::plain(QStringLiteral("Stop"), "stop.circle", [open, id] { open->toolCall.stop(id); }));
        items.push_back(BlockMenuItem::separator());
    }
    if (tool.call) {
        if (const JSONValue *command = tool.call->input.find("command"); command && command->asString() && !command->asString()->empty()) {
            const QString text = blockQString(*command->asString());
            items.push_back(BlockMenuItem::plain(QStringLiteral("Copy Command"), "doc.on.doc", [text] { copyText(text); }));
        }
    }
    if (tool.result && !tool.result->empty()) {
        const QString output = blockQString(*tool.result);
        const std::string text = *tool.result;
        items.push_back(BlockMenuItem::plain(QStringLiteral("Copy Output"), "doc.on.doc", [output] { copyText(output); }));
        items.push_back(BlockMenuItem::plain(QStringLiteral("Open Output in Editor"), "arrow.up.forward.square",
                                             [open, text] { open->openInEditor(text, "txt"); }));
    }
    return items;
}

} // namespace

FailureLine failureLine(const TurnFailure &failure, const std::string &messageID, const AssistantOpenActions &open)
{
    FailureLine line;
    if (failure.interrupted.value_or(false)) {
        line.kind = FailureLine::Case::Interrupted;
        line.heading = blockQString(failure.text);
        line.details = false;
    } else if (failure.isUsageLimit) {
        line.kind = FailureLine::Case::UsageLimit;
        line.heading = QStringLiteral("Out of quota");
    } else {
        line.kind = FailureLine::Case::Error;
        line.heading = QStringLiteral("Error");
    }
    if (failure.availableResets && *failure.availableResets >= 1)
        line.availableResets = QStringLiteral("%1 %2 available").arg(*failure.availableResets).arg(*failure.availableResets == 1 ? "reset" : "resets");
    line.resume = line.kind == FailureLine::Case::UsageLimit && open.canResumeAfterLimit(messageID);
    return line;
}

QColor failureInk(FailureLine::Case kind, bool dark)
{
    switch (kind) {
    case FailureLine::Case::Error: return dark ? QColor(255, 69, 58) : QColor(255, 59, 48);
    case FailureLine::Case::UsageLimit: return dark ? QColor(255, 159, 10) : QColor(255, 149, 0);
    case FailureLine::Case::Interrupted: return stepInk(0.45).resolve(dark);
    }
    return {};
}

// --- Dispatch -------------------------------------------------------------------------------------

std::shared_ptr<AssistantBlockView> makeAssistantBlockView(const MessageBlock &block, const ChatMessage &message, const BlockViewContext &context,
                                                           BlockMotionStore &motion)
{
    const bool dark = context.dark;
    const double codeSize = context.bodySize;
    const std::string wrapScope = context.scope.empty() ? context.rowIdentity : context.scope;
    const auto wrapKey = [&](const std::string &id) { return wrapScope.empty() || id.empty() ? std::string() : wrapScope + "|" + id; };
    switch (block.kind()) {
    case MessageBlock::Kind::Code: {
        const auto &code = *block.as<MessageBlock::Code>();
        const QString text = blockQString(code.text);
        auto plain = std::make_shared<const AttrString>(snippetPlainText(text, dark, codeSize));
        const std::string language = code.language.value_or("");
        const std::string lower = QString::fromStdString(language).toLower().toStdString();
        const std::optional<std::string> extension = fenceLanguageExtension(code.language);
        CodeColouring::Job job;
        if (lower == "diff" || lower == "patch") {
            job = [text, dark, codeSize] { return snippetDiffText(text, dark, codeSize); };
        } else if (extension) {
            const SyntaxTheme theme = SyntaxTheme::current(dark);
            const std::string path = "code." + *extension;
            job = [text, path, theme, codeSize] { return highlightedCodeString(text, std::filesystem::path(path), theme, codeSize); };
        }
        const std::string key = job ? CodeColouring::runKey("fence", dark, language, code.text) : std::string();
        auto view = std::make_shared<CodePlateView>(CodePlateView::Flavour::Fence, context, std::move(plain), key, std::move(job),
                                                    codeWrapKey(context.messageID, context.blockIndex), text);
        view->extension = extension;
        return view;
    }
    case MessageBlock::Kind::StreamingCode: {
        const QString text = blockQString(block.as<MessageBlock::StreamingCode>()->text);
        return std::make_shared<CodePlateView>(CodePlateView::Flavour::Streaming, context,
                                               std::make_shared<const AttrString>(snippetPlainText(text, dark, codeSize)), std::string(),
                                               CodeColouring::Job(), std::string(), text);
    }
    case MessageBlock::Kind::DiffBody: {
        const auto &body = *block.as<MessageBlock::DiffBody>();
        const std::vector<EditDiff::Line> lines = body.diff.lines;
        auto plain = std::make_shared<const AttrString>(editDiffText(lines, codeSize, false));
        std::string source;
        for (const EditDiff::Line &line : lines) source += std::to_string(int(line.kind)) + line.text + "\n";
        CodeColouring::Job job = [lines, codeSize] { return editDiffText(lines, codeSize); };
        auto view = std::make_shared<CodePlateView>(CodePlateView::Flavour::Diff, context, plain, CodeColouring::runKey("diff", dark, "", source),
                                                    std::move(job), wrapKey("body"), blockQString(body.diff.displayText()));
        if (body.url) view->filePath = *body.url;
        return view;
    }
    case MessageBlock::Kind::ReadBody: {
        const auto &body = *block.as<MessageBlock::ReadBody>();
        ReadLines lines = readLines(body.content);
        auto plain = std::make_shared<const AttrString>(numberedCodeText(snippetPlainText(lines.text, dark, codeSize), lines.numbers, codeSize));
        const SyntaxTheme theme = SyntaxTheme::current(dark);
        const QString text = lines.text;
        const std::vector<std::string> numbers = lines.numbers;
        std::string path = body.url;
        if (path.rfind("file://", 0) == 0) path = path.substr(7);
        CodeColouring::Job job = [text, numbers, path, theme, codeSize] {
            return numberedCodeText(highlightedCodeString(text, std::filesystem::path(path), theme, codeSize), numbers, codeSize);
        };
        auto view = std::make_shared<CodePlateView>(CodePlateView::Flavour::Read, context, plain,
                                                    CodeColouring::runKey("read", dark, path, text.toStdString()), std::move(job), wrapKey("body"),
                                                    text);
        view->filePath = path;
        return view;
    }
    case MessageBlock::Kind::Failure:
        return std::make_shared<TurnFailureRowView>(context, block.as<MessageBlock::Failure>()->failure);
    case MessageBlock::Kind::UserBubble: {
        const std::string text = messagePlainText(message);
        if (text.empty()) return nullptr;
        const bool summary = context.mode == TranscriptMode::Summary;
        const double cap = std::round(context.proseSize() * 0.47 * 120) + 2 * UserBubbleView::hPadding;
        auto open = context.open ? context.open : AssistantOpenActions::defaults();
        UserBubbleFold fold;
        const BubbleWrapWidths widths = bubbleWrapWidths(std::nullopt, context.proseSize());
        fold.foldable = bubbleVisualLineCount(text, widths) > MessageRow::collapsedBubbleLines || graphemeCount(text) > MessageRow::collapsedBubbleChars;
        fold.expanded = context.expanded;
        if (fold.foldable) {
            const CollapsedBubble folded = collapsedBubbleText(text, widths);
            fold.head = folded.head;
            fold.hiddenLines = folded.hiddenLines;
            fold.proseColumns = widths.prose;
        }
        const Uuid id = Uuid::parse(message.id()).value_or(Uuid());
        auto shown = userBubbleText(text, id, fold, open->renderToken(),
                                    open->resolveToken.empty() ? std::nullopt : std::optional<std::string>(open->resolveToken), context.proseSize(),
                                    context.proseLineSpacing(), open->resolvePath, dark);
        return std::make_shared<UserBubbleView>(context, std::move(shown), summary ? 5 : 8, cap, context.toggleBubble);
    }
    case MessageBlock::Kind::BackgroundTask: {
        const BackgroundTaskNotice &notice = block.as<MessageBlock::BackgroundTask>()->notice;
        AttrString text = secondaryAttributedText(blockQString(backgroundTaskTitle(notice) + (notice.detail ? "\n" + *notice.detail : std::string())),
                                                  context.proseSize() - 1);
        return std::make_shared<TextRowView>(context, std::make_shared<const AttrString>(std::move(text)));
    }
    case MessageBlock::Kind::Item: {
        const DisplayItem &item = block.as<MessageBlock::Item>()->item;
        if (const auto *todos = item.as<DisplayItem::Todos>())
            return std::make_shared<TextRowView>(context, std::make_shared<const AttrString>(todoListText(todos->items, context.proseSize())));
        if (const auto *tool = item.as<DisplayItem::Tool>()) {
            BlockViewContext inside = context;
            if (inside.open) {
                // A tool's block never offers the whole message.
                auto stripped = std::make_shared<AssistantOpenActions>(*inside.open);
                stripped->copyMessage = nullptr;
                inside.open = stripped;
            }
            return std::make_shared<StepHeaderView>(inside, blockQString(tool->title), blockQString(tool->subtitle.value_or("")), tool->running, true, false, motion,
                                                    toolCallMenu(*tool, inside));
        }
        if (const auto *edit = item.as<DisplayItem::Edit>())
            return std::make_shared<StepHeaderView>(context, blockQString(edit->verb + " " + edit->file),
                                                    QStringLiteral("+%1 \u2212%2").arg(edit->diff.added).arg(edit->diff.removed), false, true, false,
                                                    motion, std::vector<BlockMenuItem>{});
        if (const auto *read = item.as<DisplayItem::Read>())
            return std::make_shared<StepHeaderView>(context, blockQString("Read " + read->file), QString(), false, true, false, motion,
                                                    std::vector<BlockMenuItem>{});
        if (item.as<DisplayItem::Thinking>())
            return std::make_shared<StepHeaderView>(context, QStringLiteral("Thinking"), QString(), false, true, false, motion,
                                                    std::vector<BlockMenuItem>{});
        if (const auto *agent = item.as<DisplayItem::Agent>())
            return std::make_shared<StepHeaderView>(context, blockQString(agent->description.value_or("Agent")), blockQString(agent->kind.value_or("")), agent->running,
                                                    true, false, motion, std::vector<BlockMenuItem>{});
        if (const auto *findings = item.as<DisplayItem::Findings>())
            return std::make_shared<StepHeaderView>(
                context, QStringLiteral("%1 %2").arg(findings->findings.size()).arg(findings->findings.size() == 1 ? "finding" : "findings"),
                QString(), false, true, false, motion, std::vector<BlockMenuItem>{});
        return nullptr;
    }
    case MessageBlock::Kind::Group: {
        const auto &group = *block.as<MessageBlock::Group>();
        std::string title;
        bool running = false;
        for (const DisplayItem &member : group.members)
            if (const auto *tool = member.as<DisplayItem::Tool>(); tool && tool->running) {
                title = tool->title;
                running = true;
                break;
            }
        if (!running) title = groupSummaryPhrase(group.members);
        return std::make_shared<StepHeaderView>(context, blockQString(title), QString(), running, false, true, motion, std::vector<BlockMenuItem>{});
    }
    default: return nullptr;
    }
}

} // namespace tamb
