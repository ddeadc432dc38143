#include "window/view/root/PaneHostView.h"

#include "foundation/ChangedField.h"
#include "foundation/view/ObjectKinds.h"
#include "foundation/panes/TabTransfer.h"
#include "window/view/panes/SplitZoneDrop.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QMimeDatabase>
#include <QtCore/QUrl>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QImage>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtCore/QFile>

#include <sys/stat.h>

namespace tamb {

namespace {

bool isPress(QEvent::Type type)
{
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
}

std::vector<QString> localPaths(const QMimeData &data)
{
    std::vector<QString> paths;
    if (!data.hasUrls()) return paths;
    for (const QUrl &url : data.urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile());
    return paths;
}

bool optionHeldNow() { return QApplication::keyboardModifiers().testFlag(Qt::AltModifier); }

// Looked at before a dropped picture is opened: a pipe or a device named
// like one would block the reader.
bool isRegularFile(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

PaneHostView::PaneHostView(QWidget *content, QWidget *parent) : QWidget(parent)
{
    setContent(content);
}

void PaneHostView::setContent(QWidget *content)
{
    if (m_content == content) return;
    delete m_content;
    m_content = content;
    if (m_content) {
        m_content->setParent(this);
        m_content->setGeometry(rect());
        m_content->show();
        watch(m_content);
    }
}

void PaneHostView::watch(QObject *object)
{
    // A web page's engine adds objects of its own, which are not widgets.
    QWidget *widget = asWidget(object);
    if (!widget) return;
    widget->installEventFilter(this);
    for (QObject *child : widget->children()) watch(child);
}

void PaneHostView::childEvent(QChildEvent *event)
{
    QWidget::childEvent(event);
    if (event->added()) watch(event->child());
}

bool PaneHostView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
        followPopupOfPress(asWidget(watched), event->type() == QEvent::Show);
        return false;
    }
    if (event->type() == QEvent::ChildAdded) {
        watch(static_cast<QChildEvent *>(event)->child());
        return false;
    }
    if (!isPress(event->type()) && event->type() != QEvent::MouseButtonRelease && event->type() != QEvent::MouseMove)
        return false;
    // A collapsed pane takes no clicks; drags still reach it as drag events.
    if (m_inert) return true;
    if (isPress(event->type())) activateOnce(*static_cast<QInputEvent *>(event));
    if (event->type() == QEvent::MouseButtonRelease) {
        clickOverOnce(*static_cast<QMouseEvent *>(event));
        m_popupMayOpen = false;
    }
    (void)watched;
    return false;
}

void PaneHostView::activateOnce(const QInputEvent &event)
{
    // A press the content ignores travels up through its parents; it
    // activates the pane once.
    const auto stamp = std::pair(event.timestamp(), int(event.type()));
    if (!storeIfChanged(m_lastPress, stamp)) return;
    QWidget *keys = QApplication::focusWidget();
    const bool keysOutside = !keys || (keys != this && !isAncestorOf(keys));
    if (event.type() == QEvent::MouseButtonPress && static_cast<const QMouseEvent &>(event).button() == Qt::LeftButton) {
        m_keyboardAtPress = keys;
        m_keyboardOutsideAtPress = keysOutside;
    } else {
        m_keyboardOutsideAtPress = false;
    }
    // A press of any button may open a menu of the pane's (the + button's,
    // the title's), which takes the release and, as it closes, hands the
    // keyboard back to where it was: another pane's view, while this pane
    // is the active one. Until the press's release, a menu shown is its.
    m_popupMayOpen = keysOutside && event.type() == QEvent::MouseButtonPress;
    m_keyboardBeforePopup = keys;
    if (onActivate) onActivate();
}

void PaneHostView::followPopupOfPress(QWidget *shown, bool showing)
{
    if (!shown || !shown->isWindow() || shown->windowType() != Qt::Popup) return;
    if (showing) {
        if (!std::exchange(m_popupMayOpen, false)) return;
        // Its release went to the menu: the click is over when the menu is.
        m_keyboardOutsideAtPress = false;
        m_popupOfPress = shown;
        return;
    }
    if (shown != m_popupOfPress) return;
    // The keyboard goes back to where it was as the menu closes; what an
    // entry chosen does with it is done a turn later at the latest.
    m_popupOfPress = nullptr;
    QTimer::singleShot(0, this, [this, before = m_keyboardBeforePopup] { tellIfKeyboardLeftOutside(before); });
}

void PaneHostView::tellIfKeyboardLeftOutside(const QPointer<QWidget> &keysBefore)
{
    // Where the window's keys go: a window that lost its activation to a
    // menu gets it back from the desktop a moment later, with them.
    QWidget *keys = isActiveWindow() || !window() ? QApplication::focusWidget() : window()->focusWidget();
    if (keys != keysBefore || QApplication::activePopupWidget() || QApplication::activeModalWidget()) return;
    if (keys && (keys == this || isAncestorOf(keys))) return;
    if (onClickLeftKeyboardOutside) onClickLeftKeyboardOutside();
}

void PaneHostView::clickOverOnce(const QMouseEvent &event)
{
    // A release the content ignores travels up through its parents too.
    if (m_lastRelease == event.timestamp() || event.button() != Qt::LeftButton) return;
    m_lastRelease = event.timestamp();
    clickOver();
}

void PaneHostView::clickOver()
{
    if (!std::exchange(m_keyboardOutsideAtPress, false)) return;
    // What the click does with the keyboard (a composer's tap, a field's
    // focus, a drop's tab) is done a turn after the release at the latest.
    QTimer::singleShot(0, this, [this, before = m_keyboardAtPress] { tellIfKeyboardLeftOutside(before); });
}

void PaneHostView::pressEndedInDrag(QWidget *source)
{
    for (QWidget *each = source; each; each = each->parentWidget())
        if (auto *host = dynamic_cast<PaneHostView *>(each)) {
            host->clickOver();
            return;
        }
}

void PaneHostView::mousePressEvent(QMouseEvent *event)
{
    if (m_inert) return;
    activateOnce(*event);
    QWidget::mousePressEvent(event);
}

void PaneHostView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_inert) return;
    clickOverOnce(*event);
    QWidget::mouseReleaseEvent(event);
}

void PaneHostView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_content) m_content->setGeometry(rect());
}

void PaneHostView::enablePaneDrops()
{
    if (m_dropsEnabled) return;
    m_dropsEnabled = true;
    setAcceptDrops(true);
}

bool PaneHostView::carriesTabOrRow(const QMimeData &data)
{
    // A tab travels under its MIME type, which names its type identifier.
    if (data.hasFormat(QString::fromLatin1(tabType)) || data.hasFormat(QString::fromLatin1(TabTransfer::mimeType())))
        return true;
    for (const char *type : sidebarTypes)
        if (data.hasFormat(QString::fromLatin1(type))) return true;
    return false;
}

std::optional<PaneHostView::ComposerDrop> PaneHostView::composerDrop(const QMimeData &data, bool optionHeld) const
{
    if (carriesTabOrRow(data)) return std::nullopt;
    if (takesComposerDrops && !takesComposerDrops()) return std::nullopt;
    const std::vector<QString> paths = localPaths(data);
    if (!paths.empty()) {
        static const QMimeDatabase types;
        const bool allImages = std::all_of(paths.begin(), paths.end(), [](const QString &path) {
            const QMimeType type = types.mimeTypeForFile(path);
            return type.isValid() && !type.isDefault() && type.name().startsWith(QLatin1String("image/"));
        });
        if (allImages && onDropImage) return ComposerDrop{ComposerDrop::Kind::AttachImages, int(paths.size())};
        if (onDropPaths)
            return ComposerDrop{optionHeld ? ComposerDrop::Kind::InsertPaths : ComposerDrop::Kind::OfferPaths, int(paths.size())};
        return std::nullopt;
    }
    if (onDropImage && data.hasImage()) return ComposerDrop{ComposerDrop::Kind::AttachImages, 1};
    return std::nullopt;
}

bool PaneHostView::declines(const QMimeData &data) const
{
    if (!m_dropsEnabled) return true;
    return filesFallThrough && !carriesTabOrRow(data);
}

Qt::DropAction PaneHostView::dragUpdate(const QMimeData &data, QPointF at, bool optionHeld)
{
    if (declines(data)) return Qt::IgnoreAction;
    const std::optional<ComposerDrop> offer = composerDrop(data, optionHeld);
    if (onComposerHover) onComposerHover(offer);
    if (offer && offer->kind != ComposerDrop::Kind::OfferPaths) {
        if (splitDrop.resetZone) splitDrop.resetZone();
        return Qt::CopyAction;
    }
    if (splitDrop.hasPayload && splitDrop.hasPayload(data) && splitDrop.update) return splitDrop.update(data, at, QSizeF(size()));
    return Qt::IgnoreAction;
}

void PaneHostView::dragEnd(bool finished)
{
    if (onComposerHover) onComposerHover(std::nullopt);
    if (splitDrop.end) splitDrop.end(finished);
}

bool PaneHostView::performDrop(const QMimeData &data, QPointF at, bool optionHeld)
{
    if (declines(data)) return false;
    const std::optional<ComposerDrop> offer = composerDrop(data, optionHeld);
    if (onComposerHover) onComposerHover(std::nullopt);
    if (offer && offer->kind == ComposerDrop::Kind::InsertPaths) {
        const std::vector<QString> paths = localPaths(data);
        if (paths.empty()) return false;
        onDropPaths(paths);
        return true;
    }
    if (offer && offer->kind == ComposerDrop::Kind::AttachImages) {
        // The files' bytes as they are; nothing is decoded here.
        std::vector<std::string> images;
        for (const QString &path : localPaths(data)) {
            if (!isRegularFile(path)) continue;
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) images.push_back(file.readAll().toStdString());
        }
        if (images.empty() && data.hasImage()) {
            const QImage image = qvariant_cast<QImage>(data.imageData());
            QByteArray png;
            QBuffer buffer(&png);
            if (!image.isNull() && buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"))
                images.push_back(png.toStdString());
        }
        if (images.empty()) return false;
        onDropImage(images);
        return true;
    }
    return splitDrop.perform ? splitDrop.perform(data, at, QSizeF(size())) : false;
}

void PaneHostView::dragEnterEvent(QDragEnterEvent *event) { PaneHostView::dragMoveEvent(event); }

void PaneHostView::dragMoveEvent(QDragMoveEvent *event)
{
    answerDragMove(*event, dragUpdate(*event->mimeData(), event->position(), optionHeldNow()));
}

void PaneHostView::dragLeaveEvent(QDragLeaveEvent *event)
{
    dragEnd(false);
    QWidget::dragLeaveEvent(event);
}

void PaneHostView::dropEvent(QDropEvent *event)
{
    const bool taken = performDrop(*event->mimeData(), event->position(), optionHeldNow());
    dragEnd(true);
    if (taken) event->acceptProposedAction();
    else event->ignore();
}

} // namespace tamb
