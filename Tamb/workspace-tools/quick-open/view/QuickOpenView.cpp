/*
 * Lays out and paints the quick open card and keeps it in step with QuickOpenState in both
 * directions. Typing goes through writeField() into the query; changes come back through the
 * state's `changed` signal, where a focus request or a new selection is handled alone and anything
 * else runs sync(), which refreshes the field, the list and the card's size. The keys that steer
 * the list are taken from the field by eventFilter(), so the field can keep the focus throughout.
 * The layout is done by hand in resizeEvent(), and sizeHint() has to add up to the same heights.
 */
#include "workspace-tools/quick-open/view/QuickOpenView.h"

#include "workspace-tools/quick-open/PaletteCommand.h"
#include "workspace-tools/quick-open/QuickOpenState.h"
#include "workspace-tools/quick-open/view/MatchedText.h"
#include "workspace-tools/quick-open/view/QuickOpenList.h"

#include "foundation/view/ClearField.h"
#include "foundation/view/FieldFocus.h"

#include <QtCore/QTimer>
#include <QtGui/QFontMetricsF>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

#include <cmath>

namespace tamb {

namespace {

constexpr int kPadding = 14;
constexpr int kRowPadding = 9;

// Measured once, on the first call, and kept. It uses the full size of 18, so the row keeps its
// height when fittedFontSize() shrinks the text.
int queryFieldHeight()
{
    static const int height = [] {
        const QFontMetricsF metrics(listFont(18));
        return int(std::ceil(metrics.ascent() + metrics.descent() + metrics.leading())) + 4;
    }();
    return height;
}

} // namespace

QuickOpenView::QuickOpenView(QuickOpenState &state, std::function<void()> onOpen, std::function<void()> onClose, int width,
                             QWidget *parent)
    : QWidget(parent), m_state(state), m_onOpen(std::move(onOpen)), m_onClose(std::move(onClose)), m_width(width)
{
    setObjectName(QStringLiteral("quickOpen"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Stays empty: the label only reserves the place where paintEvent() draws the mode symbol.
    m_mode = new QLabel(this);
    m_mode->setFixedSize(18, 18);
    m_chevron = new QLabel(QStringLiteral("›"), this);
    m_chevron->setFixedWidth(10);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("quickOpenField"));
    m_field->setFrame(false);
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    clearFieldGround(m_field);
    m_field->installEventFilter(this);
    m_clear = new QToolButton(this);
    m_clear->setObjectName(QStringLiteral("quickOpenClear"));
    m_clear->setText(QStringLiteral("✕"));
    m_clear->setAutoRaise(true);
    m_clear->setToolTip(QStringLiteral("Clear"));
    // Clicking the button leaves the keyboard with the field.
    m_clear->setFocusPolicy(Qt::NoFocus);
    m_separator = new QWidget(this);
    m_separator->setAutoFillBackground(true);
    m_list = new QuickOpenList(state, [this] {
        if (m_onOpen) m_onOpen();
    }, this);

    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) { writeField(text); });
    connect(m_clear, &QToolButton::clicked, this, [this] {
        m_state.setQuery("");
        m_field->setFocus();
    });
    // Taken before connecting, so that only requests and moves made from here on count as new.
    m_lastFocusRequest = state.focusRequest();
    m_lastSelected = state.selectedIndex();
    m_changed = state.changed.connect([this](QuickOpenState::Property property) {
        if (property == QuickOpenState::Property::FocusRequest) {
            if (m_state.focusRequest() != m_lastFocusRequest) focusField();
            m_lastFocusRequest = m_state.focusRequest();
            return;
        }
        if (property == QuickOpenState::Property::SelectedIndex) {
            // The old index gives the direction of travel, so it is updated only after the list
            // has followed.
            m_list->followSelection(m_lastSelected, m_state.selectedIndex());
            m_lastSelected = m_state.selectedIndex();
            m_list->viewport()->update();
            return;
        }
        sync();
    });
    // A running task's timer counts up once a second.
    auto *ticker = new QTimer(this);
    ticker->setInterval(1000);
    connect(ticker, &QTimer::timeout, this, [this] {
        // The timer runs all the time but repaints only in command mode with at least one item
        // that has a start time.
        for (const auto &item : m_state.commandResults())
            if (item.elapsedSince && m_state.isCommandMode()) {
                m_list->viewport()->update();
                return;
            }
    });
    ticker->start();
    sync();
    focusField();
}

QuickOpenView::~QuickOpenView() = default;

QString QuickOpenView::fieldText() const
{
    if (const auto command = CommandPalette::commandPaletteQuery(m_state.query())) return QString::fromStdString(*command);
    return QString::fromStdString(m_state.query());
}

// The field leaves out the ">" of command mode, so it is put back: "ab" becomes the query ">ab".
// m_writing keeps a sync during setQuery() from touching the text being typed. The sync afterwards
// brings the two together: a ">" typed in file mode starts command mode, and the field is emptied.
void QuickOpenView::writeField(const QString &text)
{
    m_writing = true;
    const std::string typed = text.toStdString();
    m_state.setQuery(m_state.isCommandMode() ? ">" + typed : typed);
    m_writing = false;
    sync();
}

void QuickOpenView::syncField()
{
    const QString text = fieldText();
    // Setting the same text again would move the cursor to the end while the user edits in the
    // middle. setText() does not emit textEdited, so this does not lead back into writeField().
    if (!m_writing && m_field->text() != text) {
        m_field->setText(text);
        m_field->setCursorPosition(int(text.size()));
    }
    const bool command = m_state.isCommandMode();
    m_field->setPlaceholderText(command ? QStringLiteral("Quick Action") : QStringLiteral("Open Quickly"));
    m_chevron->setVisible(command);
    m_clear->setVisible(!m_state.query().empty());
    m_field->setFont(listFont(fittedFontSize(m_field->text(), m_field->width())));
}

void QuickOpenView::sync()
{
    syncField();
    const bool rows = m_state.rowCount() > 0;
    m_separator->setVisible(rows);
    m_list->setVisible(rows);
    m_list->contentChanged();
    updateGeometry();
    resize(sizeHint());
    // resize() sends no resize event when the size stays the same, yet the chevron or the clear
    // button may have come or gone, so the layout is run by hand.
    QResizeEvent relayout(size(), size());
    resizeEvent(&relayout);
    update();
}

// Without rows the card is the query row alone; with 3 rows it grows by the separator's 1 and the
// list's 114.
QSize QuickOpenView::sizeHint() const
{
    int height = queryFieldHeight() + 2 * kRowPadding;
    if (m_state.rowCount() > 0) height += 1 + m_list->preferredHeight();
    return QSize(m_width, height);
}

void QuickOpenView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int rowHeight = queryFieldHeight() + 2 * kRowPadding;
    int x = kPadding + 6;
    m_mode->setGeometry(x, (rowHeight - 18) / 2, 18, 18);
    x += 18 + 8;
    if (m_chevron->isVisible()) {
        m_chevron->setGeometry(x, (rowHeight - 18) / 2, 10, 18);
        x += 10 + 6;
    }
    // The button's 18, its margin of 6 and a gap of 8 before it. In a card 460 wide without the
    // chevron the field starts at 46 and is 400 wide, or 368 beside the button: it then ends at
    // 414 and the button starts at 422.
    const int clearWidth = m_clear->isVisible() ? 18 + 8 + 6 : 0;
    m_field->setGeometry(x, kRowPadding, width() - x - kPadding - clearWidth, queryFieldHeight());
    if (m_clear->isVisible()) m_clear->setGeometry(width() - kPadding - 6 - 18, (rowHeight - 18) / 2, 18, 18);
    m_separator->setGeometry(0, rowHeight, width(), 1);
    m_list->setGeometry(0, rowHeight + 1, width(), m_list->preferredHeight());
    // Fitted again because syncField() ran with the width from before this layout.
    m_field->setFont(listFont(fittedFontSize(m_field->text(), m_field->width())));
}

void QuickOpenView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette colours = palette();
    painter.setPen(QPen(QColor(colours.color(QPalette::WindowText).red(), colours.color(QPalette::WindowText).green(),
                               colours.color(QPalette::WindowText).blue(), 40),
                        1));
    painter.setBrush(colours.color(QPalette::Window));
    // Half a pixel in, so that the outline, 1 wide, lies on whole pixels instead of being smeared
    // over two.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    QColor separator = colours.color(QPalette::WindowText);
    separator.setAlphaF(0.12f);
    // The separator fills itself from its palette; setting the colour here lets it follow a change
    // of the card's palette.
    QPalette line = m_separator->palette();
    line.setColor(QPalette::Window, separator);
    m_separator->setPalette(line);

    // The mode symbol: a magnifier for files, the command sign for
    // commands; placeholder grey while the query is empty.
    QColor symbol = colours.color(QPalette::WindowText);
    if (m_state.query().empty()) symbol = colours.color(QPalette::PlaceholderText);
    const QRectF box = QRectF(m_mode->geometry());
    painter.setPen(QPen(symbol, 1.8, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    if (m_state.isCommandMode()) {
        const QPointF c = box.center();
        painter.drawPolyline(QPolygonF{QPointF(c.x() - 5, c.y() - 5), QPointF(c.x() + 1, c.y()), QPointF(c.x() - 5, c.y() + 5)});
        painter.drawLine(QPointF(c.x() + 1, c.y() + 5), QPointF(c.x() + 6, c.y() + 5));
    } else {
        painter.drawEllipse(QRectF(box.left() + 2, box.top() + 2, 10, 10));
        painter.drawLine(QPointF(box.left() + 11, box.top() + 11), QPointF(box.left() + 16, box.top() + 16));
    }
}

void QuickOpenView::focusField()
{
    // With nothing selected and the cursor at the end, typing continues the query instead of
    // replacing it.
    focusFieldOnNextTurn(m_field, [](QLineEdit &field) {
        field.deselect();
        field.setCursorPosition(int(field.text().size()));
    });
}

// Sees key presses before the field does; returning true keeps them from it, so Up, Down, Return
// and Escape never edit the text.
bool QuickOpenView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_field || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    switch (key->key()) {
    case Qt::Key_Up:
        m_state.moveSelection(-1);
        return true;
    case Qt::Key_Down:
        m_state.moveSelection(1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_onOpen) m_onOpen();
        return true;
    case Qt::Key_Escape:
        if (m_onClose) m_onClose();
        return true;
    default:
        break;
    }
    // The field looks empty in command mode with nothing after the ">":
    // Backspace leaves command mode, and a blank does not gather there.
    const bool emptyCommand = CommandPalette::commandPaletteQuery(m_state.query()) == std::optional<std::string>("");
    // Outside command mode the query is none, which differs from the empty string, so this does
    // not apply there. Holding Backspace to delete a command stops at the empty field: repeats do
    // not leave command mode, a fresh press does.
    if (emptyCommand && !key->isAutoRepeat() && key->modifiers() == Qt::NoModifier) {
        if (key->key() == Qt::Key_Backspace) {
            m_state.showFiles();
            return true;
        }
        if (key->key() == Qt::Key_Space) return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Text widths do not grow exactly with the font size, so the proportional estimate is measured and
// corrected once. For a width of 300 and a natural 400 the estimate is 13.5; if that measures 306,
// the result is 13.5 * 300 / 306, about 13.2. At a natural 600 it would be near 9 and is held at
// 12, where the text no longer fits.
double QuickOpenView::fittedFontSize(const QString &text, double width)
{
    if (width <= 0 || text.isEmpty()) return 18;
    const double natural = QFontMetricsF(listFont(18)).horizontalAdvance(text);
    if (natural <= width) return 18;
    const double estimate = width * 18 / natural;
    const double measured = QFontMetricsF(listFont(estimate)).horizontalAdvance(text);
    const double corrected = estimate * width / std::max(measured, 1.0);
    return std::clamp(corrected, 12.0, 18.0);
}

// Both candidates keep one row beyond the selection in view, and the list's spacer at either end.
// With 20 rows, height 390 and offset 0, moving from 10 to 11 needs the bottom of row 12 at 402,
// so the target is 12; moving on to 18 takes the total of 624 and gives 234. An unchanged index
// counts as moving down.
std::optional<double> QuickOpenView::scrollTarget(int oldIndex, int newIndex, int n, double offset, double viewport)
{
    if (newIndex < 0 || newIndex > n - 1 || viewport <= 0) return std::nullopt;
    const double total = n * rowHeight + 2 * listSpacer;
    const double maxOffset = std::max(total - viewport, 0.0);
    double up = newIndex < 2 ? 0 : (newIndex - 1) * rowHeight + listSpacer;
    // Moving up may only lower the offset and moving down only raise it, so the list rests while
    // the neighbour is already in view.
    up = std::min(up, offset);
    double down = newIndex + 1 < n - 1 ? (newIndex + 1) * rowHeight + listSpacer + rowHeight : total;
    down = std::max(down - viewport, offset);
    double target = newIndex >= oldIndex ? down : up;
    target = std::min(std::max(target, 0.0), maxOffset);
    // Differences of half a pixel or less count as staying.
    if (std::abs(target - offset) <= 0.5) return std::nullopt;
    return target;
}

} // namespace tamb
