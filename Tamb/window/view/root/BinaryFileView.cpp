/*
 * Shows an image or a plain file icon with its name and facts, and lets the user open it or drag
 * it out. setFile reads the facts at once, and whether it found image facts decides the layout
 * list, the painting and what a click or key does. The pixels come later: decode hands the work to
 * a background queue, and a generation counter lets only the newest result reach m_image on the
 * main thread. Nothing of the layout is stored; painting and hit testing both compute it afresh
 * from the size, insets, facts and picture, so they agree.
 */
#include "window/view/root/BinaryFileView.h"
#include "foundation/view/CursorClaim.h"
#include "foundation/view/PressDrag.h"

#include "editor/model/EditorPane.h"
#include "look/palette/EditorPalette.h"
#include "foundation/Dispatch.h"
#include "foundation/PathComponents.h"
#include "preview/view/ImagePreviewController.h"
#include "window/root/FileViewLayout.h"

#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QMimeData>
#include <QtCore/QMimeDatabase>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QDesktopServices>
#include <QtGui/QDrag>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QImageReader>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileIconProvider>
#include <QtWidgets/QMenu>

#include <sys/stat.h>

namespace tamb {

namespace Layouts = FileViewLayout;

namespace {

// The most memory one decoded image may take, whatever its file claims.
constexpr int kDecodeLimitMegabytes = 256;

// layout() measures this font and paintEvent draws with it; both must take it from here, or the
// text no longer fits its rectangle.
QFont headlineFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont subheadlineFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(11);
    return font;
}

} // namespace

std::optional<ImageInfo> probeImageInfo(const std::string &path)
{
    QImageReader reader(QString::fromStdString(path));
    // The content names the format, so an image with a wrong or missing extension is still found.
    reader.setDecideFormatFromContent(true);
    // Only the header: the format and the first image's size.
    if (!reader.canRead()) return std::nullopt;
    // Some formats cannot tell their size without decoding and give an invalid one; such a file
    // counts as no image. Both sides being positive is also what lets later code divide by the
    // height.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0) return std::nullopt;
    // A second opinion on the content: a file that an image plugin can read but whose type is not
    // an image type is shown as a plain file.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(path), QMimeDatabase::MatchContent);
    if (!type.name().startsWith(QLatin1String("image/"))) return std::nullopt;
    ImageInfo info;
    info.pixelWidth = size.width();
    info.pixelHeight = size.height();
    if (!type.comment().isEmpty()) info.typeDescription = type.comment().toStdString();
    else if (!type.preferredSuffix().isEmpty()) info.typeDescription = type.preferredSuffix().toUpper().toStdString();
    else info.typeDescription = "Image";
    return info;
}

std::string fileSizeText(uint64_t bytes)
{
    // Units of 1000 with one decimal: 3,200,000 bytes give "3.2 MB". 3,000,000 bytes first give
    // "3.0 MB", which the replacement shortens to "3 MB".
    QString text = QLocale().formattedDataSize(qint64(bytes), 1, QLocale::DataSizeSIFormat);
    text.replace(QLatin1String(".0 "), QLatin1String(" "));
    return text.toStdString();
}

// One computed arrangement, in the view's coordinates. The candidate is an index into the image
// list or the binary list, whichever m_info selects, and means nothing in the other.
struct BinaryFileView::Layout {
    size_t candidate = 0;
    QRectF picture;
    QRectF name;
    QRectF detail;
};

BinaryFileView::BinaryFileView(QWidget *parent) : QWidget(parent)
{
    // A hand over a decoded picture (a click opens it), the arrow elsewhere.
    CursorClaim{Qt::ArrowCursor, true, [this](QPointF point) -> std::optional<Qt::CursorShape> {
                    if (imageDecoded() && pictureRect().contains(point)) return Qt::PointingHandCursor;
                    return std::nullopt;
                }}.apply(this);
    // Without focus by click and by Tab, Return and Space would not reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
}

// A decode still under way now finds its number outdated, or the counter gone, and drops its
// result.
BinaryFileView::~BinaryFileView() { ++*m_generation; }

void BinaryFileView::setFile(std::optional<std::string> url)
{
    // The same path is probed again only while nothing is known about it, as when the file did not
    // exist the first time. Otherwise a repeated call costs no read and no decode.
    if (url == m_url && (m_info || m_size)) return;
    m_url = std::move(url);
    m_info = m_url ? probeImageInfo(*m_url) : std::nullopt;
    // Cleared first, so that a failed stat leaves no size from the previous file; detailLine then
    // leaves the size out.
    m_size.reset();
    if (m_url) {
        struct stat info {};
        if (::stat(m_url->c_str(), &info) == 0) m_size = uint64_t(info.st_size);
    }
    // The new file's facts show at once; the old picture stays until the
    // new one is decoded.
    decode();
    update();
}

void BinaryFileView::setInsets(double top, double bottom)
{
    m_top = top;
    m_bottom = bottom;
    update();
}

void BinaryFileView::setDark(bool dark)
{
    m_dark = dark;
    update();
}

QString BinaryFileView::nameLine() const
{
    return m_url ? QFileInfo(QString::fromStdString(*m_url)).fileName() : QStringLiteral("Binary file");
}

QString BinaryFileView::detailLine() const
{
    // A 640 by 480 image of 3,200,000 bytes whose type reads "PNG image" gives "PNG image · 640 ×
    // 480 · 3.2 MB".
    if (m_info) {
        QString text = QString::fromStdString(m_info->typeDescription) + QStringLiteral(" · ") +
                       QString::number(m_info->pixelWidth) + QStringLiteral(" × ") + QString::number(m_info->pixelHeight);
        if (m_size) text += QStringLiteral(" · ") + QString::fromStdString(fileSizeText(*m_size));
        return text;
    }
    if (m_size) return QStringLiteral("Binary file · ") + QString::fromStdString(fileSizeText(*m_size));
    return QStringLiteral("Binary file");
}

BinaryFileView::Layout BinaryFileView::layout() const
{
    // Rounded up, so that a fractional font height never cuts a line short.
    const double lineName = std::ceil(QFontMetricsF(headlineFont()).height());
    const double lineDetail = std::ceil(QFontMetricsF(subheadlineFont()).height());
    // The column's chrome is measured from its top; a view placed below it
    // keeps only what still lies over it.
    const double top = std::max(0.0, m_top - (parentWidget() ? y() : 0));
    // With m_top at 52 and the view placed at y 40, 12 points stay covered; at y 52 or lower,
    // none. The height stops at 0 when the insets take more than there is.
    const QRectF area(0, top, width(), std::max(0.0, height() - top - m_bottom));
    const auto &candidates = m_info ? Layouts::imageCandidates() : Layouts::binaryCandidates();
    // The picture's size in a candidate: a square for an icon, a square of at most 120 while no
    // picture is decoded, and the image's own proportions after that. The layout can therefore
    // change when a decode arrives, without a resize.
    const auto pictureSize = [&](const Layouts::Candidate &c) {
        if (!m_info) return Layouts::Size{c.size, c.size};
        if (m_image.isNull()) return Layouts::Size{std::min(c.size, 120.0), std::min(c.size, 120.0)};
        return Layouts::fitImage(c.size, double(m_info->pixelWidth), double(m_info->pixelHeight));
    };
    // The gap between the two lines, 4 for an image and 2 otherwise, must match the one used for
    // the detail rectangle below.
    const double captionHeight = lineName + (m_info ? 4 : 2) + lineDetail;
    // The height a candidate needs. Stacked, a picture of 120, spacing 12, caption 34 and padding
    // 20 need 120 + 12 + 34 + 40 = 206; side by side the taller part counts, so 120 + 40 = 160.
    const auto ideal = [&](const Layouts::Candidate &c) {
        const Layouts::Size picture = pictureSize(c);
        return c.vertical ? picture.height + c.spacing + captionHeight + 2 * c.verticalPadding
                          : std::max(picture.height, captionHeight) + 2 * c.verticalPadding;
    };
    Layout result;
    // Only the height takes part in the choice; a narrow pane keeps its layout and elides the
    // text.
    result.candidate = Layouts::choose(candidates, area.height(), ideal);
    const Layouts::Candidate &c = candidates[result.candidate];
    const Layouts::Size picture = pictureSize(c);
    // In an area 400 wide with padding 20, a stacked caption gets 360. Beside a picture of 64 with
    // spacing 12 it gets 400 - 40 - 76 = 284. It stops at 0 in a very narrow pane.
    const double captionWidth = std::max(0.0, area.width() - 2 * c.horizontalPadding - (c.vertical ? 0 : picture.width + c.spacing));
    if (c.vertical) {
        const double total = picture.height + c.spacing + captionHeight;
        // Centred, but never closer to the top than the padding: when the area is too short, the
        // column runs over at the bottom.
        const double top = area.y() + std::max(c.verticalPadding, (area.height() - total) / 2);
        result.picture = QRectF(area.center().x() - picture.width / 2, top, picture.width, picture.height);
        result.name = QRectF(area.x() + c.horizontalPadding, result.picture.bottom() + c.spacing, captionWidth, lineName);
    } else {
        // The caption takes all the width left over, so the row normally fills the area between
        // its paddings: 284 + 12 + 64 = 360 of 400 puts the left edge at 20. The picture stands to
        // the right of the text.
        const double total = captionWidth + c.spacing + picture.width;
        const double left = area.x() + std::max(c.horizontalPadding, (area.width() - total) / 2);
        const double middle = area.center().y();
        result.name = QRectF(left, middle - captionHeight / 2, captionWidth, lineName);
        result.picture = QRectF(left + captionWidth + c.spacing, middle - picture.height / 2, picture.width, picture.height);
    }
    result.detail = QRectF(result.name.x(), result.name.bottom() + (m_info ? 4 : 2), captionWidth, lineDetail);
    return result;
}

size_t BinaryFileView::candidate() const { return layout().candidate; }

QRectF BinaryFileView::pictureRect() const { return layout().picture; }

void BinaryFileView::decode()
{
    // Each call outdates all earlier decodes, so a slow one for a previous file cannot replace a
    // newer picture.
    const int generation = ++*m_generation;
    if (!m_info || !m_url) {
        // A file that is no image drops the old picture at once, since no decode will come to
        // replace it.
        m_image = QImage();
        return;
    }
    // Scaled to the largest size the view shows it at, on the screen's
    // pixels; the decode runs off the main thread under a memory limit.
    const Layouts::Size shown = Layouts::fitImage(360, double(m_info->pixelWidth), double(m_info->pixelHeight));
    const double scale = devicePixelRatioF();
    // A picture shown at 360 by 270 on a screen of ratio 2 is decoded at 720 by 540. The lower
    // bound of 1 keeps a very thin image from asking for an empty size.
    const QSize target(std::max(1, int(std::ceil(shown.width * scale))), std::max(1, int(std::ceil(shown.height * scale))));
    const QString path = QString::fromStdString(*m_url);
    std::weak_ptr<int> alive = m_generation;
    QPointer<BinaryFileView> self(this);
    // The job gets copies of the path and size and only weak references to the view, so it reads
    // no member off the main thread and does not keep the view alive.
    computeQueue().async([path, target, alive, generation, self] {
        QImageReader reader(path);
        reader.setDecideFormatFromContent(true);
        // In Qt 6 this limit is static and so holds for the whole process, not for this reader
        // alone. At 4 bytes a pixel, 8192 by 8192 is exactly 256 megabytes.
        reader.setAllocationLimit(kDecodeLimitMegabytes);
        reader.setScaledSize(target);
        QImage image = reader.read();
        runOnMain([alive, generation, self, image = std::move(image)]() mutable {
            const auto current = alive.lock();
            // Checked on the main thread, where setFile and the destructor also run, so nothing
            // can change between this test and the assignment.
            if (!current || *current != generation || !self) return;
            // A failed decode arrives here as a null image; the view then keeps its placeholder
            // and counts as not decoded.
            self->m_image = std::move(image);
            self->update();
        });
    });
}

void BinaryFileView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(rect(), EditorPalette::background(m_dark));
    const Layout at = layout();
    // The list must be picked by the same test as in layout(), or the index would point into the
    // wrong one.
    const Layouts::Candidate &c = (m_info ? Layouts::imageCandidates() : Layouts::binaryCandidates())[at.candidate];
    if (m_info) {
        QPainterPath rounded;
        rounded.addRoundedRect(at.picture, 6, 6);
        if (m_image.isNull()) {
            // No picture yet, or none that decodes: a faint plate holds its place.
            painter.fillPath(rounded, m_dark ? QColor(255, 255, 255, 20) : QColor(0, 0, 0, 14));
        } else {
            painter.save();
            painter.setClipPath(rounded);
            painter.drawImage(at.picture, m_image);
            // The clip ends before the outline is drawn; under it the outer half of the pen's line
            // would be cut away.
            painter.restore();
            painter.setPen(QPen(m_dark ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 30), 1));
            painter.drawPath(rounded);
        }
    } else if (m_url) {
        const QIcon icon = QFileIconProvider().icon(QFileInfo(QString::fromStdString(*m_url)));
        icon.paint(&painter, at.picture.toRect());
    }
    const Qt::Alignment align = c.vertical ? Qt::AlignHCenter : Qt::AlignLeft;
    painter.setFont(headlineFont());
    painter.setPen(EditorPalette::resolvedLabelColor(m_dark));
    // Elided in the middle, so that a long name keeps its beginning and its extension.
    painter.drawText(at.name, align | Qt::AlignVCenter,
                     QFontMetricsF(headlineFont()).elidedText(nameLine(), Qt::ElideMiddle, at.name.width()));
    painter.setFont(subheadlineFont());
    painter.setPen(EditorPalette::secondaryLabelColor(m_dark));
    painter.drawText(at.detail, align | Qt::AlignVCenter,
                     QFontMetricsF(subheadlineFont()).elidedText(detailLine(), Qt::ElideRight, at.detail.width()));
}

void BinaryFileView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    update();
}

void BinaryFileView::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press makes Qt send the following moves and the release to this view.
    event->accept();
    if (onActivate) onActivate();
    // Set only by a left press on the picture or icon; the move and release handlers read it to
    // tell a click or drag of the picture from anything else.
    if (event->button() == Qt::LeftButton && pictureRect().contains(event->position())) m_pressAt = event->position();
}

void BinaryFileView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressAt || !(event->buttons() & Qt::LeftButton) || !m_url) return;
    // A small tremble of the hand stays a click.
    if (!movedPastPressSlop(*m_pressAt, event->position())) return;
    // Forgotten before the drag starts: exec runs its own event loop, and a later move or release
    // must neither start a second drag nor open the image.
    m_pressAt.reset();
    // The image or the icon drags the file itself.
    auto *drag = new QDrag(this);
    auto *data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(*m_url))});
    drag->setMimeData(data);
    // 640 by 480 gives 1.33; a plain file has no aspect and drags its icon.
    const std::optional<double> aspect =
        m_info ? std::optional(double(m_info->pixelWidth) / double(m_info->pixelHeight)) : std::nullopt;
    const Layouts::Size preview = Layouts::dragPreview(aspect);
    QPixmap picture = !m_image.isNull()
                          ? QPixmap::fromImage(m_image.scaled(QSize(int(preview.width), int(preview.height)), Qt::IgnoreAspectRatio,
                                                              Qt::SmoothTransformation))
                          : QFileIconProvider().icon(QFileInfo(QString::fromStdString(*m_url))).pixmap(64, 64);
    drag->setPixmap(picture);
    // Only a copy is offered, so no target is given a move of the file. The call returns when the
    // drag is over, and no member is touched after it.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void BinaryFileView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // A press that did not become a drag opens the image.
    const bool clicked = m_pressAt && event->button() == Qt::LeftButton && pictureRect().contains(event->position());
    m_pressAt.reset();
    // The press is already cleared here. A click on a plain file's icon does nothing more.
    if (clicked && m_info) openImage();
}

void BinaryFileView::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (event->modifiers() == Qt::NoModifier && m_info && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        openImage();
        return;
    }
    // Other keys go to the base class, which ignores them so that a parent can have them.
    QWidget::keyPressEvent(event);
}

bool BinaryFileView::openImage()
{
    if (!m_info || !m_url) return false;
    // The whole picture, under the same memory limit as the view's own.
    QImageReader reader(QString::fromStdString(*m_url));
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(kDecodeLimitMegabytes);
    // Decoded anew at full size, because m_image was scaled for the pane. This runs on the calling
    // thread and blocks until it is done; an image over the limit comes back null and answers
    // false.
    QImage image = reader.read();
    if (image.isNull()) return false;
    std::vector<ImagePreviewController::Item> items;
    items.push_back({std::move(image), QString::fromStdString(lastPathComponent(*m_url)), ImageBytes{ImageBytes::File{*m_url}}});
    ImagePreviewController::shared().show(std::move(items), 0);
    return true;
}

void BinaryFileView::contextMenuEvent(QContextMenuEvent *event)
{
    // Accepted even where no menu opens, so a right click beside the picture does not go on to the
    // parent.
    event->accept();
    if (!m_info || m_image.isNull() || !m_url || !pictureRect().contains(event->pos())) return;
    auto *menu = new QMenu(this);
    // popup returns at once, so the menu has to outlive this call and deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Copied into the menu's second action, which thus opens the file the menu was raised on even
    // if setFile changes m_url meanwhile.
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(*m_url));
    menu->addAction(QStringLiteral("Open Image"), this, [this] { openImage(); });
    menu->addAction(QStringLiteral("Open in Default Viewer"), [url] { QDesktopServices::openUrl(url); });
    menu->popup(event->globalPos());
}

} // namespace tamb
