/*
 * Draws a status pill for the language server entry that the model holds as current, and a popup
 * with that entry's details above it. Model changes arrive through one callback, sync(), which
 * takes the entry, drives the fade and the ring timer, and opens, rebuilds or closes the popup to
 * match the model's showDetail(). Clicks and dismissals don't touch the popup directly: they
 * change the model, and sync() carries the change out. The popup works on its own copy of the
 * entry and draws itself as a rounded panel with an arrow that points at the pill.
 */
#include "language/view/LSPStatusPillView.h"
#include "foundation/ChangedField.h"
#include "foundation/view/PopoverAdjusters.h"
#include "foundation/view/PlainText.h"
#include "foundation/view/CursorClaim.h"

#include <QApplication>
#include <QCursor>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "language/LSPState.h"
#include "language/view/ProblemMarks.h"
#include "look/glass/PillFade.h"
#include "look/glass/TambGlass.h"
#include "look/glass/WindowTranslucency.h"

namespace tamb {

namespace {

// sizeHint() adds these up and paintEvent() places the icon and label by them, so a change has to
// suit both. With the label 40 wide, the hint is ceil(9.5 + 12 + 5 + 40) + 10 = 77, and painting
// leaves the text 77 - 21.5 - 5 - 10 = 40.5.
constexpr int pillIconSize = 12;
constexpr int pillSpacing = 5;
constexpr qreal pillLeading = 9.5;
constexpr int pillTrailing = 10;

QFont pillFont()
{
    QFont font;
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    return font;
}

// One turn of the ring takes about a second.
constexpr int ringStepDegrees = 30;
// 360 / 30 gives 12 steps a turn, and 12 × 83 is 996 milliseconds.
constexpr int ringStepMilliseconds = 83;

// A reason or install line with its code spans in the monospaced face,
// one point smaller.
QString styledHTML(const std::string &text, int size)
{
    // The run's text is escaped and put in by the last arg() of each chain, so neither a "<" nor a
    // "%1" in a message can be taken for markup or a placeholder. At size 13 a code run comes out
    // at 12.
    QString html;
    for (const auto &run : LSPStatusStore::styledRuns(text)) {
        const QString escaped = QString::fromStdString(run.text).toHtmlEscaped();
        if (run.code)
            html += QStringLiteral("<span style=\"font-family:monospace; font-size:%1px\">%2</span>").arg(size - 1).arg(escaped);
        else
            html += escaped;
    }
    return QStringLiteral("<span style=\"font-size:%1px\">%2</span>").arg(size).arg(html);
}

QLabel *selectableLabel(const QString &text, QWidget *parent)
{
    // The label detects rich text by itself, which is how the spans from styledHTML() take effect.
    // Wrapping lets a long reason grow downwards, since the detail's width is fixed.
    auto *label = new QLabel(text, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

// "Project" or "Launch" in the caption face, then the value in the small
// monospaced face on one line, elided in the middle.
QWidget *captionRow(const QString &caption, const QString &value, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *title = new QLabel(caption, row);
    QFont captionFont = title->font();
    captionFont.setPixelSize(11);
    title->setFont(captionFont);
    title->setForegroundRole(QPalette::PlaceholderText);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    auto *text = new QLabel(row);
    text->setFont(mono);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The value is cut before layout to 380 - 28 - 60 = 292 pixels: the detail's fixed width, less
    // its two side margins of 14, less room for the caption and the gap. The tooltip keeps the
    // whole value.
    text->setText(QFontMetrics(mono).elidedText(value, Qt::ElideMiddle, 380 - 28 - 60));
    text->setToolTip(plainToolTip(value));
    layout->addWidget(title, 0, Qt::AlignBaseline);
    layout->addWidget(text, 1, Qt::AlignBaseline);
    return row;
}

} // namespace

LSPStatusPillView::LSPStatusPillView(std::shared_ptr<LSPState> state, QWidget *parent, Clock *clock)
    : QAbstractButton(parent), m_model(std::move(state), clock)
{
    setObjectName(QStringLiteral("lspPill"));
    // Set on the widget itself, so that sizeHint() measures with the same font that paintEvent()
    // draws with.
    setFont(pillFont());
    // The arrow over the pill, not the editor's I-beam beneath it; the pill
    // takes its own clicks.
    CursorClaim{Qt::ArrowCursor, true, {}}.apply(this);
    setFocusPolicy(Qt::NoFocus);
    m_glass = new TambGlass(this, Glass::regular(), GlassShape::capsule(), "lspPill", true);
    m_fade = new PillFade(this, fadeMilliseconds);
    m_ring = new QTimer(this);
    m_ring->setInterval(ringStepMilliseconds);
    connect(m_ring, &QTimer::timeout, this, [this] {
        m_ringAngle = (m_ringAngle + ringStepDegrees) % 360;
        update();
    });
    hide();
    m_model.setOnChange([this] { sync(); });
    connect(this, &QAbstractButton::clicked, this, [this] { m_model.toggleDetail(); });
    // Takes up the state the model already has, since the callback reports only later changes. It
    // has to come after the fade and the timer are made, because sync() uses both.
    sync();
}

LSPStatusPillView::~LSPStatusPillView()
{
    // The callback captures this view, so it is taken away before the members that sync() uses are
    // destroyed.
    m_model.setOnChange({});
    if (m_detail) m_detail->deleteLater();
}

QSize LSPStatusPillView::sizeHint() const
{
    // The height comes from the heavier weight and the width from the pill's own font. A line
    // height of 14.2 gives 15 + 10 = 25. Without an entry the name is empty, and only the icon and
    // the paddings count.
    QFont semibold = font();
    semibold.setWeight(QFont::DemiBold);
    const QFontMetricsF metrics(semibold);
    const int height = int(std::ceil(metrics.ascent() + metrics.descent() + metrics.leading())) + 10;
    const QString name = m_entry ? QString::fromStdString(m_entry->displayName) : QString();
    const int width = int(std::ceil(pillLeading + pillIconSize + pillSpacing + QFontMetricsF(font()).horizontalAdvance(name))) +
                      pillTrailing;
    return {width, height};
}

// Shown or hidden, the label, the tooltip and the detail follow the model
// on every change.
void LSPStatusPillView::sync()
{
    const bool visible = m_model.visible();
    // A hidden pill holds no entry, so painting and openDetail() do nothing then.
    m_entry = visible ? m_model.currentEntry() : std::nullopt;
    if (m_entry) {
        setToolTip(plainToolTip(QString::fromStdString(LSPStatusPillModel::tooltip(*m_entry))));
        setText(QString::fromStdString(m_entry->displayName));
    }
    fadeTo(visible);
    const bool turning = visible && m_entry && !LSPStatusPillModel::failed(*m_entry);
    // Starting a running timer begins its interval anew, so frequent model changes could hold the
    // ring still without this check.
    if (turning && !m_ring->isActive()) m_ring->start();
    if (!turning) m_ring->stop();
    updateGeometry();
    update();
    // A pill that goes away takes its detail with it. This pass only clears the flag and returns;
    // the popup is removed by a pass that finds showDetail() false.
    if (!visible && m_model.showDetail()) {
        m_model.setShowDetail(false);
        return;
    }
    if (m_model.showDetail() && !m_detail) openDetail();
    if (!m_model.showDetail() && m_detail) {
        // The flag is already false here, so the Hide event this causes passes through
        // eventFilter() without another model change. Clearing the pointer lets the next opening
        // build a new detail with a fresh copy of the entry.
        m_detail->hide();
        m_detail->deleteLater();
        m_detail = nullptr;
    }
    if (m_detail) m_detail->rebuild();
}

bool LSPStatusPillView::ringTurning() const { return m_ring->isActive(); }

// Shown at once and faded in, or faded out and then hidden; a reversal
// midway turns the fade around from where it is.
void LSPStatusPillView::fadeTo(bool shown)
{
    m_fade->fadeTo(shown);
}

bool LSPStatusPillView::shown() const { return m_fade->shown(); }

void LSPStatusPillView::openDetail()
{
    if (!m_entry) return;
    m_detail = new LSPStatusDetailView(m_model, *m_entry, this);
    m_detail->setWindowFlags(Qt::Popup);
    // Dismissing the popup closes the detail as a second click would.
    m_detail->setAttribute(Qt::WA_DeleteOnClose, false);
    // The size must be settled before placing, because placeDetail() centres the popup by its
    // width and sets it above the pill by its height.
    m_detail->adjustSize();
    placeDetail();
    m_detail->reshape();
    // From here on the pill sees the popup's Resize events, to place it again, and its Hide
    // events, to learn of a dismissal.
    m_detail->installEventFilter(this);
    m_detail->show();
}

void LSPStatusPillView::placeDetail()
{
    if (!m_detail) return;
    // The arrow's tip stays on the pill's centre when the body has to move
    // aside.
    const QPoint centre = mapToGlobal(QPoint(width() / 2, 0));
    // With the pill's centre at x 700, a popup 380 wide starts at 510 and its arrow sits at 190.
    // If it has to move to 560, the arrow goes to 700 - 560 = 140.
    const QPoint at = keptOnWindow(QPoint(centre.x() - m_detail->width() / 2, centre.y() - m_detail->height() - 1), m_detail->size(), this);
    m_detail->move(at);
    m_detail->setArrowX(centre.x() - at.x());
}

bool LSPStatusPillView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_detail && event->type() == QEvent::Resize) placeDetail();
    // Dismissed by Escape or a click elsewhere: closed, so that the next
    // click on the pill opens it again. A press on the pill itself closes
    // it as the pill's own click, which follows.
    if (watched == m_detail && event->type() == QEvent::Hide && m_model.showDetail()) {
        // A press on the pill hides the popup before the pill's click arrives. Clearing the flag
        // here as well would make that click toggle it back on and reopen the detail.
        const bool pressOnPill = QApplication::mouseButtons() != Qt::NoButton && rect().contains(mapFromGlobal(QCursor::pos()));
        // Queued because the model change leads to sync(), which hides and discards the popup
        // while it would still be handling its own Hide event.
        if (!pressOnPill) QMetaObject::invokeMethod(this, [this] { m_model.setShowDetail(false); }, Qt::QueuedConnection);
    }
    return QAbstractButton::eventFilter(watched, event);
}

void LSPStatusPillView::paintEvent(QPaintEvent *)
{
    if (!m_entry) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    m_glass->paint(painter);

    const bool failed = LSPStatusPillModel::failed(*m_entry);
    const QRectF icon(pillLeading, (height() - pillIconSize) / 2.0, pillIconSize, pillIconSize);
    if (failed) {
        QPainterPath triangle;
        // In a pill 25 high the sign spans y 6 to 18, so the exclamation mark's stroke runs from
        // 10 to 14 and its dot sits at 16.
        const QRectF sign = icon.translated(0, -0.5);
        triangle.moveTo(sign.center().x(), sign.top());
        triangle.lineTo(sign.right(), sign.bottom());
        triangle.lineTo(sign.left(), sign.bottom());
        triangle.closeSubpath();
        painter.fillPath(triangle, pillWarningColour());
        painter.setPen(QPen(Qt::white, 1.4));
        painter.drawLine(QPointF(sign.center().x(), sign.top() + 4), QPointF(sign.center().x(), sign.bottom() - 4));
        painter.drawPoint(QPointF(sign.center().x(), sign.bottom() - 2));
    } else {
        // A small turning progress ring, at 0.65 of the frame: a faint
        // track and a bright arc that goes round.
        const qreal inset = pillIconSize * 0.35 / 2;
        // The inset is 12 × 0.35 / 2 = 2.1 on each side, which leaves a circle 7.8 across.
        const QRectF circle = icon.adjusted(inset, inset, -inset, -inset);
        QColor ring = palette().color(QPalette::WindowText);
        ring.setAlphaF(0.18);
        painter.setPen(QPen(ring, 1.5));
        painter.drawEllipse(circle);
        ring.setAlphaF(0.7);
        painter.setPen(QPen(ring, 1.5, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. 90
        // minus the ring's angle therefore starts at the top and moves clockwise as the angle
        // grows, and the negative span draws 100 degrees clockwise from there.
        painter.drawArc(circle, (90 - m_ringAngle) * 16, -100 * 16);
    }
    QColor textColour = palette().color(QPalette::WindowText);
    textColour.setAlphaF(failed ? 0.9 : 0.6);
    painter.setPen(textColour);
    painter.setFont(font());
    const QRectF textRect(icon.right() + pillSpacing, 0, width() - icon.right() - pillSpacing - pillTrailing, height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text());
}

LSPStatusDetailView::LSPStatusDetailView(LSPStatusPillModel &model, LSPStatusStore::Entry snapshot, QWidget *parent)
    : QFrame(parent), m_model(model), m_snapshot(std::move(snapshot))
{
    setObjectName(QStringLiteral("lspPillDetail"));
    setFrameShape(QFrame::NoFrame);
    setFixedWidth(380);
    m_arrowX = 380 / 2;
    m_column = new QVBoxLayout(this);
    // The arrow is part of the widget's own height, so the bottom margin grows by it to keep the
    // content inside the body.
    m_column->setContentsMargins(14, 14, 14, 14 + arrowHeight);
    m_column->setSpacing(10);
    rebuild();
}

void LSPStatusDetailView::setArrowX(int x)
{
    // Keeps the arrow's base on the straight part of the edge, clear of the rounded corners. The
    // inner max() holds the upper bound at or above the lower one, which std::clamp requires even
    // when the widget is very narrow.
    const int clamped = std::clamp(x, cornerRadius + arrowHalfWidth, std::max(cornerRadius + arrowHalfWidth, width() - cornerRadius - arrowHalfWidth));
    if (!storeIfChanged(m_arrowX, clamped)) return;
    reshape();
    update();
}

void LSPStatusDetailView::reshape()
{
    // Only the outline is drawn; the corners and the sides of the arrow
    // show what lies beneath, or are cut away where nothing can show
    // through.
    shapeFloatingWindow(*this, outline());
}

void LSPStatusDetailView::resizeEvent(QResizeEvent *event)
{
    // The outline is computed from the width and height, so a shape made for the old size would no
    // longer fit.
    QFrame::resizeEvent(event);
    reshape();
}

QPainterPath LSPStatusDetailView::outline() const
{
    // The half-pixel inset puts the one-pixel border on whole pixels. The arrow's base starts one
    // pixel inside the body so that the two overlap and unite into a single contour, and its tip
    // ends half a pixel above the widget's lower edge.
    const QRectF body(0.5, 0.5, width() - 1.0, height() - arrowHeight - 1.0);
    QPainterPath path;
    path.addRoundedRect(body, cornerRadius, cornerRadius);
    QPainterPath arrow;
    arrow.moveTo(m_arrowX - arrowHalfWidth, body.bottom() - 1);
    arrow.lineTo(m_arrowX, body.bottom() + arrowHeight);
    arrow.lineTo(m_arrowX + arrowHalfWidth, body.bottom() - 1);
    arrow.closeSubpath();
    return path.united(arrow).simplified();
}

void LSPStatusDetailView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.18);
    painter.setPen(QPen(border, 1));
    painter.setBrush(palette().color(QPalette::Window));
    // The same path shapes the window in reshape(), so the border follows the cut edge.
    painter.drawPath(outline());
}

void LSPStatusDetailView::rebuild()
{
    while (auto *item = m_column->takeAt(0)) {
        delete item->widget(); // only ever rebuilt outside the children's own handlers
        delete item;
    }
    m_button = nullptr;
    // Asks the model anew about the entry copied at opening, so the detail stays with that entry
    // even if the pill moves on to another.
    const auto detail = m_model.detail(m_snapshot);

    auto *header = new QWidget(this);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(6);
    auto *name = new QLabel(QString::fromStdString(detail.displayName), header);
    QFont headline = name->font();
    headline.setPixelSize(13);
    headline.setWeight(QFont::DemiBold);
    name->setFont(headline);
    auto *word = new QLabel(QString::fromStdString(detail.statusWord), header);
    QFont caption = word->font();
    caption.setPixelSize(11);
    caption.setWeight(QFont::DemiBold);
    word->setFont(caption);
    if (detail.warning) {
        QPalette palette = word->palette();
        palette.setColor(QPalette::WindowText, pillWarningColour());
        word->setPalette(palette);
    } else {
        word->setForegroundRole(QPalette::PlaceholderText);
    }
    headerRow->addWidget(name, 0, Qt::AlignBaseline);
    headerRow->addWidget(word, 0, Qt::AlignBaseline);
    headerRow->addStretch();
    m_column->addWidget(header);

    if (detail.reason) m_column->addWidget(selectableLabel(styledHTML(*detail.reason, 13), this));
    if (detail.installLine) {
        auto *install = selectableLabel(styledHTML(*detail.installLine, 12), this);
        install->setForegroundRole(QPalette::PlaceholderText);
        m_column->addWidget(install);
    }
    if (detail.projectLabel) m_column->addWidget(captionRow(QStringLiteral("Project"), QString::fromStdString(*detail.projectLabel), this));
    if (detail.launchTimings) m_column->addWidget(captionRow(QStringLiteral("Launch"), QString::fromStdString(*detail.launchTimings), this));
    if (!detail.log.empty()) {
        auto *section = new QWidget(this);
        auto *sectionColumn = new QVBoxLayout(section);
        sectionColumn->setContentsMargins(0, 0, 0, 0);
        sectionColumn->setSpacing(4);
        auto *title = new QLabel(QStringLiteral("Server output"), section);
        title->setFont(caption);
        title->setForegroundRole(QPalette::PlaceholderText);
        sectionColumn->addWidget(title);
        QString joined;
        for (const auto &line : detail.log) joined += (joined.isEmpty() ? "" : "\n") + QString::fromStdString(line);
        auto *output = new QPlainTextEdit(joined, section);
        output->setObjectName(QStringLiteral("serverOutput"));
        output->setReadOnly(true);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(11);
        output->setFont(mono);
        output->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        const int lines = int(detail.log.size());
        // The box grows with the log up to 120 pixels and scrolls beyond that. With a line spacing
        // of 14, three lines take 52, while eight would need 122 and get 120.
        output->setFixedHeight(std::min(120, QFontMetrics(mono).lineSpacing() * lines + 10));
        sectionColumn->addWidget(output);
        m_column->addWidget(section);
    }

    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    m_button = new QPushButton(QString::fromStdString(detail.buttonTitle), this);
    m_button->setDefault(true);
    m_button->setAutoDefault(true);
    connect(m_button, &QPushButton::clicked, this, [this] {
        // Restarting changes the store, which rebuilds this very column:
        // let the click finish first.
        QMetaObject::invokeMethod(this, [this] { m_model.restart(m_snapshot); }, Qt::QueuedConnection);
    });
    buttonRow->addWidget(m_button);
    m_column->addLayout(buttonRow);
    // A change of height reaches resizeEvent(), which cuts the new shape, and, once the pill's
    // event filter is installed, placeDetail(), which moves the popup so that the arrow stays at
    // the pill.
    adjustSize();
    // Children added to a shown detail appear only once the event loop has
    // shown them; it fits them then.
    if (isVisible()) QMetaObject::invokeMethod(this, [this] { adjustSize(); }, Qt::QueuedConnection);
}

void LSPStatusDetailView::keyPressEvent(QKeyEvent *event)
{
    // A popup is no dialog: its default button takes Return only here.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_button && !event->isAutoRepeat()) {
        // Auto-repeat is left out above, so holding Return doesn't ask for one restart after
        // another. Other keys go on to the base class, where Escape closes a popup.
        event->accept();
        m_button->click();
        return;
    }
    QFrame::keyPressEvent(event);
}

QString LSPStatusDetailView::text() const
{
    QStringList texts;
    // Gives the labels' text as set, so the reason and install lines carry their markup and the
    // caption rows their shortened values. The server output comes after all the labels.
    for (auto *label : findChildren<QLabel *>()) texts << label->text();
    for (auto *output : findChildren<QPlainTextEdit *>()) texts << output->toPlainText();
    return texts.join('\n');
}

} // namespace tamb
