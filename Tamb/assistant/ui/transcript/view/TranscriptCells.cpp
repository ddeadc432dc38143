#include "assistant/ui/transcript/view/TranscriptCells.h"

#include "assistant/ui/transcript/MessageRow.h"
#include "assistant/ui/blocks/BlockView.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "foundation/ChangedField.h"
#include "look/palette/EditorPalette.h"
#include "richtext/RichTextFonts.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace tamb {

namespace {

std::unordered_map<QString, QSizeF> &labelSizes()
{
    static std::unordered_map<QString, QSizeF> table;
    return table;
}

std::unordered_map<QString, QSizeF> &attributedSizes()
{
    static std::unordered_map<QString, QSizeF> table;
    return table;
}

// Keeps a measurement, emptying the table first when it is full.
QSizeF remember(std::unordered_map<QString, QSizeF> &table, QString key, QSizeF size)
{
    if (table.size() >= measuredSizeTableLimit) table.clear();
    table.emplace(std::move(key), size);
    return size;
}

} // namespace

QFont measuredLabelFont(double fontSize)
{
    QFont font = systemFont(fontSize);
    font.setWeight(QFont::Medium);
    return font;
}

QSizeF measuredLabelSize(const QString &text, double fontSize)
{
    QString key = text + QLatin1Char('|') + QString::number(fontSize);
    if (const auto found = labelSizes().find(key); found != labelSizes().end()) return found->second;
    const QFontMetricsF metrics(measuredLabelFont(fontSize));
    return remember(labelSizes(), std::move(key), QSizeF(std::ceil(metrics.horizontalAdvance(text)) + 12, std::ceil(metrics.height()) + 2));
}

namespace {

// A number as the keys write it: whole ones keep a fraction ("13.0").
QString keyDecimal(double value)
{
    // To a thousandth: a size that went through the screen's resolution
    // and back keeps its key.
    QString text = QString::number(std::round(value * 1000) / 1000, 'g', 15);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) text += QStringLiteral(".0");
    return text;
}

// The face a run is set in: its family, weight and slant, and a named
// style when it asks for one, so a bolder or slanted title is another face.
QString faceName(const QFont &font)
{
    QString name = font.family() + QLatin1Char('-') + QString::number(int(font.weight()));
    if (font.italic()) name += QStringLiteral("-Italic");
    if (!font.styleName().isEmpty()) name += QLatin1Char('-') + font.styleName();
    return name;
}

} // namespace

QString measuredAttributedKey(const QString &text, const QFont &font)
{
    // The text, then its one run from its start: the face, its size, its
    // kerning and the width of an attachment (a title holds none).
    const double size = textSize(font);
    return text + QStringLiteral("|0:") + faceName(font) + QLatin1Char(':') + keyDecimal(size) + QLatin1Char(':') + keyDecimal(font.letterSpacing())
        + QLatin1Char(':') + keyDecimal(0);
}

QSizeF measuredAttributedSize(const QString &text, const QFont &font)
{
    // Keyed by the text and its run's style: a restyled title is measured again.
    QString key = measuredAttributedKey(text, font);
    if (const auto found = attributedSizes().find(key); found != attributedSizes().end()) return found->second;
    const QFontMetricsF metrics(font);
    return remember(attributedSizes(), std::move(key), QSizeF(std::ceil(metrics.horizontalAdvance(text)) + 1, metrics.height()));
}

double labelColorAlpha(bool dark)
{
    // One of the palette's named colours, so it is worked out once per
    // appearance and again only after the desktop's palette changed.
    static const DynamicColor label("transcriptLabelAlpha", "", [](bool dark) { return EditorPalette::resolvedLabelColor(dark); });
    return label.resolve(dark).alphaF();
}

QColor labelTint(bool dark, double factor)
{
    const double alpha = factor * labelColorAlpha(dark);
    return dark ? QColor::fromRgbF(1, 1, 1, float(alpha)) : QColor::fromRgbF(0, 0, 0, float(alpha));
}

size_t measuredLabelCount() { return labelSizes().size(); }
size_t measuredAttributedCount() { return attributedSizes().size(); }

TranscriptRowCellBase::TranscriptRowCellBase(QWidget *parent)
    : QWidget(parent)
{
    // Drawn over the canvas's own background, never filling it.
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

void TranscriptRowCellBase::setAlpha(double alpha)
{
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (!storeIfChanged(m_alpha, alpha)) return;
    alphaChanged();
    update();
}

TranscriptCellHost::TranscriptCellHost(TranscriptCell *cell)
    : QWidget(cell)
    , m_cell(cell)
{
    setObjectName(QStringLiteral("transcriptCellHost"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

void TranscriptCellHost::paintEvent(QPaintEvent *event)
{
    const CanvasRow::Block &block = m_cell->m_block;
    if (!block.view) return;
    // What the view draws may have changed its height (a step's title
    // settling, a picture landing): the row hears of it, drawn or not yet.
    m_cell->m_heights.observe(m_cell->wantedHeight());
    if (m_cell->alpha() <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_cell->alpha());
    block.view->paint(painter, block.box(QRectF(0, 0, m_cell->laidWidth(), height())), QRectF(event->rect()));
}

TranscriptCell::TranscriptCell(QWidget *parent)
    : TranscriptRowCellBase(parent)
    , m_host(new TranscriptCellHost(this))
{
    setObjectName(QStringLiteral("transcriptCell"));
    // Presses, drags across rows, menus and tooltips stay the canvas's: a
    // block's controls answer through its hit tests.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TranscriptCell::placeHost()
{
    // The cell spans the column; its view stands in the column's measure.
    m_host->setGeometry(int(TranscriptCanvasView::columnMargin), 0, int(std::ceil(laidWidth())), height());
}

TranscriptCell::~TranscriptCell() { dropWidget(); }

void TranscriptCell::dropWidget()
{
    // The widget may be the one whose click took its row away: it goes
    // once that event is over.
    if (!m_widget) return;
    m_widget->hide();
    m_widget->deleteLater();
    m_widget = nullptr;
}

void TranscriptCell::setWidget(QWidget *widget, Content content)
{
    if (widget != m_widget) {
        dropWidget();
        m_widget = widget;
        if (m_widget && parentWidget() && m_widget->parentWidget() != parentWidget()) m_widget->setParent(parentWidget());
    }
    m_content = std::move(content);
    if (m_widget) {
        m_block = {};
        m_pendingRoot.reset();
        m_host->update();
        placeWidget();
        m_widget->setVisible(!isHidden());
        if (isVisible()) {
            m_widget->raise();
            m_heights.observe(wantedHeight());
        }
    }
}

void TranscriptCell::placeWidget()
{
    if (!m_widget || !m_content.place) return;
    const int top = int(std::lround(m_content.top));
    const int margin = int(TranscriptCanvasView::columnMargin);
    m_content.place(*m_widget, geometry().adjusted(margin, top, -margin, 0));
}

bool TranscriptCell::event(QEvent *event)
{
    // Raised with its row's cell: the widget stays above it.
    if (event->type() == QEvent::ZOrderChange && m_widget && isVisible()) m_widget->raise();
    return TranscriptRowCellBase::event(event);
}

void TranscriptCell::moveEvent(QMoveEvent *event)
{
    TranscriptRowCellBase::moveEvent(event);
    placeWidget();
}

void TranscriptCell::hideEvent(QHideEvent *event)
{
    TranscriptRowCellBase::hideEvent(event);
    if (m_widget) m_widget->hide();
}

void TranscriptCell::setContentWidth(double width)
{
    if (!storeIfChanged(m_contentWidth, width)) return;
    placeHost();
    m_host->update();
}

void TranscriptCell::setRoot(CanvasRow::Block block)
{
    dropWidget();
    m_content = {};
    // Not shown: kept (in place of any kept before) until the cell shows.
    if (!isVisible()) {
        m_pendingRoot = std::move(block);
        return;
    }
    m_pendingRoot.reset();
    install(std::move(block));
}

void TranscriptCell::install(CanvasRow::Block block)
{
    const bool same = block == m_block;
    m_block = std::move(block);
    if (same) return;
    m_host->update();
    if (isVisible() && m_block.view) m_heights.observe(wantedHeight());
}

double TranscriptCell::laidWidth() const { return m_contentWidth > 0 ? m_contentWidth : TranscriptCanvasView::measureOf(width()); }

double TranscriptCell::wantedHeight() const
{
    if (m_widget) return contentHeight(m_content, laidWidth());
    if (!m_block.view) return 0;
    return m_block.height(laidWidth());
}

void TranscriptCell::setGroupBox(std::optional<GroupBoxPosition> position, double topGap)
{
    m_groupBox = position;
    if (!position) {
        delete m_groupChrome;
        m_groupChrome = nullptr;
        return;
    }
    if (!m_groupChrome) {
        m_groupChrome = new GroupBoxChromeView(this);
        m_groupChrome->setGeometry(rect());
        m_groupChrome->raise();
        m_groupChrome->show();
    }
    // The box lines up with the one the canvas draws round the group's
    // header rows, across the same column, at the canvas's text size.
    const auto *canvas = dynamic_cast<const TranscriptCanvasView *>(parentWidget());
    const double bodySize = canvas ? canvas->bodySize() : MessageRow::rhythmSize();
    m_groupChrome->set(*position, TranscriptCanvasView::columnMargin + TranscriptCanvasView::groupOutlineLeading(bodySize),
                       TranscriptCanvasView::columnMargin + TranscriptCanvasView::groupOutlineTrailing(), topGap);
}

void TranscriptCell::alphaChanged()
{
    m_host->update();
    if (m_groupChrome) m_groupChrome->update();
}

void TranscriptCell::resizeEvent(QResizeEvent *event)
{
    TranscriptRowCellBase::resizeEvent(event);
    placeHost();
    placeWidget();
    if (m_groupChrome) m_groupChrome->setGeometry(rect());
    if (isVisible() && (m_block.view || m_widget)) m_heights.observe(wantedHeight());
}

void TranscriptCell::showEvent(QShowEvent *event)
{
    TranscriptRowCellBase::showEvent(event);
    // The view kept while the cell was not shown goes in now.
    if (m_pendingRoot) install(*std::exchange(m_pendingRoot, std::nullopt));
    if (m_widget) {
        placeWidget();
        m_widget->show();
        m_widget->raise();
    }
    if (m_block.view || m_widget) m_heights.observe(wantedHeight());
}

GroupBoxChromeView::GroupBoxChromeView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("groupBoxChrome"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

bool GroupBoxChromeView::set(GroupBoxPosition position, double leading, double trailing, double topGap)
{
    if (position == m_position && leading == m_leading && trailing == m_trailing && topGap == m_topGap) return false;
    m_position = position;
    m_leading = leading;
    m_trailing = trailing;
    m_topGap = topGap;
    update();
    return true;
}

void GroupBoxChromeView::paintEvent(QPaintEvent *)
{
    const auto *cell = dynamic_cast<const TranscriptRowCellBase *>(parentWidget());
    const auto *canvas = cell ? dynamic_cast<const TranscriptCanvasView *>(cell->parentWidget()) : nullptr;
    if (!canvas || cell->alpha() <= 0) return;
    const QRectF box(m_leading, m_topGap, std::max(width() - m_leading - m_trailing, 0.0), height() - m_topGap);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(cell->alpha());
    canvas->paintGroupBox(painter, m_position, box);
}

TranscriptClipView::TranscriptClipView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("transcriptClip"));
}

void TranscriptClipView::backgroundPressed()
{
    // Copied: either may rebuild what owns this view.
    const auto activate = onBackgroundActivate;
    const auto click = onBackgroundClick;
    if (activate) activate();
    if (click) click();
}

} // namespace tamb
