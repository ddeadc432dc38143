#include "assistant/ui/cards/PermissionCard.h"
#include "assistant/chat/WorkspaceContext.h"
#include "assistant/config/ToolFilePlace.h"
#include "foundation/ChangedField.h"
#include "look/glyphs/SymbolImages.h"

#include "assistant/ui/cards/BypassAlert.h"
#include "look/fades/FadingBlur.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QFontDatabase>
#include <QtGui/QKeyEvent>
#include <QtGui/QWheelEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QShortcut>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionToolButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <map>
#include <cmath>
#include <limits>

#include "assistant/chat/AssistantState.h"
#include "assistant/chat/WorkspaceContext.h"
#include "assistant/model/AssistantModel.h"
#include "assistant/model/StatusCaptions.h"
#include "assistant/ui/markdown/InlinePreparation.h"
#include "assistant/ui/markdown/MarkdownBlocks.h"
#include "assistant/ui/markdown/ProseText.h"
#include "richtext/RichTextLayout.h"
#include "assistant/ui/markdown/TextDecorations.h"
#include "assistant/ui/cards/CardLayouts.h"
#include "assistant/ui/cards/CardText.h"
#include "assistant/ui/cards/CardViews.h"
#include "assistant/ui/cards/PlanFile.h"
#include "richtext/RichTextFonts.h"
#include "look/palette/EditorPalette.h"
#include "foundation/view/QtString.h"

namespace tamb {

namespace {

QString toolTitle(const AssistantPermissionRequest &request)
{
    if (request.question) return qt(visibleEscapes(*request.question));
    std::string name = request.toolName;
    if (auto label = mcpToolLabel(request.toolName)) name = label->first + " \u25B8 " + label->second;
    return qt("Allow " + visibleEscapes(name) + "?");
}

QShortcut *cardKey(QWidget *card, const QKeySequence &keys, std::function<void()> action)
{
    // Only while the keyboard is inside this card: Return typed in the
    // composer or an editor answers nothing. Nor does the repeat of a key
    // held since before the card had the keyboard: only a fresh press acts.
    auto *shortcut = new QShortcut(keys, card, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    shortcut->setAutoRepeat(false);
    QObject::connect(shortcut, &QShortcut::activated, card, std::move(action));
    return shortcut;
}

// "Accept" with its menu of modes beside it. The menu pops up and the event
// loop goes on: a tool button's own menu would run a nested loop of its own.
class AcceptMenuButton final : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        QStyleOptionToolButton option;
        initStyleOption(&option);
        const QRect arrow = style()->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButtonMenu, this);
        if (event->button() == Qt::LeftButton && menu() && arrow.contains(event->position().toPoint())) {
            event->accept();
            menu()->popup(mapToGlobal(QPoint(0, height())));
            return;
        }
        QToolButton::mousePressEvent(event);
    }
};

QString modeName(AssistantPermissionMode mode) { return QString::fromUtf8(displayName(mode).data(), int(displayName(mode).size())); }

struct CachedPlan {
    std::string key;
    std::shared_ptr<RichTextLayout> document;
    // The plan's height at each text width it was laid out at.
    std::map<int, int> heights;
    // Its bullets, quote bars and code plates at the width it was last drawn at.
    std::shared_ptr<const TextDecorations> decorations;
    int decorationsWidth = -1;
};
CachedPlan &planCache()
{
    static CachedPlan cache;
    return cache;
}
int &parseCount()
{
    static int count = 0;
    return count;
}

// The expanded plan card's shape: a rounded rectangle of radius 19.
QPainterPath cardShape(const QRectF &rect)
{
    QPainterPath shape;
    shape.addRoundedRect(rect, 19, 19);
    return shape;
}

} // namespace

// --- Tool detail -----------------------------------------------------------

namespace {

// A word longer than the line breaks anywhere, so nothing is hidden.
void wrapAnywhere(QTextDocument *document, const QFont &font)
{
    document->setDefaultFont(font);
    document->setDocumentMargin(0);
    QTextOption option = document->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document->setDefaultTextOption(option);
}

constexpr int detailTrailingPadding = 2;

} // namespace

PermissionDetailText::PermissionDetailText(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
    : QTextEdit(parent)
    , m_measure(std::make_unique<QTextDocument>())
{
    setObjectName(QStringLiteral("permissionDetail"));
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::ClickFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setViewportMargins(0, 0, detailTrailingPadding, 0);
    setFont(font);
    wrapAnywhere(document(), font);
    wrapAnywhere(m_measure.get(), font);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, color);
    setPalette(colours);
    viewport()->setAutoFillBackground(false);
    setPlainText(text);
    m_measure->setPlainText(text);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int PermissionDetailText::heightForWidth(int width) const
{
    const int textWidth = std::max(width - detailTrailingPadding, 1);
    if (auto known = m_heights.find(textWidth); known != m_heights.end()) return known->second;
    m_measure->setTextWidth(textWidth);
    const int height = int(std::ceil(m_measure->size().height()));
    m_heights[textWidth] = height;
    return height;
}

QSize PermissionDetailText::sizeHint() const
{
    m_measure->setTextWidth(-1);
    const int natural = int(std::ceil(m_measure->idealWidth())) + detailTrailingPadding;
    return {natural, heightForWidth(width() > 0 ? width() : natural)};
}

QSize PermissionDetailText::minimumSizeHint() const { return {20, heightForWidth(std::max(width(), 20))}; }

// --- Feedback field --------------------------------------------------------

namespace {

// The plan notes' field on its own surface: the card surface under a
// darker (dark scheme) or lighter (light scheme) veil, in a rounded
// rectangle of radius 6 with a hairline inside its edge.
class FeedbackFieldSurface final : public QWidget {
public:
    FeedbackFieldSurface(QWidget *field, bool dark) : m_dark(dark)
    {
        setObjectName(QStringLiteral("planFeedbackSurface"));
        auto *box = new QVBoxLayout(this);
        box->setContentsMargins(8, 6, 8, 6);
        box->addWidget(field);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect());
        QPainterPath shape;
        shape.addRoundedRect(box, 6, 6);
        painter.fillPath(shape, cardSurfaceColor(m_dark));
        painter.fillPath(shape, m_dark ? QColor(0, 0, 0, int(std::lround(0.28 * 255))) : QColor(255, 255, 255, int(std::lround(0.75 * 255))));
        painter.setPen(QPen(cardPrimary(m_dark, 0.1), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 5.5, 5.5);
    }

private:
    bool m_dark;
};

} // namespace

// --- Plan prose ------------------------------------------------------------

PlanProseView::PlanProseView(const std::string &markdown, double size, bool dark, QWidget *parent) : QWidget(parent), m_dark(dark)
{
    const std::string key = std::to_string(size) + (dark ? "|d|" : "|l|") + markdown;
    CachedPlan &cache = planCache();
    if (cache.key != key || !cache.document) {
        // The plan is set as the transcript sets its prose: its hard-wrapped
        // paragraphs joined again, then the same markdown chunks and runs.
        const std::string text = AssistantMarkdown::unwrapHardWraps(markdown);
        const std::vector<std::string_view> lines = AssistantMarkdown::lines(text);
        AttrString prose = proseRunAttributedString(AssistantMarkdown::chunks(lines), size, size * 0.32, std::nullopt, dark);
        auto layout = std::make_shared<RichTextLayout>(std::move(prose), 300, dark);
        QFont font = this->font();
        font = withTextSize(font, size);
        layout->setDefaultFont(font);
        ++parseCount();
        cache = {key, layout, {}, nullptr, -1};
    }
    m_document = cache.document;
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int PlanProseView::parses() { return parseCount(); }

int PlanProseView::heightForWidth(int width) const
{
    const int textWidth = std::max(width - 20, 10);
    std::map<int, int> &heights = planCache().document == m_document ? planCache().heights : m_heights;
    if (auto known = heights.find(textWidth); known != heights.end()) return known->second;
    if (int(m_document->width()) != textWidth && !heights.empty()) {
        // A plan far taller than any card scrolls whatever its exact height:
        // a width it was not laid out at is estimated from one it was, so
        // that measuring never lays out thousands of lines again.
        const auto &[laidWidth, laidHeight] = *heights.rbegin();
        if (laidHeight > 4000) return int(std::ceil(double(laidHeight) * laidWidth / textWidth));
    }
    if (int(m_document->width()) != textWidth) m_document->setWidth(textWidth);
    const int height = int(std::ceil(m_document->height()));
    heights[textWidth] = height;
    return height;
}

QSize PlanProseView::sizeHint() const { return {300, heightForWidth(std::max(width(), 300))}; }

QString PlanProseView::plainText() const { return m_document->text().text(); }

void PlanProseView::setBands(QWidget *frame, int header, int footer)
{
    if (frame == m_bandFrame && header == m_header && footer == m_footer) return;
    updateBands();
    m_bandFrame = frame;
    m_header = std::max(header, 0);
    m_footer = std::max(footer, 0);
    updateBands();
}

std::array<QRect, 2> PlanProseView::bandRects(bool whole) const
{
    if (!m_bandFrame || !m_bandFrame->isAncestorOf(this)) return {};
    const QPoint origin = mapFrom(m_bandFrame, QPoint(0, 0));
    const int frameHeight = m_bandFrame->height();
    const QRect header(0, origin.y(), width(), m_header);
    const QRect footer(0, origin.y() + frameHeight - m_footer, width(), m_footer);
    const auto shown = [&](const QRect &band, int height) { return height <= 0 ? QRect() : whole ? band : band.intersected(rect()); };
    return {shown(header, m_header), shown(footer, m_footer)};
}

void PlanProseView::updateBands()
{
    for (const QRect &band : bandRects(false))
        if (!band.isEmpty()) update(band);
}

void PlanProseView::paintProse(QPainter &painter, const QRectF &clip)
{
    // Drawn at its own width, laid out again only when that width changed.
    const int textWidth = std::max(width() - 20, 10);
    if (int(m_document->width()) != textWidth) {
        m_document->setWidth(textWidth);
        std::map<int, int> &heights = planCache().document == m_document ? planCache().heights : m_heights;
        heights[textWidth] = int(std::ceil(m_document->height()));
    }
    // The plan's bullets, quote bars and code plates, found once per width
    // and drawn under the text as the transcript draws them.
    const bool shared = planCache().document == m_document;
    std::shared_ptr<const TextDecorations> &decorations = shared ? planCache().decorations : m_decorations;
    int &decorationsWidth = shared ? planCache().decorationsWidth : m_decorationsWidth;
    if (!decorations || decorationsWidth != textWidth) {
        decorations = std::make_shared<const TextDecorations>(findTextDecorations(*m_document));
        decorationsWidth = textWidth;
    }
    const QPointF origin(9, 0);
    if (!decorations->empty()) paintTextDecorations(painter, *decorations, origin, m_dark, clip);
    m_document->draw(painter, origin, clip);
}

void PlanProseView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const std::array<QRect, 2> bands = bandRects(false), wholeBands = bandRects(true);
    QRegion sharp = event->region();
    for (const QRect &band : bands) sharp -= band;
    if (!sharp.isEmpty()) {
        painter.save();
        painter.setClipRegion(sharp);
        paintProse(painter, QRectF(sharp.boundingRect()));
        painter.restore();
    }
    // The text under the header's and the footer's bands is blurred, so
    // what scrolls under a band reads as behind it. Only those rows, and
    // the few beyond them the blur reads, are drawn off screen: the cost
    // stays that of two thin strips, however tall the plan and its view.
    const double scale = devicePixelRatioF();
    for (int index = 0; index < 2; ++index) {
        const QRect band = bands[size_t(index)].intersected(event->rect());
        if (band.isEmpty()) continue;
        // The blur is framed to the whole band, also where the band reaches
        // past this view's ends or only part of it is drawn again, so its
        // ramp stays where the band is.
        const QRect whole = wholeBands[size_t(index)];
        FadingBlur blur;
        blur.maxRadius = 1;
        blur.ramp = FadingBlur::Ramp::fraction(0.2);
        blur.flipped = index == 1;
        const int context = int(std::ceil(blur.reach()));
        const QRect drawn = bands[size_t(index)].adjusted(0, -context, 0, context).intersected(rect());
        QImage rows(QSize(int(std::ceil(drawn.width() * scale)), int(std::ceil(drawn.height() * scale))), QImage::Format_ARGB32_Premultiplied);
        rows.setDevicePixelRatio(scale);
        rows.fill(Qt::transparent);
        {
            QPainter offscreen(&rows);
            offscreen.translate(-drawn.topLeft());
            paintProse(offscreen, QRectF(drawn));
        }
        blur.draw(rows, whole.top() - drawn.top(), whole.height());
        const QRectF source(0, (band.top() - drawn.top()) * scale, rows.width(), band.height() * scale);
        painter.drawImage(QRectF(0, band.top(), drawn.width(), band.height()), rows, source);
    }
}

// --- Plan body -------------------------------------------------------------

// The expanded plan: the scrolling text, with the header and the footer
// laid over its top and bottom on translucent bands. The text keeps clear
// of them at rest (its margins are their heights and a small gap) and
// fades out under them as it scrolls.
class PlanBodyStack final : public QWidget {
public:
    PlanBodyStack(CappedScroll *body, QWidget *inner, PlanProseView *text, QWidget *header, QWidget *footer, bool dark)
        : m_body(body), m_inner(inner), m_text(text), m_header(header), m_footer(footer), m_fade(new PlanFade(dark, this))
    {
        setObjectName(QStringLiteral("planBodyStack"));
        m_body->setParent(this);
        // The text scrolls under bands that stay put: each step draws the
        // rows under them blurred anew.
        connect(m_body->verticalScrollBar(), &QScrollBar::valueChanged, m_text, [text = m_text] { text->updateBands(); });
        m_header->setParent(this);
        m_footer->setParent(this);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        m_body->show();
        m_header->show();
        m_footer->show();
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        fitMargins(width);
        return m_body->heightForWidth(width);
    }
    QSize sizeHint() const override { return {300, heightForWidth(width() > 0 ? width() : 300)}; }
    QSize minimumSizeHint() const override { return {120, std::min(sizeHint().height(), 60)}; }
    QWidget *fade() const { return m_fade; }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        fitMargins(width());
        const int header = edgeHeight(m_header, width());
        const int footer = edgeHeight(m_footer, width());
        m_body->setGeometry(rect());
        // The text and its scroll bar stay inside the card's rounded shape;
        // the fade above draws that shape's edge smooth.
        m_body->setMask(QRegion(cardShape(QRectF(rect())).toFillPolygon().toPolygon()));
        m_fade->header = header;
        m_fade->footer = footer;
        m_text->setBands(m_body->viewport(), header, footer);
        m_fade->setGeometry(rect());
        m_header->setGeometry(0, 0, width(), header);
        m_footer->setGeometry(0, height() - footer, width(), footer);
        m_fade->raise();
        m_header->raise();
        m_footer->raise();
        m_fade->update();
    }
    void wheelEvent(QWheelEvent *event) override
    {
        // The bands take no hits: a wheel over the header's or the footer's
        // empty parts scrolls the plan beneath them.
        QCoreApplication::sendEvent(m_body->verticalScrollBar(), event);
    }
    bool event(QEvent *event) override
    {
        // The header or the footer changed its size (a feedback box grew).
        if (event->type() == QEvent::LayoutRequest) {
            updateGeometry();
            resizeEvent(nullptr);
        }
        return QWidget::event(event);
    }

private:
    // What the fade paints over the text: the card's surface, solid at the
    // card's edges and gone where the text is fully shown, with the bands
    // behind the header and footer thinning toward the text.
    class PlanFade final : public QWidget {
    public:
        PlanFade(bool dark, QWidget *parent) : QWidget(parent), m_dark(dark)
        {
            setObjectName(QStringLiteral("planFade"));
            setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        int header = 0;
        int footer = 0;

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            const QColor surface = cardSurfaceColor(m_dark);
            const auto ink = [&](double alpha) {
                QColor colour = surface;
                colour.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
                return colour;
            };
            // Everything lies inside the card's rounded shape.
            const QPainterPath shape = cardShape(QRectF(rect()));
            const auto fill = [&](const QRectF &area, const QBrush &brush) {
                QPainterPath piece;
                piece.addRect(area);
                painter.fillPath(shape.intersected(piece), brush);
            };
            const double h = height();
            const double edgeFade = std::max(planEdgeFade, double(std::min(header, footer)));
            if (header > 0) {
                QLinearGradient top(0, 0, 0, header);
                top.setColorAt(0, ink(1));
                top.setColorAt(1, ink(0));
                fill(QRectF(0, 0, width(), header), top);
                QLinearGradient band(0, 0, 0, header);
                band.setColorAt(0, ink(0.62));
                band.setColorAt(0.8, ink(0.62));
                band.setColorAt(1, ink(0));
                fill(QRectF(0, 0, width(), header), band);
            }
            // Below the footer's top the text is gone; it fades out over
            // the edge fade above that.
            const double hidden = std::max(footer - edgeFade, 0.0);
            const double fadeTop = h - hidden - edgeFade;
            QLinearGradient bottom(0, fadeTop, 0, h - hidden);
            bottom.setColorAt(0, ink(0));
            bottom.setColorAt(1, ink(1));
            fill(QRectF(0, fadeTop, width(), edgeFade), bottom);
            fill(QRectF(0, h - hidden, width(), hidden), ink(1));
            if (footer > 0) {
                QLinearGradient band(0, h, 0, h - footer);
                band.setColorAt(0, ink(0.62));
                band.setColorAt(0.8, ink(0.62));
                band.setColorAt(1, ink(0));
                fill(QRectF(0, h - footer, width(), footer), band);
            }
            // The card's outline lies over the bands, while the window is key.
            if (cardWindowIsKey(this)) {
                painter.setPen(QPen(cardPrimary(m_dark, 0.1), 1));
                painter.setBrush(Qt::NoBrush);
                painter.drawPath(cardShape(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)));
            }
        }
        void changeEvent(QEvent *event) override
        {
            if (event->type() == QEvent::ActivationChange) update();
            QWidget::changeEvent(event);
        }

    private:
        bool m_dark;
    };

    static int edgeHeight(QWidget *edge, int width)
    {
        return edge->hasHeightForWidth() ? edge->heightForWidth(width) : edge->sizeHint().height();
    }
    // The text's margins: the header's height and the gap above it, the gap
    // and the footer's height below it.
    void fitMargins(int width) const
    {
        const QMargins wanted(0, edgeHeight(m_header, width) + int(bandContentGap), 0, int(bandContentGap) + edgeHeight(m_footer, width));
        if (m_inner->layout()->contentsMargins() != wanted) m_inner->layout()->setContentsMargins(wanted);
    }

    static constexpr double planEdgeFade = 14;
    static constexpr double bandContentGap = 4;
    CappedScroll *m_body;
    QWidget *m_inner;
    PlanProseView *m_text;
    QWidget *m_header;
    QWidget *m_footer;
    PlanFade *m_fade;
};

// --- Card ------------------------------------------------------------------

PermissionCard::PermissionCard(AssistantPermissionRequest request, std::weak_ptr<AssistantState> state, double maxHeight,
                               std::function<void()> openPlan, double bodySize, bool dark, QWidget *parent)
    : CardFrame(request.isPlanApproval, dark, parent)
    , m_request(std::move(request))
    , m_state(std::move(state))
    , m_maxHeight(maxHeight)
    , m_openPlan(std::move(openPlan))
    , m_bodySize(bodySize)
    , m_dark(dark)
{
    setObjectName(QStringLiteral("permissionCard"));
    if (m_request.isPlanApproval) buildPlan();
    else buildTool();
}

PermissionCard::~PermissionCard() = default;

void PermissionCard::answer(PermissionVerdict verdict)
{
    if (auto state = m_state.lock()) state->answerPermissionVerdict(m_request.id, verdict);
}

void PermissionCard::decide(const PlanDecision &decision)
{
    if (auto state = m_state.lock()) state->answerPermission(m_request.id, decision);
}

std::string PermissionCard::shownDetail() const
{
    // A file tool's detail is the path the agent gave: it shows where it
    // really lies (outside the workspace marked, and never as "../.."),
    // marked again where what is written there runs.
    if (!isFileTool(m_request.toolName) || !m_request.detail) return collapsedBlankLines(m_request.detail.value_or(std::string()));
    std::string root;
    if (const std::shared_ptr<AssistantState> state = m_state.lock())
        if (const std::shared_ptr<WorkspaceContext> workspace = state->links().workspace.lock()) root = workspace->rootFolder().value_or(std::string());
    return cardFileLabel(*m_request.detail, root);
}

void PermissionCard::buildTool()
{
    setChrome({10, true, 9});
    const double titleSize = cardTextSize(m_bodySize);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    m_title = new CardTitleView(QStringLiteral("hand.raised.circle"), cardGlyphTint(m_dark), 1.5, content);
    m_title->setTextSize(titleSize);
    m_title->setDark(m_dark);
    m_title->setText(toolTitle(m_request));
    column->addWidget(m_title);
    // An edit of a file whose unsaved edits the editor holds: the choice it
    // leads to, and that neither side is lost.
    if (const std::shared_ptr<AssistantState> state = m_state.lock(); state && m_request.editedFile)
        if (const std::shared_ptr<WorkspaceContext> workspace = state->links().workspace.lock();
            workspace && workspace->holdsUnsavedEdits(*m_request.editedFile)) {
            const std::string name = std::filesystem::path(*m_request.editedFile).filename().string();
            m_unsavedNote = new QLabel(qt("\u201C" + visibleEscapes(name) +
                                          "\u201D has unsaved changes in the editor. After this edit, Save asks whether to keep "
                                          "yours or the agent\u2019s, and Undo brings back the text you discard."));
            m_unsavedNote->setObjectName(QStringLiteral("permissionUnsavedNote"));
            m_unsavedNote->setTextFormat(Qt::PlainText);
            m_unsavedNote->setWordWrap(true);
            QPalette palette = m_unsavedNote->palette();
            palette.setColor(QPalette::WindowText, EditorPalette::secondaryLabelColor(m_dark));
            m_unsavedNote->setPalette(palette);
            column->addWidget(m_unsavedNote);
        }

    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono = withTextSize(mono, 11);
    QWidget *body = nullptr;
    double lineWidth = std::numeric_limits<double>::infinity();
    if (m_request.detail) {
        const QString shown = qt(visibleEscapes(shownDetail()));
        m_detailLabel = new PermissionDetailText(shown, mono, EditorPalette::secondaryLabelColor(m_dark));
        m_detail = new CappedScroll(m_detailLabel, permissionDetailReserve);
        body = m_detail;
        // Beside the buttons only where the whole line fits as drawn: the
        // text's own padding, the scroll's frame and its bar count too, or
        // near that width the line would wrap inside the cap and hide.
        lineWidth = singleLineWidth(shown, mono);
        if (std::isfinite(lineWidth))
            lineWidth = std::max(lineWidth, double(m_detailLabel->sizeHint().width())) + 2 * m_detail->frameWidth()
                + m_detail->verticalScrollBar()->sizeHint().width();
    } else {
        body = new QWidget;
        body->setFixedHeight(0);
    }

    m_buttonRow = new QWidget;
    auto *buttons = new QHBoxLayout(m_buttonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(6);
    addCardSpacer(buttons, 16);
    m_deny = new QPushButton(QStringLiteral("Deny"));
    m_deny->setObjectName(QStringLiteral("permissionDeny"));
    m_deny->setAutoDefault(false);
    buttons->addWidget(m_deny);
    if (m_request.hasAlwaysOption) {
        m_always = new QPushButton(QStringLiteral("Always Allow"));
        m_always->setObjectName(QStringLiteral("permissionAlways"));
        m_always->setAutoDefault(false);
        m_always->setToolTip(QStringLiteral("Allow and don't ask again for this"));
        buttons->addWidget(m_always);
    }
    m_allow = new CardProminentButton(QStringLiteral("Allow"), m_dark);
    m_allow->setObjectName(QStringLiteral("permissionAllow"));
    buttons->addWidget(m_allow);
    connect(m_deny, &QPushButton::clicked, this, [this] { answer(PermissionVerdict::Deny); });
    if (m_always) connect(m_always, &QPushButton::clicked, this, [this] { answer(PermissionVerdict::AllowAlways); });
    connect(m_allow, &QPushButton::clicked, this, [this] { answer(PermissionVerdict::Allow); });
    // Return is Allow anywhere in the card but on the other buttons: a
    // button that shows the keyboard's ring answers as it says.
    takeReturnWhileFocused(*m_deny);
    if (m_always) takeReturnWhileFocused(*m_always);
    cardKey(this, QKeySequence(Qt::Key_Return), [this] { answer(PermissionVerdict::Allow); });
    cardKey(this, QKeySequence(Qt::Key_Enter), [this] { answer(PermissionVerdict::Allow); });

    auto *inlineAction = new QWidget;
    auto *layout = new CardInlineActionLayout(lineWidth, 12, 8, inlineAction);
    layout->addWidget(body);
    layout->addWidget(m_buttonRow);
    column->addWidget(inlineAction);
    setContent(content);
    // A click on the card's empty parts gives it the keyboard, where Return
    // allows; Tab stops only at its buttons.
    setFocusPolicy(Qt::ClickFocus);
    updateCaps();
}

void PermissionCard::takeKeyboard()
{
    QWidget *target = m_request.isPlanApproval ? (m_feedback ? static_cast<QWidget *>(m_feedback) : static_cast<QWidget *>(m_revise))
                                               : static_cast<QWidget *>(m_allow);
    if (target) target->setFocus(Qt::OtherFocusReason);
}

double PermissionCard::detailCap() const
{
    const double header = (m_title ? m_title->height() : 0) + (m_unsavedNote ? m_unsavedNote->height() + 6 : 0);
    const double footer = m_buttonRow ? m_buttonRow->height() : 0;
    return permissionDetailCap(m_maxHeight, header, footer);
}

void PermissionCard::setMaxHeight(double maxHeight)
{
    if (storeIfChanged(m_maxHeight, maxHeight)) updateCaps();
}

void PermissionCard::updateCaps()
{
    if (m_detail) m_detail->setMaxHeight(detailCap());
    // The header and footer lie over the plan, inside its cap.
    if (m_planBody) m_planBody->setMaxHeight(std::min(m_maxHeight, 340.0));
    if (m_planStack) m_planStack->updateGeometry();
    updateGeometry();
}

void PermissionCard::resizeEvent(QResizeEvent *event)
{
    CardFrame::resizeEvent(event);
    placePlanHeader();
    // The measured title and button row replace the first frame's reserve.
    if (m_detail) {
        const double cap = detailCap();
        if (cap != m_detail->maxHeight()) QTimer::singleShot(0, this, [this] { updateCaps(); });
    }
}

// --- Plan variant ----------------------------------------------------------

// The plan header takes the first of its three forms that fits the card:
// "Show in Tab" as text with the inline actions, as its symbol with them,
// then as its symbol without them, so a narrowing card first turns the
// button into its symbol, then drops the folded card's actions, and only
// then cuts the title short.
void PermissionCard::placePlanHeader()
{
    if (!m_planHeader || !m_showInTab) return;
    auto *row = static_cast<QHBoxLayout *>(m_planHeader->layout());
    const QMargins margins = row->contentsMargins();
    const int spacing = row->spacing();
    const int available = width() - margins.left() - margins.right();
    const int fixed = m_title->sizeHint().width() + spacing + m_planButtons->sizeHint().width();
    const QFontMetrics metrics(m_showInTab->font());
    const int textWidth = metrics.horizontalAdvance(QStringLiteral("Show in Tab")) + 8;
    const int symbolWidth = int(std::ceil(cardTextSize(m_bodySize))) + 8;
    const int actions = m_planInlineActions ? m_planInlineActions->sizeHint().width() + spacing : 0;
    int variant = 3;
    if (fixed + spacing + textWidth + actions <= available) variant = 1;
    else if (fixed + spacing + symbolWidth + (m_planInlineActions ? 3 : 0) + actions <= available) variant = 2;
    const bool symbol = variant != 1;
    if (symbol != m_showInTabSymbol || m_showInTab->text().isEmpty() == !symbol) {
        m_showInTabSymbol = symbol;
        if (symbol) {
            const double size = cardTextSize(m_bodySize);
            const qreal ratio = devicePixelRatioF();
            const QPixmap pixmap = symbolImage("arrow.up.right.square", QSizeF(std::ceil(size), std::ceil(size)), QRectF(0, 0, size, size),
                                               1.8, EditorPalette::resolvedAccentColor(m_dark), ratio);
            m_showInTab->setText(QString());
            m_showInTab->setIcon(QIcon(pixmap));
            m_showInTab->setIconSize(QSize(int(std::ceil(size)), int(std::ceil(size))));
        } else {
            m_showInTab->setIcon(QIcon());
            m_showInTab->setText(QStringLiteral("Show in Tab"));
        }
    }
    m_showInTab->setContentsMargins(0, 0, variant == 2 && m_planInlineActions ? 3 : 0, 0);
    if (m_planInlineActions) m_planInlineActions->setVisible(variant != 3);
}

void PermissionCard::followProgress()
{
    if (!m_request.isPlanApproval) return;
    // Looked at once the writer is done: a card that wrote the change has
    // built itself for it by then.
    QTimer::singleShot(0, this, [this] {
        const PlanCardProgress shown = progress();
        if (shown.folded != m_shownFolded || shown.revising != m_shownRevising) buildPlan();
    });
}

PlanCardProgress PermissionCard::progress() const
{
    if (auto state = m_state.lock()) return state->planCardProgress(m_request.id);
    PlanCardProgress fresh;
    fresh.requestID = m_request.id;
    return fresh;
}

void PermissionCard::writeProgress(const PlanCardProgress &progress)
{
    if (auto state = m_state.lock()) state->setPlanProgress(progress);
}

std::vector<AssistantPermissionMode> PermissionCard::offeredModes() const
{
    auto state = m_state.lock();
    if (!state) return {};
    const AssistantModel model = state->currentModel();
    std::vector<AssistantPermissionMode> modes = offeredPermissionModes(state->providerKind(), &model);
    std::erase(modes, AssistantPermissionMode::Plan);
    return modes;
}

std::vector<std::string> PermissionCard::planFolders() const
{
    std::vector<std::string> folders{agentPlansFolder()};
    if (auto state = m_state.lock())
        if (auto workspace = state->links().workspace.lock())
            if (auto root = workspace->rootFolder()) folders.push_back(*root);
    return folders;
}

void PermissionCard::acceptIn(AssistantPermissionMode mode)
{
    auto state = m_state.lock();
    if (!state) return;
    const std::optional<std::string> edited = editedPlanText(m_request.planFilePath, m_request.detail, planFolders());
    const std::string id = m_request.id;
    std::weak_ptr<AssistantState> weak = m_state;
    if (mode != AssistantPermissionMode::BypassPermissions || state->prePlanMode() == AssistantPermissionMode::BypassPermissions) {
        state->answerPermission(id, PlanDecision::accept(mode, edited));
        return;
    }
    if (m_bypassAlert) return;
    // Running unchecked is asked for first.
    QPointer<PermissionCard> self(this);
    m_bypassAlert = openBypassAlert(
        window(),
        [weak, id, edited] {
            if (auto chat = weak.lock()) chat->answerPermission(id, PlanDecision::accept(AssistantPermissionMode::BypassPermissions, edited));
        },
        [self] {
            if (self) self->m_bypassAlert = nullptr;
        });
}

QWidget *PermissionCard::planActions(bool onBand, bool inHeader)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    if (!inHeader) layout->addStretch(1);
    m_revise = new QPushButton(QStringLiteral("Revise\u2026"));
    m_revise->setObjectName(QStringLiteral("planRevise"));
    m_revise->setAutoDefault(false);
    m_revise->setToolTip(QStringLiteral("Keep planning \u2014 say what should change"));
    // On the band each control lies on a card surface of its own.
    const auto place = [&](QWidget *control) { layout->addWidget(onBand ? new CardSurfaceBacking(control, m_dark) : control); };
    place(m_revise);
    m_accept = new AcceptMenuButton;
    m_accept->setObjectName(QStringLiteral("planAccept"));
    m_accept->setText(QStringLiteral("Accept"));
    m_accept->setPopupMode(QToolButton::MenuButtonPopup);
    AssistantPermissionMode exitMode = AssistantPermissionMode::AcceptEdits;
    if (auto state = m_state.lock()) exitMode = state->planApprovalMode();
    m_accept->setToolTip(QStringLiteral("Approve, and continue in ") + modeName(exitMode));
    auto *menu = new QMenu(m_accept);
    for (AssistantPermissionMode mode : offeredModes()) {
        // Each row carries its mode's name and symbol.
        QAction *action = menu->addAction(
            symbolIcon(symbolName(mode), menu->palette(), QSizeF(16, 16), QRectF(0, 0, 16, 16), 1.6, m_accept->devicePixelRatioF()),
            modeName(mode));
        if (mode == AssistantPermissionMode::Manual) action->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return));
        connect(action, &QAction::triggered, this, [this, mode] { acceptIn(mode); });
    }
    m_accept->setMenu(menu);
    place(m_accept);
    connect(m_revise, &QPushButton::clicked, this, [this] {
        PlanCardProgress next = progress();
        next.revising = true;
        writeProgress(next);
        buildPlan();
        if (m_feedback) m_feedback->setFocus();
    });
    connect(m_accept, &QToolButton::clicked, this, [this] {
        if (auto state = m_state.lock()) acceptIn(state->planApprovalMode());
    });
    if (onBand) {
        for (QWidget *control : {static_cast<QWidget *>(m_revise), static_cast<QWidget *>(m_accept)}) control->setAutoFillBackground(false);
    }
    return row;
}

void PermissionCard::buildPlan()
{
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    const PlanCardProgress shown = progress();
    const bool folded = shown.folded;
    const bool revising = shown.revising;
    m_shownFolded = folded;
    m_shownRevising = revising;
    const double titleSize = cardTextSize(m_bodySize);
    m_revise = nullptr;
    m_accept = nullptr;
    m_back = nullptr;
    m_sendRevision = nullptr;
    m_feedback = nullptr;
    m_showInTab = nullptr;
    m_planInlineActions = nullptr;
    m_planBody = nullptr;
    m_planInner = nullptr;
    m_planStack = nullptr;
    m_planText = nullptr;
    m_planFooter = nullptr;
    setChrome({19, true, 0});

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("planCard"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header: title, "Show in Tab", inline actions when folded, fold and
    // reject.
    m_planHeader = new QWidget;
    auto *header = new QHBoxLayout(m_planHeader);
    header->setContentsMargins(9, folded ? 7 : 9, 9, folded ? 7 : 9);
    header->setSpacing(8);
    m_title = new CardTitleView(QStringLiteral("list.bullet.circle"), cardGlyphTint(m_dark), 1.5);
    m_title->setTextSize(titleSize);
    m_title->setLineLimit(1);
    m_title->setDark(m_dark);
    m_title->setText(QStringLiteral("Approve this plan?"));
    const auto toggleFold = [this] {
        PlanCardProgress next = progress();
        next.folded = !next.folded;
        writeProgress(next);
        buildPlan();
    };
    m_title->onClick = toggleFold;
    // Everything in the row centres on the title's one line; the title
    // keeps the row's full height to click.
    m_title->setCentredInHeight(true);
    header->addWidget(m_title, 1);
    if (m_openPlan) {
        m_showInTab = new QPushButton(QStringLiteral("Show in Tab"));
        m_showInTab->setObjectName(QStringLiteral("showInTab"));
        m_showInTab->setFlat(true);
        m_showInTab->setAutoDefault(false);
        // The card's arrow shows over the link too, as over the whole card.
        QFont linkFont = m_showInTab->font();
        linkFont = withTextSize(linkFont, titleSize - 1);
        m_showInTab->setFont(linkFont);
        QPalette linkInk = m_showInTab->palette();
        linkInk.setColor(QPalette::ButtonText, EditorPalette::resolvedAccentColor(m_dark));
        m_showInTab->setPalette(linkInk);
        m_showInTab->setToolTip(QStringLiteral("Show the plan file as a tab \u2014 edit it there and the edits are what gets approved"));
        connect(m_showInTab, &QPushButton::clicked, this, [this] {
            if (m_openPlan) m_openPlan();
            PlanCardProgress next = progress();
            next.folded = true;
            writeProgress(next);
            buildPlan();
        });
        header->addWidget(m_showInTab);
    }
    m_planInlineActions = folded && !revising ? planActions(false, true) : nullptr;
    if (m_planInlineActions) header->addWidget(m_planInlineActions);
    m_planButtons = new CardChromeButtons(folded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"),
                                          folded ? QStringLiteral("Show the plan") : QStringLiteral("Fold \u2014 read the transcript, then decide"),
                                          toggleFold, QStringLiteral("Reject \u2014 stop and wait"),
                                          [this] { decide(PlanDecision::reject()); }, !folded, folded ? 7 : 9, m_dark);
    header->addWidget(m_planButtons, 0, Qt::AlignVCenter);
    header->setContentsMargins(9, folded ? 7 : 9, 9 + std::min(m_planButtons->trailingShift(), 0), folded ? 7 : 9);
    column->addWidget(m_planHeader);
    m_showInTabSymbol = false;
    placePlanHeader();

    if (!folded) {
        m_planText = new PlanProseView(m_request.detail.value_or(std::string()), m_bodySize + 1, m_dark);
        m_planInner = new QWidget;
        auto *margins = new QVBoxLayout(m_planInner);
        margins->setContentsMargins(0, 0, 0, 0);
        margins->setSpacing(0);
        margins->addWidget(m_planText);
        m_planBody = new CappedScroll(m_planInner, 340);
        m_planBody->setObjectName(QStringLiteral("planBody"));
        column->addWidget(m_planBody);
        // The saved offset comes back once, when the text has a height;
        // offsets are saved only after that, when scrolling rests.
        m_restoredScroll = false;
        auto *rest = new QTimer(m_planBody);
        rest->setSingleShot(true);
        rest->setInterval(150);
        connect(rest, &QTimer::timeout, this, [this] {
            if (!m_restoredScroll || !m_planBody) return;
            PlanCardProgress next = progress();
            next.scrollY = m_planBody->verticalScrollBar()->value();
            writeProgress(next);
        });
        connect(m_planBody->verticalScrollBar(), &QScrollBar::valueChanged, rest, qOverload<>(&QTimer::start));
        connect(m_planBody->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
            if (m_restoredScroll || !m_planBody) return;
            if (m_planText && m_planText->height() <= 0) return;
            const double saved = progress().scrollY;
            if (saved > 0 && maximum <= 0) return;
            m_restoredScroll = true;
            if (saved > 0) m_planBody->verticalScrollBar()->setValue(int(std::lround(saved)));
        });
    }

    if (revising) {
        m_planFooter = new QWidget;
        auto *box = new QVBoxLayout(m_planFooter);
        box->setContentsMargins(9, 9, 9, 9);
        box->setSpacing(8);
        // Return sends the notes, as "Revise" does; Shift+Return breaks the
        // line.
        m_feedback = new CardTextField(2);
        m_feedback->setObjectName(QStringLiteral("planFeedback"));
        m_feedback->setPlaceholderText(QStringLiteral("What should change?"));
        QFont font = m_feedback->font();
        font = withTextSize(font, titleSize);
        m_feedback->setFont(font);
        m_feedback->setPlainText(qt(shown.feedback));
        QPalette clear = m_feedback->palette();
        clear.setColor(QPalette::Base, Qt::transparent);
        m_feedback->setPalette(clear);
        m_feedback->viewport()->setAutoFillBackground(false);
        m_feedback->submit = [this] { decide(PlanDecision::revise(progress().feedback)); };
        connect(m_feedback, &QPlainTextEdit::textChanged, this, [this] {
            PlanCardProgress next = progress();
            next.feedback = m_feedback->toPlainText().toStdString();
            writeProgress(next);
        });
        box->addWidget(new FeedbackFieldSurface(m_feedback, m_dark));
        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(6);
        addCardSpacer(buttons, 12);
        m_back = new QPushButton(QStringLiteral("Back"));
        m_back->setAutoDefault(false);
        m_sendRevision = new CardProminentButton(QStringLiteral("Revise"), m_dark);
        m_sendRevision->setObjectName(QStringLiteral("planSendRevision"));
        m_sendRevision->setToolTip(QStringLiteral("Keep planning, with these notes"));
        // On the band each button lies on a card surface of its own.
        for (QPushButton *button : {m_back, m_sendRevision})
            buttons->addWidget(folded ? static_cast<QWidget *>(button) : new CardSurfaceBacking(button, m_dark));
        box->addLayout(buttons);
        connect(m_back, &QPushButton::clicked, this, [this] {
            PlanCardProgress next = progress();
            next.revising = false;
            writeProgress(next);
            buildPlan();
            // The keyboard goes back to the button that opened the notes.
            takeKeyboard();
        });
        connect(m_sendRevision, &QPushButton::clicked, this, [this] { decide(PlanDecision::revise(progress().feedback)); });
        column->addWidget(m_planFooter);
    } else if (!folded) {
        m_planFooter = new QWidget;
        auto *footer = new QHBoxLayout(m_planFooter);
        footer->setContentsMargins(9, 9, 9, 9);
        footer->setSpacing(6);
        addCardSpacer(footer, 12);
        footer->addWidget(planActions(true, false), 1);
        column->addWidget(m_planFooter);
    }
    if (!folded && m_planBody && m_planFooter) {
        // Expanded: the header and the footer lie over the scrolling plan.
        column->removeWidget(m_planHeader);
        column->removeWidget(m_planBody);
        column->removeWidget(m_planFooter);
        m_planStack = new PlanBodyStack(m_planBody, m_planInner, m_planText, m_planHeader, m_planFooter, m_dark);
        column->addWidget(m_planStack);
    }

    // Keys, by state, only while the keyboard is inside the card.
    if (revising) {
        cardKey(content, QKeySequence(Qt::Key_Escape), [this] { if (m_back) m_back->click(); });
        cardKey(content, QKeySequence(Qt::CTRL | Qt::Key_Return), [this] { if (m_sendRevision) m_sendRevision->click(); });
    } else if (m_revise) {
        cardKey(content, QKeySequence(Qt::Key_Escape), [this] { if (m_revise) m_revise->click(); });
        cardKey(content, QKeySequence(Qt::CTRL | Qt::Key_Return), [this] {
            if (auto state = m_state.lock()) acceptIn(state->planApprovalMode());
        });
        cardKey(content, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return), [this] { acceptIn(AssistantPermissionMode::Manual); });
    }
    setContent(content);
    // The card's keys work from a click on its empty parts; Tab stops only
    // at its controls.
    content->setFocusPolicy(Qt::ClickFocus);
    if (hadFocus) content->setFocus();
    updateCaps();
}

} // namespace tamb
