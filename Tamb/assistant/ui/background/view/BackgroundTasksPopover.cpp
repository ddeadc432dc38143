/*
 * Builds the popup that lists the assistant's background tasks: a row per task, scrolling under a
 * header with a title, a summary and Stop All. setWork takes a new list and either rebuilds the
 * rows or refreshes them through tick, which a one-second timer also calls once the popup is
 * shown. Rows and tasks are matched by index, so both must keep the same order. tick sets the
 * width, then the header's parts, then the geometry, because each step reads what the one before
 * it set. Stopping itself is left to the callback.
 */
#include "assistant/ui/background/view/BackgroundTasksPopover.h"

#include "assistant/chat/AssistantState.h"
#include "assistant/ui/background/BackgroundTaskStatus.h"
#include "assistant/ui/cards/CardChrome.h"
#include "assistant/ui/cards/CardText.h"
#include "look/palette/EditorPalette.h"
#include "foundation/view/PopoverAdjusters.h"
#include "richtext/RichTextFonts.h"
#include "look/scroll/ThinScroller.h"
#include "look/fades/FadingBandEffect.h"
#include "look/glyphs/FileGlyphs.h"

#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QScroller>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tamb {

using Kind = AssistantBackgroundTask::Kind;

const char *backgroundKindSymbol(Kind kind)
{
    switch (kind) {
    case Kind::Agent: return "sparkles";
    case Kind::Shell: return "terminal";
    case Kind::Workflow: return "square.stack.3d.up";
    case Kind::Other: return "circle.dashed";
    case Kind::Scheduled: return "alarm";
    }
    return "circle.dashed";
}

QColor backgroundGlyphTint(bool dark)
{
    QColor tint = EditorPalette::mixPerceptually(EditorPalette::resolvedLabelColor(dark), EditorPalette::accentColor(dark), 0.12);
    tint.setAlphaF(0.92f);
    return tint;
}

// Agent text passes through here both where it is shown and where popoverWidth measures it; using
// the raw text in one of them would make the width disagree with the row.
QString plainAgentText(const std::string &text) { return QString::fromStdString(visibleEscapes(text)); }

namespace {

QFont sizedFont(int pixels, QFont::Weight weight = QFont::Normal)
{
    QFont font;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// The fonts that measure the popover's width, made once.
const QFont &badgeFont()
{
    // A function-local static is made on the first call, hence after the application object that
    // fonts need; a static at file scope would be made before it.
    static const QFont font = sizedFont(12, QFont::Medium);
    return font;
}
// Counts and clocks keep their width as they tick.
const QFont &statusFont()
{
    static const QFont font = monospacedDigitFont(sizedFont(12));
    return font;
}

// This one test decides on the row's stop symbol, the menu's Stop entry and what Stop All counts
// and reaches, so a new kind that can't be stopped belongs here.
bool isStoppable(const AssistantBackgroundTask &task) { return task.kind != Kind::Scheduled; }
// rfind with position 0 is a prefix test: remote_agent matches, a type with remote further in
// doesn't.
bool isRemote(const AssistantBackgroundTask &task) { return task.type.rfind("remote", 0) == 0; }

QLabel *textLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Agent text is never markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// The round stop symbol of a row: it takes no focus and is disabled while
// its task is stopping.
class StopTaskButton final : public QWidget {
public:
    StopTaskButton(std::function<void()> action, bool dark, QWidget *parent)
        : QWidget(parent)
        , m_action(std::move(action))
        , m_dark(dark)
    {
        setObjectName(QStringLiteral("stopTaskButton"));
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(BackgroundTasksPopover::stopGlyphWidth(), 16);
        setStopping(false);
    }
    void setStopping(bool stopping)
    {
        m_stopping = stopping;
        setEnabled(!stopping);
        setToolTip(stopping ? QStringLiteral("Stopping\u2026") : QStringLiteral("Stop"));
        update();
    }

protected:
    void enterEvent(QEnterEvent *) override { m_hovering = true; update(); }
    void leaveEvent(QEvent *) override { m_hovering = false; update(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A release counts only inside the symbol, so dragging off it before letting go cancels
        // the stop.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && !m_stopping && m_action) m_action();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Stopping is tested before hovering, so a pointer resting on the symbol doesn't light up
        // a task that is already stopping. The factor below multiplies the colour's own alpha
        // instead of replacing it.
        QColor colour = m_stopping ? EditorPalette::secondaryLabelColor(m_dark) : m_hovering ? EditorPalette::resolvedLabelColor(m_dark)
                                                                                             : EditorPalette::secondaryLabelColor(m_dark);
        colour.setAlphaF(colour.alphaF() * (m_stopping ? 0.45f : m_hovering ? 0.85f : 1.0f));
        FileGlyphs::paintSymbol(painter, "stop.circle.fill", QRectF(rect()).center(), 14, FileIcon::Weight::Regular, colour);
    }

private:
    std::function<void()> m_action;
    bool m_dark;
    bool m_stopping = false;
    bool m_hovering = false;
};

class KindGlyph final : public QWidget {
public:
    KindGlyph(Kind kind, bool dark, QWidget *parent) : QWidget(parent), m_kind(kind), m_dark(dark) { setFixedSize(16, 16); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const FileIcon::Weight weight = m_kind == Kind::Shell ? FileIcon::Weight::Medium : FileIcon::Weight::Regular;
        FileGlyphs::paintSymbol(painter, backgroundKindSymbol(m_kind), QRectF(rect()).center(), 13, weight, backgroundGlyphTint(m_dark));
    }

private:
    Kind m_kind;
    bool m_dark;
};

// A task's headline, plain text on at most two lines: the second ends in
// an ellipsis when the text runs on.
class HeadlineText final : public QWidget {
public:
    HeadlineText(QString text, const QColor &colour, QWidget *parent) : QWidget(parent), m_text(std::move(text)), m_colour(colour)
    {
        setObjectName(QStringLiteral("taskHeadline"));
        // headlineLines breaks the text in titleFont, so measuring and painting here must use that
        // font too.
        setFont(BackgroundTasksPopover::titleFont());
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Without this flag the layouts don't ask heightForWidth, and a wrapped headline gets the
        // height of a single line.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    const QString &text() const { return m_text; }
    QStringList shownLines() const { return BackgroundTasksPopover::headlineLines(m_text, width()); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // An empty headline, or a width of zero, yields no lines; counting at least one keeps a
        // line's height for it.
        const qsizetype lines = std::max<qsizetype>(1, BackgroundTasksPopover::headlineLines(m_text, width).size());
        return int(std::ceil(double(lines) * QFontMetricsF(font()).lineSpacing()));
    }
    QSize sizeHint() const override
    {
        const int oneLine = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_text)));
        return {oneLine, heightForWidth(oneLine)};
    }
    // The minimum width of 0 lets the layout squeeze a long headline, which then wraps, instead of
    // forcing the row wider.
    QSize minimumSizeHint() const override { return {0, int(std::ceil(QFontMetricsF(font()).lineSpacing()))}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(m_colour);
        const QFontMetricsF metrics(font());
        double baseline = metrics.ascent();
        for (const QString &line : shownLines()) {
            painter.drawText(QPointF(0, baseline), line);
            baseline += metrics.lineSpacing();
        }
    }

private:
    QString m_text;
    QColor m_colour;
};

// The band over the list's top: the title, the counts and "Stop All" on
// whatever of the rows passes under it (the list blurs and fades those),
// with a hairline along its foot.
class HeaderBand final : public QWidget {
public:
    HeaderBand(bool dark, QWidget *parent) : QWidget(parent), m_dark(dark) { setObjectName(QStringLiteral("backgroundTasksHeader")); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor hairline = EditorPalette::resolvedLabelColor(m_dark);
        hairline.setAlphaF(0.1f);
        // One device pixel on either side: at a ratio of 2 that is 0.5 points.
        const double inset = 1 / std::max(devicePixelRatioF(), 1.0);
        painter.fillRect(QRectF(inset, height() - 1, width() - 2 * inset, 1), hairline);
    }

private:
    bool m_dark;
};

} // namespace

// One task's row: glyph, headline (two lines at most), status, stop.
struct BackgroundTasksPopover::Row final : QWidget {
    // What is built here from the task stays fixed for the row's life: glyph, headline, remote
    // badge and stop button. show refreshes the status and the stopping state, and setWork has new
    // rows made when one of the fixed things changes.
    Row(BackgroundTasksPopover *popover, const AssistantBackgroundTask &task, bool dark, QWidget *parent)
        : QWidget(parent)
        , popover(popover)
        , id(task.id)
        , dark(dark)
    {
        setObjectName(QStringLiteral("backgroundTaskRow"));
        setAttribute(Qt::WA_Hover);
        setContextMenuPolicy(Qt::CustomContextMenu);
        auto *line = new QHBoxLayout(this);
        // The hover fill reaches 5 points beyond the row's content.
        line->setContentsMargins(5, 5, 5, 5);
        line->setSpacing(7);
        // No alignment of the row's own layout: aligned, it would keep to its
        // one-line size hint and lose a wrapped headline's second line.
        line->addWidget(new KindGlyph(task.kind, dark, this), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *first = new QHBoxLayout;
        first->setSpacing(5);
        headline = new HeadlineText(plainAgentText(task.headline()), EditorPalette::resolvedLabelColor(dark), this);
        first->addWidget(headline, 1);
        if (isRemote(task))
            first->addWidget(textLabel(QStringLiteral("remote"), badgeFont(), EditorPalette::secondaryLabelColor(dark), this), 0, Qt::AlignTop);
        texts->addLayout(first);
        status = textLabel(QString(), statusFont(), EditorPalette::secondaryLabelColor(dark), this);
        status->setObjectName(QStringLiteral("taskStatus"));
        texts->addWidget(status);
        line->addLayout(texts, 1);
        if (isStoppable(task)) {
            // Holds a copy of the id and looks up m_onStop at the click, so the callback in force
            // then is the one called.
            stop = new StopTaskButton([popover, id = task.id] { if (popover->m_onStop) popover->m_onStop(id); }, dark, this);
            line->addWidget(stop, 0, Qt::AlignTop);
        } else {
            line->addSpacing(16);
        }
        connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) { openMenu(at); });
        // The keyboard reaches the rows too: Tab or the arrows go from row
        // to row, the menu key or Shift+F10 opens the row's menu.
        setFocusPolicy(Qt::TabFocus);
    }
    // The menu is built afresh from the id, so it shows the task as it is now. It frees itself on
    // closing, and as a child of the row it also goes when rebuild deletes the row.
    void openMenu(const QPoint &at)
    {
        QMenu *menu = popover->rowMenu(id, this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mapToGlobal(at));
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        const bool menuKey = event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
        if (menuKey) {
            event->accept();
            // Under the glyph, as a click there would open it.
            openMenu(QPoint(12, height() / 2));
            return;
        }
        if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) {
            // Accepted even at the first or last row, so that an arrow key doesn't go on to the
            // scroll area and scroll the list.
            event->accept();
            popover->focusRow(this, event->key() == Qt::Key_Down ? 1 : -1);
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent *event) override
    {
        QWidget::focusInEvent(event);
        // Clear of the header that lies over the list's top.
        popover->m_scroll->ensureWidgetVisible(this, 0, popover->m_headerBand + 9);
    }
    // Named like QWidget::show but a refresh: tick calls it for the row's task. The status label
    // is hidden when there is no text, which gives its height back to the row.
    void show(const AssistantBackgroundTask &task, bool stopping, Date now)
    {
        const std::optional<std::string> text = rowStatus(task, stopping, now);
        status->setText(text ? plainAgentText(*text) : QString());
        status->setVisible(text.has_value());
        if (stop) stop->setStopping(stopping);
    }
    void enterEvent(QEnterEvent *) override
    {
        hovered = true;
        update();
    }
    void leaveEvent(QEvent *) override
    {
        hovered = false;
        update();
    }
    void paintEvent(QPaintEvent *) override
    {
        if (!hovered && !hasFocus()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = EditorPalette::resolvedLabelColor(dark);
        fill.setAlphaF(0.06f);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 12, 12);
        painter.fillPath(shape, fill);
        if (hasFocus()) paintCardFocusRing(painter, QRectF(rect()), 12, dark);
    }

    BackgroundTasksPopover *popover;
    std::string id;
    bool dark;
    bool hovered = false;
    HeadlineText *headline = nullptr;
    QLabel *status = nullptr;
    StopTaskButton *stop = nullptr;
};

const QFont &BackgroundTasksPopover::titleFont()
{
    static const QFont font = sizedFont(13);
    return font;
}

// Breaks a headline into the one or two lines that are measured, painted and reported, so the
// three agree. A text that needs three lines gives line one as it is and then everything from the
// start of line two, cut to the width with an ellipsis. Empty text or a width of zero or less
// gives no lines.
QStringList BackgroundTasksPopover::headlineLines(const QString &text, int width)
{
    if (text.isEmpty() || width <= 0) return {};
    QTextLayout layout(text, titleFont());
    QTextOption option;
    // A long path or identifier without spaces may be broken inside the word; otherwise it would
    // run out of the row.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (int index = 0; index < 2; ++index) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The width has to be set before the line's length is read, since it decides how much text
        // the line takes.
        line.setLineWidth(width);
        const bool last = line.textStart() + line.textLength() >= text.size();
        if (index == 1 && !last) {
            // The rest would run on: the second line takes it cut short.
            lines.push_back(QFontMetricsF(titleFont()).elidedText(text.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        QString shown = text.mid(line.textStart(), line.textLength());
        while (!shown.isEmpty() && shown.back().isSpace()) shown.chop(1);
        lines.push_back(shown);
        if (last) break;
    }
    layout.endLayout();
    return lines;
}

// Asked once and kept: 14 when the glyph set has the stop symbol, else 16. The button's size and
// popoverWidth share it.
int BackgroundTasksPopover::stopGlyphWidth()
{
    // The symbol is drawn at 14 points in a square box.
    static const int width = FileGlyphs::hasSymbol("stop.circle.fill") ? 14 : 16;
    return width;
}

std::optional<std::string> BackgroundTasksPopover::rowStatus(const AssistantBackgroundTask &task, bool stopping, Date now)
{
    if (task.kind == Kind::Scheduled) return task.scheduleLine(now);
    return statusLine(task, now, stopping);
}

// Takes the widest row, where a row is the wider of its unwrapped headline (with the badge) and
// its status, adds the fixed parts and clamps. The 54 are the list's margins 7 + 7, the row's 5 +
// 5, the 16-point glyph and two gaps of 7. With 200 points of text and a 14-point stop symbol that
// makes 268 before the clamp; a headline too long for the maximum wraps instead.
int BackgroundTasksPopover::popoverWidth(const std::vector<AssistantBackgroundTask> &tasks, const std::set<std::string> &stopping, Date now)
{
    const QFontMetricsF title(titleFont());
    const QFontMetricsF badge(badgeFont());
    const QFontMetricsF status(statusFont());
    double widest = 0;
    for (const AssistantBackgroundTask &task : tasks) {
        double width = std::ceil(title.horizontalAdvance(plainAgentText(task.headline())));
        if (isRemote(task)) width += std::ceil(badge.horizontalAdvance(QStringLiteral("remote"))) + 5;
        if (const auto text = rowStatus(task, stopping.contains(task.id), now))
            width = std::max(width, std::ceil(status.horizontalAdvance(plainAgentText(*text))));
        widest = std::max(widest, width);
    }
    return int(std::clamp(widest + stopGlyphWidth() + 54, double(minimumWidth), double(maximumWidth)));
}

BackgroundTasksPopover::BackgroundTasksPopover(std::vector<AssistantBackgroundTask> tasks, std::set<std::string> stopping,
                                               std::function<void(const std::string &)> onStop, std::function<Date()> now, bool dark,
                                               QWidget *parent)
    : QFrame(parent, Qt::Popup)
    , m_tasks(std::move(tasks))
    , m_stopping(std::move(stopping))
    , m_onStop(std::move(onStop))
    , m_now(std::move(now))
    , m_dark(dark)
{
    setObjectName(QStringLiteral("backgroundTasksPopover"));
    setAccessibleName(QStringLiteral("Background work"));

    // The list fills the popover and scrolls under the header: its rows
    // start below the header's band, and those that pass up under it are
    // blurred and fade out.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("backgroundTasksList"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The built-in bar is hidden but still holds the range and the position that m_indicator
    // mirrors.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_list = new QWidget(m_scroll);
    m_rows = new QVBoxLayout(m_list);
    // m_headerBand is a first value here; placeParts replaces this margin as soon as the header's
    // measured height differs.
    m_rows->setContentsMargins(7, m_headerBand + 4, 7, 7);
    m_rows->setSpacing(4);
    m_scroll->setWidget(m_list);
    // The popover's own background shows through the list, so the rows
    // under the header fade into it (the scroll area would fill it).
    m_list->setAutoFillBackground(false);
    m_band = new FadingBandEffect;
    m_scroll->viewport()->setGraphicsEffect(m_band);
    // A flick past an end springs back only when there is more list than
    // room: a list that fits stays put.
    QScroller::grabGesture(m_scroll->viewport(), QScroller::TouchGesture);
    QScroller *scroller = QScroller::scroller(m_scroll->viewport());
    QScrollerProperties motion = scroller->scrollerProperties();
    motion.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy, QVariant::fromValue(QScrollerProperties::OvershootWhenScrollable));
    motion.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy, QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    scroller->setScrollerProperties(motion);
    // The scroll indicator: a thin knob from the header's foot down, over
    // the list's trailing margin, moving with the list.
    m_indicator = new QScrollBar(Qt::Vertical, this);
    m_indicator->setObjectName(QStringLiteral("backgroundTasksIndicator"));
    m_indicator->setStyleSheet(thinScrollerStyleSheet(Qt::Vertical, 7, 3, 1));
    m_indicator->hide();
    QScrollBar *inner = m_scroll->verticalScrollBar();
    connect(inner, &QScrollBar::rangeChanged, m_indicator, [this](int minimum, int maximum) {
        m_indicator->setRange(minimum, maximum);
        m_indicator->setPageStep(std::max(1, m_scroll->viewport()->height()));
        placeParts();
    });
    // The two bars drive each other; comparing before setting ends the exchange after one round.
    connect(inner, &QScrollBar::valueChanged, m_indicator, [this](int value) {
        if (m_indicator->value() != value) m_indicator->setValue(value);
    });
    connect(m_indicator, &QScrollBar::valueChanged, inner, [this](int value) {
        if (m_scroll->verticalScrollBar()->value() != value) m_scroll->verticalScrollBar()->setValue(value);
    });

    m_header = new HeaderBand(dark, this);
    auto *header = new QHBoxLayout(m_header);
    header->setContentsMargins(12, 9, 12, 9);
    header->setSpacing(6);
    m_title = textLabel(QStringLiteral("Background work"), sizedFont(12, QFont::DemiBold), EditorPalette::secondaryLabelColor(dark), m_header);
    header->addWidget(m_title);
    m_subtitle = textLabel(QString(), sizedFont(12), EditorPalette::tertiaryLabelColor(dark), m_header);
    m_subtitle->setObjectName(QStringLiteral("backgroundTasksSubtitle"));
    header->addWidget(m_subtitle);
    header->addStretch(1);
    m_stopAll = new QPushButton(QStringLiteral("Stop All"), m_header);
    m_stopAll->setObjectName(QStringLiteral("stopAllButton"));
    m_stopAll->setFocusPolicy(Qt::NoFocus);
    m_stopAll->setFont(sizedFont(11));
    connect(m_stopAll, &QPushButton::clicked, this, [this] { stopAll(); });
    header->addWidget(m_stopAll);
    m_header->raise();
    m_indicator->raise();

    // The control that opens it (its parent, the pill's segment) closes it
    // again: a press there is left to the control.
    new PopoverBehaviorSetter(this, parent);
    m_timer = new QTimer(this);
    // The clocks in the rows show whole seconds, so one refresh per second is enough. The timer
    // stays stopped until showEvent.
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, [this] { tick(); });
    // Comes last, because it fills the list layout and goes on to use the subtitle, the Stop All
    // button and the indicator created above.
    rebuild();
}

BackgroundTasksPopover::~BackgroundTasksPopover() = default;

// Keeps the existing rows when order, ids, headlines, kinds and types are unchanged, so keyboard
// focus, hover and an open menu survive a mere progress update. These are the values a row takes
// in when it is built; one added to Row has to be compared here too, or rows would go on showing
// the old value.
void BackgroundTasksPopover::setWork(std::vector<AssistantBackgroundTask> tasks, std::set<std::string> stopping)
{
    const bool sameRows = tasks.size() == m_tasks.size()
        && std::equal(tasks.begin(), tasks.end(), m_tasks.begin(), [](const auto &a, const auto &b) {
               return a.id == b.id && a.headline() == b.headline() && a.kind == b.kind && a.type == b.type;
           });
    m_tasks = std::move(tasks);
    m_stopping = std::move(stopping);
    if (sameRows) tick();
    else rebuild();
}

void BackgroundTasksPopover::rebuild()
{
    // Deleting a layout item leaves its widget alive, so the rows are deleted themselves; the loop
    // below then clears what is left, such as the stretch from the last rebuild.
    for (Row *row : m_rowViews) delete row;
    m_rowViews.clear();
    while (QLayoutItem *item = m_rows->takeAt(0)) delete item;
    for (const AssistantBackgroundTask &task : m_tasks) {
        auto *row = new Row(this, task, m_dark, m_list);
        m_rowViews.push_back(row);
        m_rows->addWidget(row);
    }
    m_rows->addStretch(1);
    const std::string phrase = backgroundTaskSummary(backgroundTaskKindCounts(m_tasks));
    m_subtitle->setText(QString::fromStdString(phrase));
    tick();
}

void BackgroundTasksPopover::tick()
{
    const Date now = m_now ? m_now() : Date{};
    for (size_t i = 0; i < m_rowViews.size() && i < m_tasks.size(); ++i)
        m_rowViews[i]->show(m_tasks[i], m_stopping.contains(m_tasks[i].id), now);
    // Comes before layoutHeader, which compares its parts with width(). A running clock can change
    // the widest status, so the width is worked out anew on each tick.
    setFixedWidth(popoverWidth(m_tasks, m_stopping, now));
    // Comes before placeParts, because showing or hiding Stop All can change the header's height,
    // which becomes the band.
    layoutHeader();
    placeParts();
}

// Sizes the header, the list and the indicator from the header's measured height and the list's
// content. It can be entered again from its own calls, through resizeEvent or the scroll range, so
// the margins and the height are set only on a change; that lets the nesting come to an end.
void BackgroundTasksPopover::placeParts()
{
    // The list may report its range while the popover is still being made.
    if (!m_header) return;
    // The header's measured height is the band the list starts under.
    m_header->setGeometry(0, 0, width(), m_header->sizeHint().height());
    const int band = m_header->height();
    if (band != m_headerBand) {
        m_headerBand = band;
        // The rows' own 5 points of hover fill make up the 12-point insets,
        // the 14-point spacing, and the 9 points below the band.
        m_rows->setContentsMargins(7, band + 4, 7, 7);
    }
    m_band->set(band, {{0, 0}, {1, 0.4}}, headerBlur());
    // The ideal height, up to 380 points, the band included.
    const int content = m_list->heightForWidth(width()) > 0 ? m_list->heightForWidth(width()) : m_list->sizeHint().height();
    // content is the height for the current width, or the size hint when the layout gives none.
    // 500 points of rows are cut to 380 and scroll; 200 points give a popup 200 points high.
    const int height = std::min(content, maximumListHeight);
    if (this->height() != height) setFixedHeight(height);
    m_scroll->setGeometry(0, 0, width(), height);
    // The list draws its own edge under the header: no scroll-edge pocket.
    hideScrollPocketsOutsideContent(m_scroll);
    const bool scrolls = m_scroll->verticalScrollBar()->maximum() > 0;
    m_indicator->setGeometry(width() - 7, band, 7, std::max(0, height - band));
    m_indicator->setVisible(scrolls);
    m_header->raise();
    m_indicator->raise();
}

FadingBlur BackgroundTasksPopover::headerBlur()
{
    FadingBlur blur;
    blur.maxRadius = 2;
    blur.flipped = false;
    blur.ramp = FadingBlur::Ramp::fraction(0);
    return blur;
}

// Decides which header parts are shown. Stop All needs two stoppable tasks: one shell task beside
// two scheduled ones can get the summary but no button.
void BackgroundTasksPopover::layoutHeader()
{
    const int stoppable = int(std::count_if(m_tasks.begin(), m_tasks.end(), isStoppable));
    const bool stopPart = stoppable >= 2;
    m_stopAll->setVisible(stopPart);
    // Scheduled tasks pass this test, so they can't keep the button enabled; an empty list also
    // gives true and so disables it.
    const bool allStopping = std::all_of(m_tasks.begin(), m_tasks.end(), [&](const auto &task) {
        return !isStoppable(task) || m_stopping.contains(task.id);
    });
    m_stopAll->setEnabled(!allStopping);
    m_stopAll->setToolTip(allStopping ? QStringLiteral("Stopping\u2026") : QStringLiteral("Stop every running task"));
    if (m_tasks.size() < 2) {
        m_subtitle->setVisible(false);
        return;
    }
    // The subtitle shows when title, subtitle and the stop-all part fit.
    const int available = width() - 24;
    // A size hint doesn't depend on visibility, so a subtitle hidden at a narrow width is still
    // measured and can return.
    const int title = m_title->sizeHint().width();
    const int subtitle = m_subtitle->sizeHint().width();
    // The stop-all part: a spacer of at least 6 points, then the button,
    // each 6 points after what comes before it.
    const int stopAll = stopPart ? 6 + 6 + 6 + m_stopAll->sizeHint().width() : 0;
    // At a width of 300, 276 points are free. With a title of 110, a subtitle of 90 and a 60-point
    // button the sum is 110 + 6 + 90 + 78 = 284, so the subtitle is hidden and the button stays.
    m_subtitle->setVisible(title + 6 + subtitle + stopAll <= available);
}

void BackgroundTasksPopover::stopAll()
{
    if (!m_onStop) return;
    // Copies: a stop may hand the popover new work while it runs.
    const std::vector<AssistantBackgroundTask> tasks = m_tasks;
    const std::set<std::string> stopping = m_stopping;
    const auto onStop = m_onStop;
    // Scheduled tasks and those already stopping when the button was pressed are passed over, so a
    // stop under way isn't requested again.
    for (const AssistantBackgroundTask &task : tasks)
        if (isStoppable(task) && !stopping.contains(task.id)) onStop(task.id);
}

QMenu *BackgroundTasksPopover::rowMenu(const std::string &id, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("backgroundTaskMenu"));
    const auto found = std::find_if(m_tasks.begin(), m_tasks.end(), [&](const auto &task) { return task.id == id; });
    // The task may have left the list before the menu is asked for; the menu is then empty and not
    // null.
    if (found == m_tasks.end()) return menu;
    const AssistantBackgroundTask task = *found;
    if (isStoppable(task)) {
        QAction *stop = menu->addAction(QStringLiteral("Stop"));
        stop->setEnabled(!m_stopping.contains(id));
        connect(stop, &QAction::triggered, this, [this, id] {
            if (m_onStop) m_onStop(id);
        });
    }
    QAction *copy = menu->addAction(QStringLiteral("Copy Description"));
    // The headline is captured as it read when the menu was built, and goes to the clipboard
    // without the conversion that plainAgentText applies for display.
    connect(copy, &QAction::triggered, this, [headline = task.headline()] {
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(QString::fromStdString(headline));
    });
    return menu;
}

QStringList BackgroundTasksPopover::statusTexts() const
{
    QStringList texts;
    // isVisibleTo asks whether the label would show if the popup did, so the result also holds
    // before the popup is on screen. A row without a status gives an empty entry, which keeps the
    // indexes aligned with the rows.
    for (const Row *row : m_rowViews) texts.push_back(row->status->isVisibleTo(this) ? row->status->text() : QString());
    return texts;
}

QStringList BackgroundTasksPopover::headlines() const
{
    QStringList texts;
    for (const Row *row : m_rowViews) texts.push_back(row->headline->text());
    return texts;
}

// The lines depend on the row's present width, so the answer is meaningful once the layout has
// run. An unknown id gives an empty list, as does an empty headline.
QStringList BackgroundTasksPopover::shownHeadline(const std::string &id) const
{
    for (const Row *row : m_rowViews)
        if (row->id == id) return row->headline->shownLines();
    return {};
}

QWidget *BackgroundTasksPopover::row(const std::string &id) const
{
    for (Row *row : m_rowViews)
        if (row->id == id) return row;
    return nullptr;
}

// Moves the focus by step without wrapping round: with three rows, going down from the last gives
// index 3 and changes nothing. Without a starting row, a positive step takes the first row and a
// negative one the last; an empty list falls out at the range check either way.
void BackgroundTasksPopover::focusRow(QWidget *from, int step)
{
    const auto at = std::find(m_rowViews.begin(), m_rowViews.end(), from);
    if (at == m_rowViews.end() && from) return;
    // From no row: the first row, or the last.
    const std::ptrdiff_t index = from ? (at - m_rowViews.begin()) + step : step > 0 ? 0 : std::ptrdiff_t(m_rowViews.size()) - 1;
    if (index < 0 || index >= std::ptrdiff_t(m_rowViews.size())) return;
    m_rowViews[size_t(index)]->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

// Null for an unknown id and also for a scheduled task, whose row has no stop button.
QWidget *BackgroundTasksPopover::stopButton(const std::string &id) const
{
    for (Row *row : m_rowViews)
        if (row->id == id) return row->stop;
    return nullptr;
}

void BackgroundTasksPopover::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // The status lines tick from the moment the popover opens.
    tick();
    // Started after the first tick, so the texts are current at once and a second passes before
    // the next refresh.
    m_timer->start();
}

void BackgroundTasksPopover::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    layoutHeader();
    placeParts();
}

void BackgroundTasksPopover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), EditorPalette::background(m_dark));
    QColor rim = EditorPalette::resolvedLabelColor(m_dark);
    rim.setAlphaF(0.12f);
    painter.setPen(rim);
    // Half a point inwards puts the middle of the one-point pen inside the popup; on the bare
    // rectangle half of the line would fall outside and be cut off.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace tamb
