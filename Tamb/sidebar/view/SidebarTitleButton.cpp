/*
 * Shows the workspace's name with a chevron and turns presses and context clicks into commands.
 * titleRect is the common measure: painting, the hover band and the press test all start from it.
 * Nothing drawn is cached, so a new root, a hover change or a change of window activation only
 * asks for an update, and paintEvent reads the state afresh.
 */
#include "sidebar/view/SidebarTitleButton.h"
#include "foundation/view/PlainText.h"

#include <QtCore/QTimer>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QFontMetricsF>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolTip>

#include "sidebar/view/SidebarPane.h"
#include "look/lists/SidebarStyle.h"
#include "workspace-tools/FileNode.h"
#include "workspace-tools/FileOperations.h"
#include "look/glyphs/FileGlyphs.h"
#include "workspace-tools/view/FileRowMenu.h"
#include "workspace-tools/view/FileRowWorkspace.h"

namespace tamb {

namespace {

constexpr double rowHeight = 24;
constexpr double chevronBox = 16;

// Measuring in titleRect and drawing in paintEvent must both use this font, or the text would not
// fit the width reserved for it.
QFont titleFont(const QFont &base)
{
    QFont font = base;
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

// The model must not be null: it is used here and in title() without a check. The service
// callbacks may be unset and are tested where they are called.
SidebarTitleButton::SidebarTitleButton(std::shared_ptr<FileRowWorkspace> model, SidebarServices services, QWidget *parent)
    : QWidget(parent)
    , m_model(std::move(model))
    , m_toggleMenu(std::move(services.toggleWorkspaceMenu))
    , m_showInFileManager(std::move(services.showInFileManager))
{
    setObjectName(QStringLiteral("sidebarTitle"));
    setFixedHeight(int(rowHeight));
    setAttribute(Qt::WA_Hover);
    // m_changed is the last member declared, so it is destroyed first, before the model and
    // callbacks.
    m_changed = m_model->watchRoot([this] { update(); });
}

SidebarTitleButton::~SidebarTitleButton() = default;

QString SidebarTitleButton::title() const
{
    return m_model->root() ? visibleBidiControls(QString::fromStdString(m_model->root()->displayName())) : QString();
}

QSize SidebarTitleButton::sizeHint() const { return QSize(160, int(rowHeight)); }

QRectF SidebarTitleButton::titleRect() const
{
    const QFontMetricsF metrics(titleFont(font()));
    const double available = std::max(0.0, width() - chevronBox - 1);
    // The name takes its natural width until it would push the chevron out. In a widget 160 wide
    // 143 is available: a 100 wide name gives a 117 wide area, a 200 wide name is cut to 143 and
    // fills all 160.
    const double textWidth = std::min(metrics.horizontalAdvance(title()), available);
    return QRectF(0, (height() - metrics.height()) / 2, textWidth + 1 + chevronBox, metrics.height());
}

void SidebarTitleButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool key = isActiveWindow();
    const QRectF area = titleRect();
    if (m_hovered) {
        QColor highlight = SidebarStyle::unfocusedBand(palette());
        painter.setPen(Qt::NoPen);
        painter.setBrush(highlight);
        // mousePressEvent tests the same adjusted area; change both together so that the band
        // shows what can be pressed.
        painter.drawRoundedRect(area.adjusted(-5, -2, 1, 2), 5, 5);
    }
    const QFont font = titleFont(this->font());
    const QFontMetricsF metrics(font);
    // Takes the chevron's share off again, which gives back the text width titleRect chose.
    // Eliding in the middle keeps both ends of a long name readable.
    const double textWidth = area.width() - 1 - chevronBox;
    painter.setFont(font);
    painter.setPen(key ? SidebarStyle::label(palette()) : SidebarStyle::secondaryLabel(palette()));
    painter.drawText(QRectF(area.left(), area.top(), textWidth, area.height()), Qt::AlignVCenter | Qt::AlignLeft,
                     metrics.elidedText(title(), Qt::ElideMiddle, textWidth));
    const QPointF chevron(area.left() + textWidth + 1 + chevronBox / 2, height() / 2.0);
    FileGlyphs::paintSymbol(painter, "chevron.up.chevron.down", chevron, 10, FileIcon::Weight::Bold,
                            key ? SidebarStyle::label(palette()) : SidebarStyle::tertiaryLabel(palette()));
}

void SidebarTitleButton::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    // Set for the whole widget, not only for the title's area, which is all that takes a press.
    m_hovered = true;
    update();
}

void SidebarTitleButton::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hovered = false;
    update();
}

void SidebarTitleButton::mousePressEvent(QMouseEvent *event)
{
    // QWidget ignores a press by default, so other buttons and presses beside the title go on to
    // the parent.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    if (!titleRect().adjusted(-5, -2, 1, 2).contains(event->position())) return QWidget::mousePressEvent(event);
    if (m_pressing) return;
    m_pressing = true;
    if (m_toggleMenu) m_toggleMenu(this);
    // The flag stays set while the callback runs, even if that spins an event loop, and is cleared
    // on the next turn of the loop. A press arriving in between is swallowed. With `this` as
    // context the timer does nothing once the button is gone.
    QTimer::singleShot(0, this, [this] { m_pressing = false; });
}

void SidebarTitleButton::contextMenuEvent(QContextMenuEvent *event)
{
    const std::shared_ptr<FileNode> &root = m_model->root();
    if (!root) return;
    // The path is copied because `root` refers into the model, and exec below runs an event loop
    // in which the root may change. The commands act on the folder that was open when the menu
    // appeared.
    const std::string url = root->url;
    // The actions do not keep the model alive; each one does nothing if it is gone.
    std::weak_ptr<FileRowWorkspace> weak = m_model;
    QMenu menu(this);
    QObject::connect(menu.addAction(QStringLiteral("New File\u2026")), &QAction::triggered, &menu, [weak, url] {
        if (auto model = weak.lock()) model->setDialog(TreeDialog::newFile(url));
    });
    QObject::connect(menu.addAction(QStringLiteral("New Folder\u2026")), &QAction::triggered, &menu, [weak, url] {
        if (auto model = weak.lock()) model->setDialog(TreeDialog::newFolder(url));
    });
    menu.addSeparator();
    QObject::connect(menu.addAction(QStringLiteral("Open in Terminal")), &QAction::triggered, &menu, [weak, url] {
        if (auto model = weak.lock()) model->openTerminalIn(FileOperations::containingDirectory(url));
    });
    auto show = m_showInFileManager;
    QObject::connect(menu.addAction(QStringLiteral("Show in File Manager")), &QAction::triggered, &menu, [show, url] {
        if (show) show(url);
        else FileRowMenu::showInFileManager(url);
    });
    QObject::connect(menu.addAction(QStringLiteral("Copy Path")), &QAction::triggered, &menu, [weak, url] {
        if (auto model = weak.lock()) model->copyPath(url);
    });
    // Blocks until the menu closes, which is why the menu can live on the stack.
    menu.exec(event->globalPos());
}

bool SidebarTitleButton::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        QToolTip::showText(help->globalPos(), plainToolTip(title() + QStringLiteral("\nSwitch Workspace (Ctrl+R)")), this);
        return true;
    }
    // Text and chevron colours depend on whether the window is active, so both changes repaint.
    // The event still goes on to QWidget.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) update();
    return QWidget::event(event);
}

} // namespace tamb
