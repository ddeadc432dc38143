/*
 * Builds the sidebar's pane for one mode: a header with the title button and the mode bar, stacked
 * over that mode's content. The content comes from the maker registered for the mode, or from a
 * placeholder when there is none. Everything is put together in the constructors, and nothing here
 * swaps the content afterwards. The child widgets are parented to the pane or its header, so Qt
 * deletes them along with it.
 */
#include "sidebar/view/SidebarPane.h"

#include <QtWidgets/QGraphicsEffect>
#include <QtWidgets/QVBoxLayout>

#include "sidebar/view/SidebarModeBarView.h"
#include "sidebar/view/SidebarModeBarWorkspace.h"
#include "look/lists/SidebarStyle.h"
#include "sidebar/view/SidebarTitleButton.h"

namespace tamb {

namespace {

// Header metrics: the title row and the bar 6 apart, the title inset 12
// and 9, the bar 9 from both sides.
constexpr int stackSpacing = 6;

} // namespace

SidebarHeader::SidebarHeader(std::shared_ptr<FileRowWorkspace> folder, std::shared_ptr<SidebarModeBarWorkspace> modes, SidebarServices services,
                             QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("sidebarHeader"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 4);
    layout->setSpacing(stackSpacing);
    m_title = new SidebarTitleButton(std::move(folder), services, this);
    auto *titleRow = new QHBoxLayout;
    // The side insets sit on the rows because they differ: in a header 300 wide the title gets 279
    // and the bar 282.
    titleRow->setContentsMargins(12, 0, 9, 0);
    titleRow->addWidget(m_title);
    layout->addLayout(titleRow);
    m_modeBar = new SidebarModeBarView(std::move(modes), this);
    auto *barRow = new QHBoxLayout;
    barRow->setContentsMargins(9, 0, 9, 0);
    barRow->addWidget(m_modeBar);
    layout->addLayout(barRow);
}

SidebarHeader::~SidebarHeader() = default;

SidebarPane::SidebarPane(std::shared_ptr<AppModel> model, std::shared_ptr<FileRowWorkspace> folder,
                         std::shared_ptr<SidebarModeBarWorkspace> modes, SidebarMode mode, const SidebarModeContents &contents,
                         QWidget *parent)
    : QWidget(parent), m_model(std::move(model)), m_mode(mode)
{
    setObjectName(QStringLiteral("sidebarPane"));
    // Clear over the sidebar's card, which its column draws.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_header = new SidebarHeader(std::move(folder), std::move(modes), contents.services, this);
    layout->addWidget(m_header);
    // An empty maker is skipped, and a maker may also return null; both cases end in the
    // placeholder below.
    if (const SidebarModeMaker &maker = contents.maker(mode))
        m_content = maker(SidebarModeRequest{m_model, contents.services, this});
    if (!m_content) {
        // A mode with nothing to list says so: the Tasks page lists no task
        // here yet.
        m_content = mode == SidebarMode::Run ? SidebarStyle::emptyStateLabel(QStringLiteral("No tasks"), 2, this) : new QWidget(this);
        // Only the placeholder gets this name; content from a maker keeps its own. Modes other
        // than Run get a blank widget, so the layout below always has something to hold.
        m_content->setObjectName(QStringLiteral("sidebarEmptyMode"));
    }
    // The stretch of 1 gives the content the height the header leaves over.
    layout->addWidget(m_content, 1);
}

SidebarPane::~SidebarPane() = default;

QWidget *SidebarPane::make(const std::shared_ptr<AppModel> &model, std::shared_ptr<FileRowWorkspace> folder,
                           std::shared_ptr<SidebarModeBarWorkspace> modes, SidebarMode mode, const SidebarModeContents &contents,
                           QWidget *parent)
{
    // The parent owns the new pane; with a null parent the caller has to delete it.
    return new SidebarPane(model, std::move(folder), std::move(modes), mode, contents, parent);
}

} // namespace tamb
