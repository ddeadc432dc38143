/*
 * Builds the pieces cards are put together from: a message with its action, a capped scroll,
 * titles, a step pill, a text field, and the header, update and minimized rows. Heights follow
 * widths throughout: a view lays its text out at the width it is given and reports the height, and
 * CappedScroll and CardInlineActionLayout turn such heights into geometry with the rules of
 * CardLayouts. Whoever changes a text, font or lead must therefore call for a new layout as well
 * as a repaint. User actions go out through the callbacks handed in, and some of these may rebuild
 * the card that called them.
 */
#include "assistant/ui/cards/CardViews.h"
#include "foundation/ChangedField.h"
#include "foundation/view/PasteGuard.h"
#include "foundation/view/PlainText.h"
#include "look/glyphs/FileGlyphs.h"

#include <QtCore/QEvent>
#include <QtCore/QPropertyAnimation>
#include <QtCore/QTimer>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QFontMetricsF>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>
#include <limits>

#include "assistant/ui/cards/CardChrome.h"
#include "assistant/ui/cards/CardLayouts.h"
#include "assistant/ui/cards/CardText.h"
#include "assistant/ui/markdown/LinkDetection.h"
#include "richtext/RichTextFonts.h"
#include "look/palette/EditorPalette.h"
#include "richtext/AttrString.h"
#include "foundation/view/SpokeSpinner.h"

namespace tamb {

namespace {

// An item whose height does not depend on its width has no useful heightForWidth, so its hint
// stands in.
int itemHeightAt(QLayoutItem *item, int width)
{
    return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
}

} // namespace

// --- Inline action ---------------------------------------------------------

CardInlineActionLayout::CardInlineActionLayout(double bodyLineWidth, double spacing, double rowSpacing, QWidget *parent)
    : ItemListLayout(parent)
    , m_bodyLineWidth(bodyLineWidth)
    , m_spacing(spacing)
    , m_rowSpacing(rowSpacing)
{
    // setGeometry places both items against the bare rect, so margins set here would be ignored
    // there.
    setContentsMargins(0, 0, 0, 0);
}

QSize CardInlineActionLayout::sizeHint() const
{
    // Item 0 is the body and item 1 the action. With any other number of items the layout reports
    // no size and places nothing.
    if (items().size() != 2) return {0, 0};
    const QSize action = items()[1]->sizeHint();
    // With no proposed width the hint is the one-line arrangement: a body of 200, a spacing of 8
    // and an action of 60 ask for 268. A body with a line break has an endless line width, so the
    // hint becomes the cap and the action gets its own row.
    const InlineActionFit fit = inlineActionFit(m_bodyLineWidth, m_spacing, m_rowSpacing, std::nullopt, action.width(),
                                                action.height(), [&](double w) { return itemHeightAt(items()[0], int(w)); });
    return {int(std::ceil(fit.width)), int(std::ceil(fit.height))};
}

QSize CardInlineActionLayout::minimumSize() const
{
    if (items().size() != 2) return {0, 0};
    // An action that can give way (a title that drops words) lets the card
    // narrow to its least; the card is never wider than the chat.
    return {items()[1]->minimumSize().width(), items()[1]->sizeHint().height()};
}

int CardInlineActionLayout::heightForWidth(int width) const
{
    if (items().size() != 2) return 0;
    const QSize action = items()[1]->sizeHint();
    // Judges by the action's full hint, while setGeometry may first narrow the action to the line.
    // The choice comes out the same, since an action as wide as the line leaves no room for a body
    // beside it. Should the two tests drift apart, the height promised here would not suit the
    // rows placed there.
    return int(std::ceil(inlineActionFit(m_bodyLineWidth, m_spacing, m_rowSpacing, double(width), action.width(), action.height(),
                                         [&](double w) { return itemHeightAt(items()[0], int(w)); })
                             .height));
}

void CardInlineActionLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    if (items().size() != 2) return;
    // The action gets its ideal size, or the whole line where that is less
    // (its title gives way then, never reaching past the card).
    QSize action = items()[1]->sizeHint();
    // The minimum is applied last and so wins: on a line narrower than the action's least width,
    // the action keeps that least width.
    action.setWidth(std::max(std::min(action.width(), rect.width()), items()[1]->minimumSize().width()));
    QLayoutItem *body = items()[0];
    if (rect.width() >= m_bodyLineWidth + m_spacing + action.width()) {
        m_sharesLine = true;
        // At a width of 300 with a spacing of 8 and an action of 60, the body gets 232. It takes
        // all the room left, not just its line width, so the action stays at the trailing edge.
        const int bodyWidth = std::max(int(rect.width() - m_spacing - action.width()), 0);
        const int bodyHeight = itemHeightAt(body, bodyWidth);
        // Both centred on the middle of the line: leading-centre and
        // trailing-centre, on whole pixels.
        const auto centred = [&](int height) { return rect.top() + int(std::floor((rect.height() - height) / 2.0)); };
        body->setGeometry(QRect(rect.left(), centred(bodyHeight), bodyWidth, bodyHeight));
        // QRect::right() is left + width − 1, so 1 is added to reach the true edge; without it the
        // action would sit a pixel short.
        items()[1]->setGeometry(QRect(rect.right() + 1 - action.width(), centred(action.height()), action.width(), action.height()));
    } else {
        m_sharesLine = false;
        body->setGeometry(QRect(rect.left(), rect.top(), rect.width(), itemHeightAt(body, rect.width())));
        // The action is placed up from the bottom and the body down from the top. The row spacing
        // is not used here: it is simply what stays between them when the rect has the height
        // heightForWidth gave.
        items()[1]->setGeometry(QRect(rect.right() + 1 - action.width(), rect.bottom() + 1 - action.height(), action.width(), action.height()));
    }
}

// --- Capped scroll ---------------------------------------------------------

CappedScroll::CappedScroll(QWidget *content, double maxHeight, QWidget *parent)
    : QScrollArea(parent)
    , m_maxHeight(maxHeight)
{
    setFrameShape(QFrame::NoFrame);
    // A scroll that paints no focus is no stop of the keyboard: a click in
    // it goes on to what it holds, or to the card.
    setFocusPolicy(Qt::NoFocus);
    // fitContent sizes the content itself, so the scroll area must not resize it as well.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setWidget(content);
    // This has to follow setWidget, which switches the content's background filling on; set
    // earlier it would be undone, and the card's surface would be hidden behind a filled block.
    content->setAutoFillBackground(false);
    // The filter lets the scroll hear the layout requests of its content and follow a change of
    // its height.
    content->installEventFilter(this);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Without this flag a parent layout would not ask heightForWidth and would go by the size hint
    // alone.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void CappedScroll::setMaxHeight(double maxHeight)
{
    if (storeIfChanged(m_maxHeight, maxHeight)) updateGeometry();
}

int CappedScroll::contentHeightAt(int width) const
{
    QWidget *content = widget();
    if (!content) return 0;
    // The hint or height-for-width comes first, then the content's own limits. A content fixed at
    // 40 whose hint says 25 counts as 40.
    int height = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
    // A content of fixed height states it only through its limits.
    height = std::max(height, content->minimumHeight());
    if (content->maximumHeight() < QWIDGETSIZE_MAX) height = std::min(height, content->maximumHeight());
    return height;
}

// The content is measured at the viewport's width, the one it is really laid out at, so a scroll
// bar that takes room is counted.
bool CappedScroll::scrolls() const { return contentHeightAt(viewport()->width()) > height(); }

int CappedScroll::heightForWidth(int width) const
{
    // Measuring at the full width is enough, though a scroll bar may later take some of it. A
    // content of 120 under a cap of 260 gets 120 and needs no bar; one of 500 gets 260 however it
    // wraps.
    return int(std::ceil(cappedHeight(m_maxHeight, contentHeightAt(width))));
}

QSize CappedScroll::sizeHint() const
{
    const int width = widget() ? widget()->sizeHint().width() : 0;
    // Before the first layout the scroll has no width, so the content's preferred width is used to
    // find a height.
    return {width, heightForWidth(this->width() > 0 ? this->width() : width)};
}

// A minimum of zero lets a tight card squeeze the scroll, whose content can still be reached by
// scrolling, before it squeezes other parts.
QSize CappedScroll::minimumSizeHint() const { return {0, 0}; }

void CappedScroll::fitContent()
{
    QWidget *content = widget();
    if (!content) return;
    const int width = viewport()->width();
    // The width is the viewport's, so nothing lies out of reach sideways with the horizontal bar
    // off. The height is at least the viewport's, so a short content still fills it: 80 in a
    // viewport of 200 becomes 200.
    content->resize(width, std::max(contentHeightAt(width), viewport()->height()));
}

void CappedScroll::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    // Resizes of the viewport arrive here too. When a scroll bar appears and narrows it, the
    // content is wrapped afresh at the width that is left.
    fitContent();
}

bool CappedScroll::eventFilter(QObject *watched, QEvent *event)
{
    // A layout request means something inside the content changed size. The content is fitted at
    // once, then the parent layout is told, since the scroll's own height may change with it.
    if (watched == widget() && event->type() == QEvent::LayoutRequest) {
        fitContent();
        updateGeometry();
    }
    return QScrollArea::eventFilter(watched, event);
}

// --- Lead title ------------------------------------------------------------

CardTitleView::CardTitleView(QString glyph, QColor glyphTint, double glyphSizeDelta, QWidget *parent)
    : QWidget(parent)
    , m_glyph(std::move(glyph))
    , m_glyphTint(std::move(glyphTint))
    , m_glyphSizeDelta(glyphSizeDelta)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void CardTitleView::setText(const QString &text) { setRuns({Run{text, true}}); }

void CardTitleView::setRuns(std::vector<Run> runs)
{
    m_runs = std::move(runs);
    updateGeometry();
    update();
}

QString CardTitleView::text() const
{
    QString all;
    for (const Run &run : m_runs) all += run.text;
    return all;
}

void CardTitleView::setTextSize(double size)
{
    m_size = size;
    updateGeometry();
    update();
}

void CardTitleView::setLineLimit(int lines)
{
    m_lineLimit = lines;
    updateGeometry();
}

void CardTitleView::setLead(QWidget *lead)
{
    m_lead = lead;
    if (lead) {
        lead->setParent(this);
        lead->show();
    }
    updateGeometry();
    // The handler does not read its event, so null will do. A new lead does not by itself resize
    // the title, and until this call the lead would lie wherever it was before.
    resizeEvent(nullptr);
}

void CardTitleView::setDark(bool dark)
{
    m_dark = dark;
    update();
}

void CardTitleView::setEmphasisWeight(QFont::Weight weight)
{
    m_emphasisWeight = weight;
    updateGeometry();
    // The weight changes the font's metrics, from which the lead's place is worked out, so the
    // lead is placed again.
    resizeEvent(nullptr);
    update();
}

double CardTitleView::glyphGap() const { return glyphGapWidth(m_size); }

double CardTitleView::firstLineIndent() const
{
    // With a size of 13, a glyph delta of 1, a gap of 5 and a lead 30 wide, the indent is 14 + 5 +
    // 30 + 7 = 56. resizeEvent starts the lead after the same glyph and gap, so the two sums must
    // be changed together.
    double indent = m_glyph.isEmpty() ? 0 : (m_size + m_glyphSizeDelta) + glyphGap();
    if (m_lead) indent += m_lead->sizeHint().width() + 7;
    return indent;
}

QFont CardTitleView::runFont(bool emphasised) const
{
    QFont font = this->font();
    font = withTextSize(font, m_size);
    font.setWeight(emphasised ? m_emphasisWeight : QFont::Medium);
    return font;
}

// Lays the title out for measuring, painting and cutting alike, so the three agree on where lines
// break. Returns the height of the lines laid; `lines` may be null and otherwise gets at least 1.
double CardTitleView::layoutText(double width, QTextLayout *layout, int *lines) const
{
    QString all;
    QList<QTextLayout::FormatRange> formats;
    for (const Run &run : m_runs) {
        QTextLayout::FormatRange range;
        // Each format starts where the text gathered so far ends, so the range has to be taken
        // before the run is appended.
        range.start = int(all.size());
        range.length = int(run.text.size());
        range.format.setFont(runFont(run.emphasised));
        range.format.setForeground(run.emphasised ? EditorPalette::resolvedLabelColor(m_dark)
                                                  : EditorPalette::secondaryLabelColor(m_dark));
        formats.append(range);
        all += run.text;
    }
    layout->setText(all);
    layout->setFont(runFont(true));
    layout->setFormats(formats);
    QTextOption option;
    // A word longer than the line, such as a path, is broken inside rather than running past the
    // edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->beginLayout();
    double y = 0;
    int count = 0;
    const double indent = firstLineIndent();
    while (true) {
        QTextLine line = layout->createLine();
        if (!line.isValid()) break;
        const double x = count == 0 ? indent : 0;
        // On a title narrower than its indent the first line still gets a width of 1, never zero
        // or less.
        line.setLineWidth(std::max(width - x, 1.0));
        line.setPosition(QPointF(x, y));
        y += line.height();
        ++count;
        // Text beyond the limit is simply not laid out; cutLastLine recognises a cut title by
        // that. A limit of 0 or less means no limit.
        if (m_lineLimit > 0 && count >= m_lineLimit) break;
    }
    layout->endLayout();
    if (count == 0) y = QFontMetricsF(runFont(true)).height();
    if (lines) *lines = std::max(count, 1);
    return y;
}

int CardTitleView::heightForWidth(int width) const
{
    QTextLayout layout;
    return int(std::ceil(layoutText(width, &layout, nullptr)));
}

QSize CardTitleView::sizeHint() const
{
    QTextLayout layout;
    layoutText(std::numeric_limits<int>::max() / 4, &layout, nullptr);
    const double natural = firstLineIndent() + (layout.lineCount() ? layout.lineAt(0).naturalTextWidth() : 0);
    // The width is the one-line ideal, but the height is for the width the title has now, once it
    // has one. A title already wrapped onto two lines thus hints two lines of height.
    return {int(std::ceil(natural)) + 1, heightForWidth(width() > 0 ? width() : int(natural) + 1)};
}

QSize CardTitleView::minimumSizeHint() const { return {int(firstLineIndent()) + 20, heightForWidth(std::max(width(), 60))}; }

void CardTitleView::setCentredInHeight(bool centred)
{
    m_centred = centred;
    resizeEvent(nullptr);
    update();
}

double CardTitleView::textTop() const
{
    if (!m_centred) return 0;
    QTextLayout layout;
    // Half the spare height goes above the text: 18 of text in a height of 30 starts at 6. Text
    // taller than the view starts at 0, so its first line is not pushed out of sight.
    return std::max((height() - layoutText(width(), &layout, nullptr)) / 2, 0.0);
}

void CardTitleView::resizeEvent(QResizeEvent *)
{
    if (!m_lead) return;
    const QFontMetricsF metrics(runFont(true));
    const QSize lead = m_lead->sizeHint();
    // The lead's centre sits midway between the font's ascender and
    // descender lines on the first line.
    const double baseline = metrics.ascent();
    // This comes to half of ascent plus descent. With an ascent of 12 and a descent of 4 the
    // middle is at 8, so a lead 16 high starts at 0.
    const double middle = baseline - (metrics.ascent() - metrics.descent()) / 2;
    const double x = m_glyph.isEmpty() ? 0 : (m_size + m_glyphSizeDelta) + glyphGap();
    const double y = textTop() + middle - lead.height() / 2.0;
    // A pill lies exactly there, between whole pixels when the line asks.
    if (auto *pill = dynamic_cast<CardStepPill *>(m_lead)) pill->placeAt(QPointF(x, y));
    else m_lead->setGeometry(int(std::lround(x)), int(std::lround(y)), lead.width(), lead.height());
}

// Returns the last laid line with its ellipsis when the title is cut, and a null string when it
// shows in full. Callers have to test for null, not for empty. `emphasised` is written only for a
// cut title, so it needs a value beforehand.
QString CardTitleView::cutLastLine(const QTextLayout &layout, bool *emphasised) const
{
    const int laid = layout.lineCount();
    if (laid == 0) return QString();
    const QTextLine last = layout.lineAt(laid - 1);
    if (last.textStart() + last.textLength() >= int(layout.text().size())) return QString();
    int start = 0;
    for (const Run &run : m_runs) {
        // The run in which the last line starts decides the font and colour of the whole cut line,
        // even where that line runs on into another run.
        if (last.textStart() >= start && last.textStart() < start + int(run.text.size())) *emphasised = run.emphasised;
        start += int(run.text.size());
    }
    // Everything from the start of the last line to the end of the title is taken, not only what
    // fitted: the text must be too long for the line for elidedText to add its ellipsis.
    QString rest = layout.text().mid(last.textStart());
    rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString cut = QFontMetricsF(runFont(*emphasised)).elidedText(rest, Qt::ElideRight, last.width());
    return cut.isNull() ? QStringLiteral("") : cut;
}

int CardTitleView::lineCount() const
{
    QTextLayout layout;
    int lines = 0;
    layoutText(width(), &layout, &lines);
    return lines;
}

QString CardTitleView::lastLineShown() const
{
    QTextLayout layout;
    layoutText(width(), &layout, nullptr);
    // This starting value only has to exist: cutLastLine may leave it alone, and it is not read
    // afterwards.
    bool emphasised = true;
    const QString cut = cutLastLine(layout, &emphasised);
    if (!cut.isNull()) return cut;
    if (layout.lineCount() == 0) return QString();
    const QTextLine last = layout.lineAt(layout.lineCount() - 1);
    return layout.text().mid(last.textStart(), last.textLength());
}

void CardTitleView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Centring can give half pixels; a whole offset keeps the text crisp.
    painter.translate(0, std::round(textTop()));
    QTextLayout layout;
    int lines = 0;
    layoutText(width(), &layout, &lines);
    const int laid = layout.lineCount();
    const QTextLine last = laid > 0 ? layout.lineAt(laid - 1) : QTextLine();
    bool emphasised = true;
    const QString shown = cutLastLine(layout, &emphasised);
    if (shown.isNull()) {
        layout.draw(&painter, QPointF(0, 0));
    } else {
        // A title longer than its line limit ends its last line with an
        // ellipsis.
        for (int i = 0; i + 1 < laid; ++i) layout.lineAt(i).draw(&painter, QPointF(0, 0));
        const QFont font = runFont(emphasised);
        // The cut line is a layout of its own, without the runs' formats, which is why the pen has
        // to carry the colour below.
        QTextLayout tail(shown, font);
        tail.beginLayout();
        QTextLine line = tail.createLine();
        // One line is created, so anything that wrapped here would be lost. The spare point keeps
        // a rounding difference from pushing the ellipsis onto a second line.
        line.setLineWidth(last.width() + 1);
        // Taking the last line's position keeps the indent when the limit is one line and the
        // first line is also the last.
        line.setPosition(last.position());
        tail.endLayout();
        painter.setPen(emphasised ? EditorPalette::resolvedLabelColor(m_dark) : EditorPalette::secondaryLabelColor(m_dark));
        tail.draw(&painter, QPointF(0, 0));
    }
    if (!m_glyph.isEmpty()) {
        const QFontMetricsF metrics(runFont(true));
        const double glyphSize = m_size + m_glyphSizeDelta;
        const double baseline = metrics.ascent();
        // The symbol sits on the text's baseline, lowered by half a point.
        const QRectF box(0, baseline - glyphSize * 0.86 + 0.5, glyphSize, glyphSize);
        FileGlyphs::paintSymbol(painter, m_glyph.toStdString(), box, m_glyphTint, std::max(1.3, glyphSize / 10));
    }
}

void CardTitleView::mouseReleaseEvent(QMouseEvent *event)
{
    // The button must be let go inside the title, so a press can be taken back by dragging out.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick) onClick();
}

// --- Step pill -------------------------------------------------------------

CardStepPill::CardStepPill(int index, int count, std::vector<QString> titles, std::function<void(int)> step, QWidget *parent)
    : QWidget(parent)
    , m_index(index)
    , m_count(count)
    , m_titles([titles = std::move(titles)] { return titles; })
    , m_step(std::move(step))
{
    setAttribute(Qt::WA_Hover);
    // Without a step callback the pill is a mere counter: no tooltip, no hover wash, no click and
    // no menu.
    setToolTip(m_step ? QStringLiteral("Show the next one") : QString());
}

void CardStepPill::setPlace(int index, int count)
{
    if (index == m_index && count == m_count) return;
    // The hint depends on the text, so it is read before the place changes. Going from 9/12 to
    // 10/12 widens the pill and calls for a new layout; 1/3 to 2/3 often needs just a repaint.
    const QSize before = sizeHint();
    m_index = index;
    m_count = count;
    if (sizeHint() != before) updateGeometry();
    update();
}

// The index counts from 0 and the text from 1: index 0 of 3 reads "1/3".
QString CardStepPill::text() const { return QStringLiteral("%1/%2").arg(m_index + 1).arg(m_count); }

QFont CardStepPill::pillFont() const
{
    QFont font = this->font();
    font = withTextSize(font, 11);
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    return font;
}

QSize CardStepPill::sizeHint() const
{
    const QFontMetricsF metrics(pillFont());
    // The width is the text plus 12 of padding. The 0.4 taken off is the letter spacing that
    // follows the last character, which would otherwise push the text off centre.
    return {int(std::ceil(metrics.horizontalAdvance(text()) + 12 - 0.4)), int(std::ceil(metrics.height() + 4))};
}

// Widgets can only stand on whole pixels, so the fraction is kept as an offset for painting. Asked
// for (19.5, 2), the pill stands at (19, 2), draws at an offset of (0.5, 0) and is one pixel
// wider, so its shifted right edge is not clipped.
void CardStepPill::placeAt(QPointF topLeft)
{
    const QSize size = sizeHint();
    const QPoint grid(int(std::floor(topLeft.x())), int(std::floor(topLeft.y())));
    m_offset = topLeft - QPointF(grid);
    const int width = m_offset.x() > 0 ? size.width() + 1 : size.width();
    const int height = m_offset.y() > 0 ? size.height() + 1 : size.height();
    setGeometry(grid.x(), grid.y(), width, height);
    update();
}

QRectF CardStepPill::pillBox() const
{
    const QSize size = sizeHint();
    return {m_offset, QSizeF(size)};
}

void CardStepPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pill is given no scheme, so it judges by its window colour: a lightness under one half
    // counts as dark.
    const bool dark = palette().color(QPalette::Window).lightnessF() < 0.5;
    painter.setPen(Qt::NoPen);
    painter.setBrush(cardPrimary(dark, m_step && m_hovering ? 0.16 : 0.1));
    const QRectF box = pillBox();
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.setFont(pillFont());
    painter.setPen(EditorPalette::secondaryLabelColor(dark));
    painter.drawText(box, Qt::AlignCenter, text());
}

void CardStepPill::mouseReleaseEvent(QMouseEvent *event)
{
    // A click asks for one step on even at the last place; where that leads is left to the
    // callback.
    if (event->button() == Qt::LeftButton && m_step) m_step(1);
}

void CardStepPill::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_step) return;
    event->accept();
    openMenu(event->globalPos());
}

// The menu pops up and the event loop goes on; it closes with the pill.
QMenu *CardStepPill::openMenu(const QPoint &globalPosition)
{
    // Returns null without a step callback, since there is nothing the entries could do. Otherwise
    // the caller gets a menu that deletes itself on closing, so the pointer must not be kept past
    // that.
    if (!m_step) return nullptr;
    if (m_menu) m_menu->close();
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const std::vector<QString> titles = m_titles ? m_titles() : std::vector<QString>();
    for (size_t i = 0; i < titles.size(); ++i) {
        QAction *action = menu->addAction(literalTitle(titles[i]));
        action->setCheckable(true);
        action->setChecked(int(i) == m_index);
        // The callback takes a distance, not a place: with index 2 showing, entry 0 gives −2 and
        // the ticked entry gives 0. It is fixed when the menu opens.
        const int offset = int(i) - m_index;
        auto step = m_step;
        // Later: the step may rebuild the card, and this pill with it.
        connect(action, &QAction::triggered, menu, [step, offset] {
            // The timer is tied to no object and the function holds its own copies, so the step
            // still runs if the menu and the pill are gone by then.
            QTimer::singleShot(0, [step, offset] { step(offset); });
        });
    }
    m_menu = menu;
    menu->popup(globalPosition);
    return menu;
}

void CardStepPill::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QWidget::enterEvent(event);
}

void CardStepPill::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QWidget::leaveEvent(event);
}

// --- Text field ------------------------------------------------------------

CardTextField::CardTextField(int minLines, QWidget *parent) : QPlainTextEdit(parent), m_minLines(std::clamp(minLines, 1, maxLines))
{
    setFrameShape(QFrame::NoFrame);
    // Tab moves on to the next control instead of typing a tab character.
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // sizeHint counts whole lines and adds only the widget's margins, so a margin of the
    // document's own would leave the field too short.
    document()->setDocumentMargin(0);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The layout may not stretch or squeeze the field in height; fitHeight alone decides it.
    setSizePolicy(policy);
    connect(this, &QPlainTextEdit::textChanged, this, [this] { fitHeight(); });
    fitHeight();
}

int CardTextField::shownLines() const
{
    // The plain layout measures its document in lines.
    const int lines = int(std::ceil(document()->size().height()));
    // The field grows with its text between the two limits; beyond maxLines it keeps its height
    // and scrolls.
    return std::clamp(lines, m_minLines, maxLines);
}

QSize CardTextField::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const double line = QFontMetricsF(font()).lineSpacing();
    // Three lines of 16 without margins give 48 + 2 = 50.
    return {200, int(std::ceil(line * shownLines())) + margins.top() + margins.bottom() + 2};
}

QSize CardTextField::minimumSizeHint() const { return {60, sizeHint().height()}; }

void CardTextField::fitHeight()
{
    const int height = sizeHint().height();
    // Setting the height resizes the field, and resizeEvent asks for another fit. Doing nothing
    // when the height is already right is what ends that round.
    if (height != this->height()) setFixedHeight(height);
    updateGeometry();
}

void CardTextField::insertFromMimeData(const QMimeData *source)
{
    // Pasted and dropped data both come through here; what fails the check is left out and the
    // text stays as it was.
    if (holdsPastableData(source)) QPlainTextEdit::insertFromMimeData(source);
}

void CardTextField::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    // The wrap follows the width, and the height the wrap.
    QTimer::singleShot(0, this, [this] { fitHeight(); });
}

void CardTextField::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Shift and Alt are the only modifiers that turn Return into a line break; with Control it
    // submits as a bare Return does.
    if (enter && !(event->modifiers() & (Qt::ShiftModifier | Qt::AltModifier))) {
        event->accept();
        // A Return held down since before the field had the keyboard sends
        // nothing: only a fresh press does.
        if (submit && !event->isAutoRepeat()) submit();
        // The key is used up even when nothing was submitted, so a held Return neither types a
        // line break nor reaches the card around the field.
        return;
    }
    if (enter) {
        // An ordinary newline is inserted for both modifiers; left to the base class, Shift+Return
        // would put in a soft line separator instead.
        insertPlainText(QStringLiteral("\n"));
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// --- Line placement --------------------------------------------------------

void addCardSpacer(QBoxLayout *row, int minimum)
{
    // The row's spacing is added to the minimum: 12 in a row spaced 8 gives a spacer of at least
    // 20. A negative spacing counts as none.
    row->addSpacerItem(new QSpacerItem(minimum + std::max(row->spacing(), 0), 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
}

int cardLineButtonsOffset(double textSize, int buttonsHeight)
{
    QFont font;
    font = withTextSize(font, textSize);
    font.setWeight(QFont::DemiBold);
    const QFontMetricsF metrics(font);
    const double middle = (metrics.ascent() + metrics.descent()) / 2;
    // An ascent of 14 and a descent of 4 put the line's middle at 9, so buttons 20 high get −1. A
    // negative offset means that the title has to move down instead, as addTitleAndButtons does.
    return int(std::lround(middle - buttonsHeight / 2.0));
}

// --- Message, header, update row -----------------------------------------

QLabel *cardMessageLabel(const QString &text, double textSize, bool secondary, int maxLines, bool dark, QWidget *parent)
{
    auto *label = new QLabel(parent);
    QFont font = label->font();
    font = withTextSize(font, textSize);
    label->setFont(font);
    label->setWordWrap(true);
    // Messages are shown letter for letter. QLabel would otherwise guess, and a message that looks
    // like markup would be rendered as such.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, secondary ? EditorPalette::secondaryLabelColor(dark) : EditorPalette::resolvedLabelColor(dark));
    label->setPalette(colours);
    QString shown = text;
    if (maxLines > 0) {
        // At most `maxLines` lines: the label is no taller than that many
        // lines, and the full text stays in the tooltip.
        label->setProperty("cardMaxLines", maxLines);
        // Three lines of 16 allow a height of 49. Text beyond that is clipped without an ellipsis.
        // With `maxLines` at 0 the label is not limited.
        label->setMaximumHeight(int(std::ceil(QFontMetricsF(font).lineSpacing() * maxLines)) + 1);
        label->setToolTip(plainToolTip(text));
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    label->setText(shown);
    // Keeps the message as given and marks the label as one whose links may be found:
    // markCardMessageLinks reads the text from here and passes over labels without it.
    label->setProperty("cardMessage", text);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    return label;
}

void markCardMessageLinks(QWidget *root, const std::function<bool(const std::string &path)> &resolvePath,
                          const std::function<void(const std::string &link)> &openLink)
{
    if (!root) return;
    for (QLabel *label : root->findChildren<QLabel *>()) {
        const QVariant message = label->property("cardMessage");
        // The mark is set before the links are looked for, so a label is worked through once even
        // when it held none. Calling this again after adding cards handles only the new labels;
        // older ones are not asked about their paths again.
        if (!message.isValid() || label->property("cardLinksMarked").toBool()) continue;
        label->setProperty("cardLinksMarked", true);
        AttrString text(message.toString());
        detectLinks(text, resolvePath ? PathPredicate(resolvePath) : PathPredicate());
        // The text as rich text: escaped, its line breaks kept, each link
        // an anchor.
        QString html;
        bool linked = false;
        text.forEachRun([&](AttrString::Range range, const TextAttributes &attributes) {
            const QString written = text.text().mid(range.location, range.length);
            // Escaping comes before the line breaks are turned into tags; the other way round the
            // tags would be escaped and shown as text.
            QString piece = written.toHtmlEscaped();
            piece.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
            // A web or mail link only where the message writes it out
            // ("://", "mailto:"), not for a bare host or address.
            bool link = attributes.link.has_value();
            if (link) {
                const std::string &url = *attributes.link;
                const QString lower = written.toLower();
                // Only web and mail targets face this test. A link to anything else, such as a
                // path, stands however it is written.
                if ((url.starts_with("http://") || url.starts_with("https://") || url.starts_with("mailto:")) &&
                    !lower.contains(QStringLiteral("://")) && !lower.startsWith(QStringLiteral("mailto:")))
                    link = false;
            }
            if (link) {
                linked = true;
                html += QStringLiteral("<a href=\"") + QString::fromStdString(*attributes.link).toHtmlEscaped() + QStringLiteral("\">") +
                        piece + QStringLiteral("</a>");
            } else {
                html += piece;
            }
        });
        // A message without links stays a plain text label and is never parsed as rich text.
        if (!linked) continue;
        label->setTextFormat(Qt::RichText);
        // Rich text folds runs of spaces into one; pre-wrap keeps the message's spacing and still
        // wraps it.
        label->setText(QStringLiteral("<span style=\"white-space: pre-wrap\">") + html + QStringLiteral("</span>"));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
        // QLabel emits linkActivated only while it does not open links itself, so this keeps every
        // click going to `openLink`.
        label->setOpenExternalLinks(false);
        QObject::connect(label, &QLabel::linkActivated, label, [openLink](const QString &link) {
            if (openLink) openLink(link.toStdString());
        });
    }
}

PlainCardHeader::PlainCardHeader(const QString &glyph, double glyphSizeDelta, const QColor &glyphTint, const QString &label,
                                 const QString &joiner, const QString &detail, Emphasis emphasis, int lineLimit,
                                 const QString &dismissHelp, std::function<void()> dismiss, double textSize, bool dark,
                                 QWidget *parent)
    : QWidget(parent)
    , m_title(new CardTitleView(glyph, glyphTint, glyphSizeDelta, this))
{
    m_title->setTextSize(textSize);
    m_title->setLineLimit(lineLimit);
    m_title->setDark(dark);
    // The joiner belongs to the label's run and shares its weight and colour: label "Run", joiner
    // ": " and detail "ls" make the runs "Run: " and "ls". Without a detail the joiner is left out
    // too.
    if (detail.isEmpty())
        m_title->setRuns({{label, emphasis == Emphasis::Label}});
    else
        m_title->setRuns({{label + joiner, emphasis == Emphasis::Label}, {detail, emphasis == Emphasis::Detail}});
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_dismiss = new CardIconButton(QStringLiteral("xmark"), dismissHelp, std::move(dismiss), this);
    // The button stands on the title's first baseline as a symbol set in
    // text does: its symbol's middle half a 12-point capital above it. At a
    // large body size the button thus moves down with the first line.
    addTitleAndButtons(row, m_title, m_dismiss, plainHeaderButtonOffset(textSize));
}

void addTitleAndButtons(QHBoxLayout *row, QWidget *title, QWidget *buttons, int offset)
{
    auto *titleColumn = new QVBoxLayout;
    // Just one column is moved down, whichever side must give way: an offset of 4 lowers the
    // buttons by 4, one of −3 lowers the title by 3. The stretch at the foot of each column keeps
    // both at the top when the title wraps.
    titleColumn->setContentsMargins(0, std::max(-offset, 0), 0, 0);
    titleColumn->setSpacing(0);
    titleColumn->addWidget(title);
    titleColumn->addStretch(1);
    row->addLayout(titleColumn, 1);
    auto *buttonColumn = new QVBoxLayout;
    buttonColumn->setContentsMargins(0, std::max(offset, 0), 0, 0);
    buttonColumn->setSpacing(0);
    buttonColumn->addWidget(buttons);
    buttonColumn->addStretch(1);
    row->addLayout(buttonColumn);
}

int plainHeaderButtonOffset(double textSize)
{
    QFont title;
    title = withTextSize(title, textSize);
    title.setWeight(QFont::DemiBold);
    QFont symbol;
    symbol = withTextSize(symbol, 12);
    symbol.setWeight(QFont::DemiBold);
    const double baseline = QFontMetricsF(title).ascent();
    // The 10 is half the button's height of 20. With a title ascent of 14 and a capital height of
    // 8 the offset is 14 − 4 − 10 = 0; an ascent of 18 gives 4.
    return int(std::lround(baseline - QFontMetricsF(symbol).capHeight() / 2 - 10));
}

QAbstractButton *PlainCardHeader::dismissButton() const { return m_dismiss; }

namespace {

// The done symbol of an update row: a green "checkmark.circle.fill".
class UpdateDoneSymbol final : public QWidget {
public:
    UpdateDoneSymbol(double size, QWidget *parent = nullptr) : QWidget(parent)
    {
        const int side = int(std::ceil(size));
        setFixedSize(side, side);
        setObjectName(QStringLiteral("updateDoneSymbol"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const bool dark = palette().color(QPalette::Window).lightnessF() < 0.5;
        FileGlyphs::paintSymbol(painter, "checkmark.circle.fill", QRectF(rect()), EditorPalette::systemColor(SystemColor::green, dark),
                                1.4);
    }
};

} // namespace

CardUpdateRow::CardUpdateRow(const QString &title, const QString &help, bool updating, const std::optional<QString> &done,
                             std::function<void()> update, double textSize, QWidget *parent)
    : QWidget(parent)
    , m_button(new QPushButton(title))
    , m_label(new QWidget)
    , m_symbol(nullptr)
    , m_status(new QLabel)
{
    QFont font = this->font();
    font = withTextSize(font, textSize);
    m_button->setFont(font);
    m_button->setToolTip(help);
    // In a dialog a push button is by default an auto-default one and could take the Return meant
    // for something else.
    m_button->setAutoDefault(false);
    connect(m_button, &QPushButton::clicked, this, [update = std::move(update)] {
        if (update) update();
    });
    // The status is set in the system font at its regular size, 12 from the
    // trailing edge.
    QFont statusFont = QApplication::font();
    m_status->setFont(statusFont);
    m_status->setObjectName(QStringLiteral("updateStatus"));
    auto *label = new QHBoxLayout(m_label);
    label->setContentsMargins(0, 0, 12, 0);
    label->setSpacing(6);
    const double symbolSize = QFontMetricsF(statusFont).height();
    // A finished state wins over `updating`. With neither, there is no symbol and the status stays
    // empty and hidden, so m_symbol can be null.
    if (done) {
        m_symbol = new UpdateDoneSymbol(symbolSize);
        m_status->setText(*done);
    } else if (updating) {
        // "Updating…" in the secondary colour, beside a small spinner.
        const bool dark = palette().color(QPalette::Window).lightnessF() < 0.5;
        const QColor secondary = EditorPalette::secondaryLabelColor(dark);
        m_symbol = new SpokeSpinner(std::round(symbolSize * 0.9), secondary);
        m_symbol->setObjectName(QStringLiteral("updateSpinner"));
        m_status->setText(QStringLiteral("Updating\u2026"));
        QPalette colours = m_status->palette();
        colours.setColor(QPalette::WindowText, secondary);
        m_status->setPalette(colours);
    }
    if (m_symbol) label->addWidget(m_symbol, 0, Qt::AlignVCenter);
    label->addWidget(m_status, 0, Qt::AlignVCenter);

    // The button keeps its place while the status shows over it: hidden
    // (no clicks, nothing for a screen reader) but holding its room.
    const bool ready = !updating && !done;
    m_button->setEnabled(ready);
    QSizePolicy kept = m_button->sizePolicy();
    // A hidden widget normally gives up its room; keeping it stops the row from changing size when
    // the status takes over.
    kept.setRetainSizeWhenHidden(true);
    m_button->setSizePolicy(kept);
    auto *stack = new QWidget;
    auto *cell = new QGridLayout(stack);
    cell->setContentsMargins(0, 0, 0, 0);
    cell->addWidget(m_button, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    // Both go into the same cell, so the status lies exactly where the button was, at the trailing
    // edge.
    cell->addWidget(m_label, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    // Shown only now that the grid has given both a parent: a widget made visible without one
    // opens as a window of its own.
    m_button->setVisible(ready);
    m_label->setVisible(!ready);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // A spacer of at least 8, then the button: everything at the trailing end.
    addCardSpacer(row, 8);
    row->addWidget(stack);
}

void CardUpdateRow::fadeInStatus()
{
    auto *effect = new QGraphicsOpacityEffect(m_label);
    // The opacity is zero before the label gets the effect, so the status does not flash up in
    // full first.
    effect->setOpacity(0);
    m_label->setGraphicsEffect(effect);
    // The label owns both the effect and the animation, so a row deleted in the middle of the fade
    // takes them along.
    auto *fade = new QPropertyAnimation(effect, "opacity", m_label);
    fade->setDuration(180);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    // Once faded in, the label draws without the effect again.
    connect(fade, &QPropertyAnimation::finished, m_label, [label = m_label] { label->setGraphicsEffect(nullptr); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// --- Minimized bar ---------------------------------------------------------

MinimizedCardBar::MinimizedCardBar(QWidget *label, std::function<void()> dismiss, std::function<void()> expand, bool dark,
                                   QWidget *parent)
    : QWidget(parent)
    , m_expand(expand)
{
    setObjectName(QStringLiteral("minimizedCardBar"));
    auto *row = new QHBoxLayout(this);
    row->setSpacing(8);
    row->addWidget(label, 1);
    addCardSpacer(row, 12);
    // `expand` can be moved away here because the initializer list has already copied it into
    // m_expand; the chevron and a click on the bar each need their own.
    m_buttons = new CardChromeButtons(QStringLiteral("chevron.up"), QStringLiteral("Expand"), std::move(expand), QStringLiteral("Dismiss"),
                                      std::move(dismiss), false, 7, dark);
    row->addWidget(m_buttons);
    // A margin of 7 moves the pair 2 points outward, into the padding.
    row->setContentsMargins(9, 7, 9 + std::min(m_buttons->trailingShift(), 0), 7);
}

void MinimizedCardBar::mouseReleaseEvent(QMouseEvent *event)
{
    // A left click let go on the bar expands the card just as the chevron does.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_expand) m_expand();
}

// --- Restored note ---------------------------------------------------------

namespace {

class RestoredNoteSymbol final : public QWidget {
public:
    // `size`: the symbol's size; `textSize`: the note's text, on whose first
    // baseline the symbol stands.
    RestoredNoteSymbol(double size, double textSize, bool dark) : m_size(size), m_dark(dark)
    {
        QFont symbolFont;
        symbolFont = withTextSize(symbolFont, size);
        QFont text;
        text = withTextSize(text, textSize);
        const QFontMetricsF metrics(text);
        m_baseline = metrics.ascent();
        // As high as one line of the note, so that, aligned to the top, the symbol's baseline
        // meets that of the first line however far the note wraps.
        setFixedSize(int(std::ceil(QFontMetricsF(symbolFont).height())), int(std::ceil(metrics.ascent() + metrics.descent())));
        setObjectName(QStringLiteral("restoredNoteSymbol"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The symbol is about the height of the smaller font's capitals,
        // standing on the text's baseline as a symbol set in that text does.
        QFont font;
        font = withTextSize(font, m_size);
        // Capitals 8 high give a side of 10. On a baseline at 12 the box then runs from 3 to 13, a
        // tenth of it below the baseline.
        const double side = QFontMetricsF(font).capHeight() * 1.25;
        const QRectF box(0, m_baseline - side * 0.9, side, side);
        FileGlyphs::paintSymbol(painter, "clock.arrow.circlepath", box, EditorPalette::secondaryLabelColor(m_dark),
                                std::max(1.1, side / 11));
    }

private:
    double m_size;
    double m_baseline = 0;
    bool m_dark;
};

} // namespace

RestoredCardNote::RestoredCardNote(double size, bool dark, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
    , m_text(cardMessageLabel(QStringLiteral("Continued from an earlier session \u2014 your answer is sent on as a new message."),
                              size, true, 0, dark))
{
    setObjectName(QStringLiteral("restoredCardNote"));
    // The note is no link-bearing message.
    m_text->setProperty("cardMessage", QVariant());
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    // The symbol is one point smaller than the text but is told the text's size as well, for the
    // baseline it has to stand on.
    row->addWidget(new RestoredNoteSymbol(size - 1, size, dark), 0, Qt::AlignTop);
    row->addWidget(m_text, 1);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

} // namespace tamb
