/*
 * Shows an account's usage in two forms: compact lines of label, meter, share and reset time for
 * the row, and full bars in a pop-up. The free functions turn a bar or a date into the text and
 * widths that paintEvent() draws at the places meterRect() and resetRect() work out. The pop-up
 * keeps its own copy of the entry; setEntry() stores a changed one and rebuild() replaces the
 * widgets. Its height is fitted before it is placed, because place() reads the current height.
 * Both widgets work from a time handed in, not from the clock.
 */
#include "assistant/accounts/view/AccountMeters.h"
#include "foundation/ChangedField.h"
#include "foundation/view/PlainText.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QScreen>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "assistant/accounts/AccountAddRequest.h"
#include "assistant/accounts/view/AccountControls.h"
#include "assistant/ui/chatview/UsagePopover.h"
#include "look/palette/EditorPalette.h"

namespace tamb {

namespace {

constexpr int lineHeight = 14;
constexpr int lineGap = 3;
constexpr int cellGap = 4;
constexpr int labelWidth = 34;
constexpr int shareWidth = 32;
constexpr int resetWidth = 58;

// The reset cell: 58 points, or what the longest reset time takes in this
// font when that is more (a weekday, the hour and the AM/PM mark).
int resetCellWidth(const QFont &font)
{
    // Measured at 11, the size paintEvent() draws at; rounding up keeps a fraction of a point from
    // clipping the last letter.
    static const QString widest = QStringLiteral("Wed 12:00 PM");
    return std::max(resetWidth, int(std::ceil(QFontMetricsF(accountsFont(font, 11)).horizontalAdvance(widest))));
}
constexpr int minimumMeter = 48;
constexpr int meterHeight = 5;

QColor primaryAt(bool dark, double opacity)
{
    QColor colour = EditorPalette::resolvedLabelColor(dark);
    colour.setAlphaF(float(opacity));
    return colour;
}

std::string capitalised(std::string word)
{
    // tolower and toupper accept only unsigned char values or EOF, so bytes above 127 are cast
    // first. "OPUS" and "opus" both become "Opus".
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (!word.empty()) word[0] = char(std::toupper((unsigned char)word[0]));
    return word;
}

QLabel *plainLabel(const QString &text, int pixelSize, QWidget *parent, QFont::Weight weight = QFont::Normal)
{
    auto *label = new QLabel(text, parent);
    // Names and readings are the agent's or the user's text, never markup.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

} // namespace

std::string accountMeterLabel(const PlanUsage::Bucket &bucket)
{
    switch (bucket.kind) {
    case PlanUsage::Bucket::Kind::Session: return "5h";
    case PlanUsage::Bucket::Kind::Weekly: return "Week";
    case PlanUsage::Bucket::Kind::Model: break;
    }
    // Only the first word fits the 34-point label cell: "  opus 4" has start 2 and end 6, which
    // gives "Opus". A name of nothing but spaces, or an empty one, has no start and comes back
    // unchanged.
    const size_t start = bucket.model.find_first_not_of(' ');
    if (start == std::string::npos) return capitalised(bucket.model);
    const size_t end = bucket.model.find(' ', start);
    return capitalised(bucket.model.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

std::string accountMeterShare(const PlanUsage::Bar &bar)
{
    if (!bar.window) return {};
    // Tested before the fraction, so a window at its limit says "Limit" even when its fraction
    // can't be read.
    if (bar.window->atLimit) return "Limit";
    if (!bar.window->hasReadableFraction()) return {};
    return bar.window->percentLabel(true);
}

std::string accountMeterReset(const PlanUsage::Bar &bar, Date now)
{
    if (!bar.window || !bar.window->resetsAt) return {};
    return formatUsageReset(*bar.window->resetsAt, now);
}

std::optional<double> accountMeterFill(const PlanUsage::Bar &bar, double width)
{
    if (!bar.window || !bar.window->hasReadableFraction()) return std::nullopt;
    const double fraction = bar.window->fraction;
    if (fraction > 1) return width;
    // In a meter 48 wide, 0.5 fills 24, while 0.02 would fill 0.96 and is raised to 3; a reading
    // of 0 also shows 3. The outer min matters for a meter narrower than that minimum.
    return std::min(width, std::max(3.0, fraction * width));
}

// The bars and the time are fixed for the widget's life, so a newer reading needs a new widget,
// which AccountRow makes when it builds its status area again.
AccountMeters::AccountMeters(std::vector<PlanUsage::Bar> bars, bool stale, Date now, QWidget *parent)
    : QWidget(parent), m_bars(std::move(bars)), m_stale(stale), m_now(now)
{
    setObjectName(QStringLiteral("meters"));
    // Clicks fall through to the widget behind, which in an account row is the button that opens
    // the pop-up.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize AccountMeters::sizeHint() const
{
    const int lines = int(m_bars.size());
    // Three bars take 3 * 14 + 2 * 3 = 48 points. The max stops an empty list from counting -1
    // gaps, so it asks for height 0.
    return {int(accountTrailingMinimum), lines * lineHeight + std::max(0, lines - 1) * lineGap};
}

QSize AccountMeters::minimumSizeHint() const { return sizeHint(); }

bool AccountMeters::dark() const { return accountsAreDark(this); }

QRectF AccountMeters::meterRect(int index) const
{
    // A widget 400 wide gets a block of 296 starting at x 104. One narrower than 184 gets a
    // negative left, so the trailing side stays in view and the leading side is cut.
    const double w = std::clamp<double>(width(), 184, 296);
    const double left = width() - w; // trailing-aligned
    // The meter takes what the cells beside it leave. With a 58-point reset
    // cell that is 48 points at the least; where this font's reset times
    // need a wider cell, the meter gives up that room rather than push the
    // time past the trailing edge, where its AM/PM mark would be cut off.
    const double room = w - labelWidth - shareWidth - resetCellWidth(font()) - 3 * cellGap;
    // With a 58-point reset cell a block of 184 leaves 184 - 34 - 32 - 58 - 12 = 48, and one of
    // 296 leaves 160. The floor keeps the rectangle from turning negative when the cells leave
    // nothing: a track 5 wide with ends of radius 2.5 is a dot.
    const double meterWidth = std::max<double>(room, meterHeight);
    const double top = index * (lineHeight + lineGap) + (lineHeight - meterHeight) / 2.0;
    return {left + labelWidth + cellGap, top, meterWidth, double(meterHeight)};
}

QRectF AccountMeters::resetRect(int index) const
{
    // Built from the meter's right edge, so it moves with whatever width the meter was given; the
    // share cell lies between the two.
    const QRectF meter = meterRect(index);
    return {meter.right() + cellGap + shareWidth + cellGap, index * double(lineHeight + lineGap), double(resetCellWidth(font())),
            double(lineHeight)};
}

QColor AccountMeters::fillColour(int index) const
{
    // at() throws for an index outside the bars. A bar without a window is tinted as fraction 0.
    const PlanUsage::Bar &bar = m_bars.at(size_t(index));
    return usageTint(m_stale, false, bar.window ? bar.window->fraction : 0, dark());
}

void AccountMeters::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = this->dark();
    QFont small = font();
    small.setPixelSize(11);
    painter.setFont(small);
    for (int index = 0; index < int(m_bars.size()); ++index) {
        const PlanUsage::Bar &bar = m_bars[size_t(index)];
        const QRectF meter = meterRect(index);
        const double top = index * (lineHeight + lineGap);
        painter.setPen(primaryAt(dark, 0.54));
        // The label cell is worked back from the meter and so begins at the block's left edge;
        // flush right, its text ends 4 points before the track.
        painter.drawText(QRectF(meter.left() - cellGap - labelWidth, top, labelWidth, lineHeight), Qt::AlignRight | Qt::AlignVCenter,
                         QString::fromStdString(accountMeterLabel(bar.bucket)));
        // Without this the track and the fill would be outlined in the pen used for the label. The
        // pen is set again before the share is drawn.
        painter.setPen(Qt::NoPen);
        painter.setBrush(primaryAt(dark, bar.window ? 0.12 : 0.06));
        painter.drawRoundedRect(meter, meterHeight / 2.0, meterHeight / 2.0);
        // No value means nothing is drawn over the track, which sets an unknown share apart from a
        // reading of 0 with its 3-point stub.
        if (const std::optional<double> fill = accountMeterFill(bar, meter.width())) {
            painter.setBrush(fillColour(index));
            painter.drawRoundedRect(QRectF(meter.left(), meter.top(), *fill, meter.height()), meterHeight / 2.0, meterHeight / 2.0);
        }
        QColor shareInk = primaryAt(dark, m_stale ? 0.54 : 0.72);
        // The limit's red replaces the grey ink; in an old reading its alpha drops to 178 of 255,
        // about 70 percent.
        if (bar.window && bar.window->atLimit) shareInk = QColor(255, 59, 48, m_stale ? 178 : 255);
        painter.setPen(shareInk);
        const QRectF share(meter.right() + cellGap, top, shareWidth, lineHeight);
        painter.drawText(share, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(accountMeterShare(bar)));
        painter.setPen(primaryAt(dark, 0.54));
        painter.drawText(resetRect(index), Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(accountMeterReset(bar, m_now)));
    }
}

std::string relativeTimeText(Date date, Date now)
{
    const double age = now.secondsSince(date);
    // A date later than now gives a negative age and also reads "now".
    if (age < 60) return "now";
    const auto count = [](double value, const char *unit) {
        // The fraction is cut off, not rounded: 119 seconds are 1.98 minutes and read "1 minute
        // ago", 7200 seconds read "2 hours ago". The unit is given in the singular and takes its
        // "s" here.
        const long long whole = std::max(1LL, (long long)value);
        return std::to_string(whole) + " " + unit + (whole == 1 ? "" : "s") + " ago";
    };
    if (age < 3600) return count(age / 60, "minute");
    if (age < 86400) return count(age / 3600, "hour");
    // Goes by elapsed time, 24 up to 48 hours, not by the calendar: something from 22 hours ago
    // reads "22 hours ago" even when midnight lies between.
    if (age < 2 * 86400) return "yesterday";
    return count(age / 86400, "day");
}

std::string accountUsageCaption(const AccountUsageStore::Entry &entry, Date now)
{
    const AccountUsageStore::Entry::Caption caption = entry.caption(now);
    using Kind = AccountUsageStore::Entry::Caption::Kind;
    switch (caption.kind) {
    case Kind::AsOf: return "as of " + relativeTimeText(caption.asOf, now);
    // Silent still names the time of the last fetch when there is one; only an entry never fetched
    // gives an empty caption.
    case Kind::Silent: return entry.fetchedAt ? "as of " + relativeTimeText(*entry.fetchedAt, now) : std::string();
    case Kind::Failed:
        // A failure is worded by what is still on show: with a live plan the old bars remain,
        // without one there is nothing to read.
        return entry.livePlan(now) ? "Couldn\u2019t refresh \u2014 showing the last reading." : "Couldn\u2019t read usage.";
    case Kind::Refreshing: return "Refreshing\u2026";
    }
    return {};
}

AccountUsagePopover::AccountUsagePopover(std::string name, AccountUsageStore::Entry entry, Retry retry, UseReset useReset, Date now,
                                         QWidget *parent)
    : QFrame(parent, Qt::Popup)
    , m_name(std::move(name))
    , m_entry(std::move(entry))
    , m_retry(std::move(retry))
    , m_useReset(std::move(useReset))
    , m_now(now)
{
    setObjectName(QStringLiteral("accountUsagePopover"));
    // close() also deletes the pop-up, so an owner has to drop its pointer then; AccountRow
    // watches destroyed() to take the highlight off its button.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(popoverWidth);
    // Must exist before rebuild(), which empties and fills layout() without checking it.
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(10);
    rebuild();
}

void AccountUsagePopover::setEntry(AccountUsageStore::Entry entry, Date now)
{
    // An equal entry changes nothing, m_now included, so the relative times on show stay as they
    // were and the keyboard focus isn't disturbed.
    if (!storeIfChanged(m_entry, std::move(entry))) return;
    m_now = now;
    rebuild();
}

QList<UsageBar *> AccountUsagePopover::bars() const
{
    QList<UsageBar *> found;
    // Looks at direct children only, which is why rebuild() detaches old bars at once: those
    // waiting for deletion would otherwise be found too.
    for (QWidget *child : findChildren<QWidget *>(QStringLiteral("usageBar"), Qt::FindDirectChildrenOnly))
        if (auto *bar = dynamic_cast<UsageBar *>(child)) found << bar;
    return found;
}

void AccountUsagePopover::rebuild()
{
    // A rebuild (the store's answer to Use Reset or Refresh) takes away the
    // widget that held the keyboard: the keyboard stays in the popover.
    QWidget *focused = QApplication::focusWidget();
    // Has to be asked before the widgets are hidden, since hiding the focused one moves the focus.
    const bool hadFocus = focused && (focused == this || isAncestorOf(focused));
    QLayout *stack = layout();
    while (QLayoutItem *item = stack->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            // Deleted later, not here, because a rebuild can start inside the click handler of one
            // of these very widgets, such as Refresh, whose signal is still being delivered.
            widget->deleteLater();
        }
        // takeAt() hands the layout item over to the caller; the widget it held is dealt with
        // separately above.
        delete item;
    }
    // The accessors return these pointers, and the retry button and reset section may not be made
    // again below, so stale values must not survive.
    m_caption = nullptr;
    m_retryButton = nullptr;
    m_resets = nullptr;
    const bool dark = accountsAreDark(this);
    auto *title = plainLabel(QString::fromStdString(m_name), 12, this, QFont::DemiBold);
    title->setObjectName(QStringLiteral("accountName"));
    title->setMinimumWidth(0);
    // Measured with the label's final font. The 28 is the layout's two side margins of 14, which
    // leaves 232 points for the name.
    title->setText(title->fontMetrics().elidedText(QString::fromStdString(m_name), Qt::ElideMiddle, popoverWidth - 28));
    stack->addWidget(title);
    const bool loading = m_entry.state == AccountUsageStore::State::Loading;
    const bool stale = m_entry.showsOldReading(m_now);
    for (const PlanUsage::Bar &bar : m_entry.bars(m_now)) {
        UsageBar::Inputs inputs;
        switch (bar.bucket.kind) {
        case PlanUsage::Bucket::Kind::Session: inputs.title = "Session (5h)"; break;
        case PlanUsage::Bucket::Kind::Weekly: inputs.title = "Weekly"; break;
        case PlanUsage::Bucket::Kind::Model: inputs.title = "Weekly (" + bar.bucket.model + ")"; break;
        }
        if (bar.window) {
            inputs.fraction = bar.window->fraction;
            inputs.detail = bar.window->percentLabel(true);
            inputs.reset = bar.window->resetsAt;
            inputs.atLimit = bar.window->atLimit;
            inputs.stale = stale;
        } else {
            // A bar whose window is missing keeps its place with a note, busy while a read is
            // under way.
            inputs.placeholder = true;
            inputs.placeholderNote = loading ? "Refreshing\u2026" : "Not read yet";
            inputs.placeholderBusy = loading;
        }
        stack->addWidget(new UsageBar(std::move(inputs), m_now, dark, this));
    }
    auto *footer = new QWidget(this);
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_caption = plainLabel(QString::fromStdString(accountUsageCaption(m_entry, m_now)), 11, footer);
    m_caption->setObjectName(QStringLiteral("usageCaption"));
    m_caption->setWordWrap(true);
    QPalette palette = m_caption->palette();
    palette.setColor(QPalette::WindowText, EditorPalette::secondaryLabelColor(dark));
    m_caption->setPalette(palette);
    if (m_entry.caption(m_now).kind == AccountUsageStore::Entry::Caption::Kind::Failed && m_entry.failure)
        m_caption->setToolTip(plainToolTip(QString::fromStdString(m_entry.failure->summary())));
    row->addWidget(m_caption, 1);
    // No button while a read is running, so a second one can't be asked for from here; an owner
    // that gives no retry function gets none either.
    if (m_retry && !loading) {
        const bool failed = m_entry.state == AccountUsageStore::State::Failed;
        m_retryButton = new QPushButton(failed ? QStringLiteral("Retry") : QStringLiteral("Refresh"), footer);
        m_retryButton->setObjectName(QStringLiteral("usageRetry"));
        m_retryButton->setFlat(true);
        m_retryButton->setFocusPolicy(Qt::TabFocus);
        QFont font = m_retryButton->font();
        font.setPixelSize(11);
        m_retryButton->setFont(font);
        m_retryButton->setCursor(Qt::PointingHandCursor);
        connect(m_retryButton, &QPushButton::clicked, this, [retry = m_retry] { retry(); });
        row->addWidget(m_retryButton);
    }
    stack->addWidget(footer);
    if (m_entry.resetCredits && m_useReset) {
        // The section is handed m_resetLocal and reports changes back into it, so its open list
        // and choice outlive the widget when the next rebuild replaces it.
        m_resets = new UsageResetSection(*m_entry.resetCredits, m_entry.resetState, m_useReset, m_now, m_resetLocal,
                                         [this](const UsageResetSection::Local &local) { m_resetLocal = local; }, this);
        stack->addWidget(m_resets);
    }
    fitHeight();
    // The new widgets show once the layout takes them, on the next turn.
    if (hadFocus)
        QTimer::singleShot(0, this, [this] {
            // Tried in order: the first visible control in the reset section that Tab can reach,
            // then the retry button, then the pop-up itself. The timer is bound to the pop-up and
            // does nothing once that is gone.
            QWidget *next = nullptr;
            if (m_resets)
                for (QWidget *child : m_resets->findChildren<QWidget *>())
                    if ((child->focusPolicy() & Qt::TabFocus) && child->isVisible()) {
                        next = child;
                        break;
                    }
            if (!next && m_retryButton && m_retryButton->isVisible()) next = m_retryButton;
            if (next) next->setFocus(Qt::OtherFocusReason);
            else setFocus(Qt::OtherFocusReason);
        });
}

bool AccountUsagePopover::event(QEvent *event)
{
    const bool handled = QFrame::event(event);
    // The reset section opens and closes inside the popover: its wrapped
    // lines need the height they take at the popover's width.
    if (event->type() == QEvent::LayoutRequest) fitHeight();
    return handled;
}

void AccountUsagePopover::fitHeight()
{
    QLayout *stack = layout();
    if (!stack) return;
    // The caption wraps, so the height depends on the width; the plain size hint serves only a
    // layout without such content.
    const int wanted = stack->hasHeightForWidth() ? stack->totalHeightForWidth(popoverWidth) : stack->totalSizeHint().height();
    // Resizing only on a difference also ends the cycle in which a resize brings another layout
    // request, which event() answers with this method.
    if (wanted > 0 && wanted != height()) {
        resize(popoverWidth, wanted);
        // Grown or shrunk while open (the reset list): placed afresh, so
        // its foot never hangs off the screen.
        if (isVisible() && m_anchor) place();
    }
}

void AccountUsagePopover::showBelow(QWidget *anchor)
{
    m_anchor = anchor;
    // Before show() the pop-up isn't visible, so fitHeight() won't place it; place() is therefore
    // called here, with the height already final.
    fitHeight();
    place();
    show();
}

void AccountUsagePopover::place()
{
    // An anchor taken off the screen (its row redrawn under the open
    // popover) says nothing of where the meters are: the popover stays.
    if (!m_anchor || !m_anchor->isVisible()) return;
    const QPoint top = m_anchor->mapToGlobal(QPoint(0, 0));
    QPoint at(top.x(), top.y() + m_anchor->height() + 4);
    const QRect room = m_anchor->screen() ? m_anchor->screen()->availableGeometry() : QRect();
    if (!room.isEmpty()) {
        // QRect::right() is left plus width minus 1, hence the + 1. The inner max keeps the upper
        // bound from falling below the lower one when the pop-up is wider than the screen, which
        // std::clamp doesn't allow.
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() + 1 - width())));
        // Below the meters while it fits there; above them when it does
        // not and there is more room above; else kept inside the screen.
        const int roomBelow = room.bottom() + 1 - at.y(), roomAbove = top.y() - 4 - room.top();
        // On a screen from 0 to 800, an anchor at 700 and 40 high puts the pop-up at 744 with 56
        // below and 696 above; a height of 200 doesn't fit, so it goes to 700 - 4 - 200 = 496.
        if (height() > roomBelow && roomAbove > roomBelow) at.setY(std::max(room.top(), top.y() - 4 - height()));
        else if (height() > roomBelow) at.setY(std::max(room.top(), room.bottom() + 1 - height()));
    }
    move(at);
}

} // namespace tamb
