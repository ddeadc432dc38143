/*
 * Stacks the file outline over a filter field and joins the two. Text typed or cleared in the
 * field goes to the outline's filter as UTF-8, and Escape in an already empty field gives the
 * keyboard to the outline.
 */
#include "sidebar/view/FileTreeView.h"

#include <QtWidgets/QVBoxLayout>

#include "sidebar/view/FileOutlineView.h"
#include "sidebar/view/SidebarFilterField.h"

namespace tamb {

FileTreeView::FileTreeView(std::shared_ptr<FileOutlineWorkspace> model, SidebarServices services, QWidget *parent, Clock *clock, DispatchQueue *queue)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("fileTree"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(0);
    m_outline = new FileOutlineView(std::move(model), std::move(services), this, clock, queue);
    // The stretch of 1 gives the outline all spare height; the field keeps its own.
    layout->addWidget(m_outline, 1);
    m_filter = new SidebarFilterField(SidebarFilterField::Foot::Card, QStringLiteral("Filter files"), this);
    layout->addWidget(m_filter);
    m_filter->onTextChanged = [this](const QString &text) { m_outline->setFilter(text.toStdString()); };
    m_filter->onEscape = [this] { m_outline->setFocus(Qt::OtherFocusReason); };
}

FileTreeView::~FileTreeView() = default;

} // namespace tamb
