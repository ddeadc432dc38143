#include "editor/host/EditorWarningPill.h"
#include "foundation/view/PopoverAdjusters.h"
#include "foundation/view/CursorClaim.h"
#include "foundation/view/PlainText.h"

#include "look/palette/EditorPalette.h"
#include "look/glass/PillFade.h"
#include "look/glass/TambGlass.h"
#include "foundation/view/AppFont.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace tamb {

namespace {

QFont pillFont()
{
    return appFontInPoints(12, QFont::Medium);
}

// The shared warning colour of the pills, for the widget's appearance.
QColor pillWarningColor(const QWidget &widget)
{
    return EditorPalette::pillWarning()->resolve(widget.palette().color(QPalette::Window).lightness() < 128);
}

} // namespace

EditorWarningPill::EditorWarningPill(QWidget *parent) : QWidget(parent)
{
    CursorClaim{Qt::ArrowCursor, true, {}}.apply(this); // an arrow over the pill, not the editor's I-beam
    m_glass = new TambGlass(this, Glass::regular(), GlassShape::capsule(), "warningPill", true);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0); // 9.5 and 10 on a whole-pixel grid
    row->setSpacing(5);
    m_mark = new QLabel(QStringLiteral("\u26A0"), this);
    QPalette markPalette = m_mark->palette();
    markPalette.setColor(QPalette::WindowText, pillWarningColor(*this));
    m_mark->setPalette(markPalette);
    m_text = new QLabel(this);
    m_text->setFont(pillFont());
    m_text->setTextFormat(Qt::PlainText);
    row->addWidget(m_mark);
    row->addWidget(m_text);
    setFixedHeight(pillHeight());

    m_fade = new PillFade(this, fadeMilliseconds);
    hide();
}

EditorWarningPill::~EditorWarningPill() = default;

// The detail is made the first time it opens: most panes never show one.
void EditorWarningPill::makeDetail()
{
    if (m_detail) return;
    m_detail = new QFrame(this, Qt::Popup);
    m_detail->setFixedWidth(320);
    m_detail->installEventFilter(this);
    auto *stack = new QVBoxLayout(m_detail);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(8);
    m_headline = new QLabel(m_detail);
    QFont headline = m_headline->font();
    headline.setBold(true);
    m_headline->setFont(headline);
    m_explanation = new QLabel(m_detail);
    for (QLabel *label : {m_headline, m_explanation}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        stack->addWidget(label);
    }
    auto *dismiss = new QPushButton(QStringLiteral("Dismiss"), m_detail);
    dismiss->setDefault(true);
    stack->addWidget(dismiss, 0, Qt::AlignRight);
    connect(dismiss, &QPushButton::clicked, this, [this] { closeDetail(); });
    fillDetail();
}

void EditorWarningPill::fillDetail()
{
    if (!m_detail || !m_content) return;
    m_headline->setText(QString::fromStdString(m_content->label));
    const std::string detail = m_content->detail.value_or("");
    m_explanation->setText(QString::fromStdString(detail));
    m_explanation->setVisible(m_content->detail.has_value());
    // A detail of several lines is a program's own output (a formatter's
    // code frame, git's error text): it reads in the monospaced font of the
    // application's output, so its columns, and a caret under the column it
    // points at, stay as the program set them. Its size stays the detail's.
    QFont font = m_detail->font();
    if (detail.find('\n') != std::string::npos) {
        font.setFamilies(QFontDatabase::systemFont(QFontDatabase::FixedFont).families());
        font.setStyleHint(QFont::Monospace);
        font.setFixedPitch(true);
    }
    m_explanation->setFont(font);
}

int EditorWarningPill::pillHeight() { return cornerPillHeight(); }

QSize EditorWarningPill::sizeHint() const { return {QWidget::sizeHint().width(), pillHeight()}; }

void EditorWarningPill::setContent(std::optional<Content> content)
{
    if (content == m_content) return;
    const bool newWarning = !content || !m_content || content->id != m_content->id;
    m_content = std::move(content);
    if (newWarning && m_detail && m_detail->isVisible()) {
        m_detail->removeEventFilter(this);
        m_detail->hide();
        m_detail->installEventFilter(this);
    }
    if (!m_content) {
        fadeTo(false);
        return;
    }
    m_text->setText(QString::fromStdString(m_content->shortLabel));
    setToolTip(plainToolTip(QString::fromStdString(m_content->message)));
    fillDetail();
    adjustSize();
    fadeTo(true);
}

// Shown at once and faded in, or faded out and then hidden; a reversal
// midway turns the fade around from where it is. A pill fading out keeps
// its last text and lets clicks through.
void EditorWarningPill::fadeTo(bool shown)
{
    if (shown == m_fade->shown()) return;
    setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    m_fade->fadeTo(shown);
}

bool EditorWarningPill::shown() const { return m_fade->shown(); }

bool EditorWarningPill::isDetailShown() const { return m_detail && m_detail->isVisible(); }

void EditorWarningPill::toggleDetail()
{
    if (!m_content || !m_fade->shown()) return;
    if (isDetailShown()) {
        closeDetail();
        return;
    }
    makeDetail();
    m_detail->adjustSize();
    // Opens above the pill, over the window: the pill sits in the pane's
    // corner, the last pane's against the window's edge.
    const QPoint anchor = mapToGlobal(QPoint(width() / 2 - m_detail->width() / 2, -m_detail->sizeHint().height() - 4));
    m_detail->move(keptOnWindow(anchor, QSize(m_detail->width(), m_detail->sizeHint().height()), this));
    m_detail->show();
    if (detailShownChanged) detailShownChanged(true);
}

void EditorWarningPill::closeDetail()
{
    if (isDetailShown()) m_detail->hide(); // the hide event reports it
}

bool EditorWarningPill::eventFilter(QObject *watched, QEvent *event)
{
    if (m_detail && watched == m_detail && event->type() == QEvent::Hide && detailShownChanged) detailShownChanged(false);
    // Return is Dismiss's key. A default button answers it only inside a
    // dialog; the detail is a popup, so it answers here.
    if (m_detail && watched == m_detail && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            closeDetail();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void EditorWarningPill::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) toggleDetail();
}

void EditorWarningPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    m_glass->paint(painter);
}

} // namespace tamb
