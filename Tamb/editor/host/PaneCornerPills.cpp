#include "editor/host/PaneCornerPills.h"

#include "editor/host/EditorWarningPill.h"
#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "editor/host/EditorWorkspace.h"

#include <QEvent>
#include <QRegion>

namespace tamb {

PaneCornerPills::PaneCornerPills(std::shared_ptr<EditorWorkspace> model, std::shared_ptr<EditorPane> pane, Makers makers,
                                 QWidget *parent)
    : QWidget(parent), m_model(std::move(model)), m_pane(std::move(pane)), m_makers(std::move(makers))
{
    setObjectName(QStringLiteral("paneCornerPills"));
    // A clear layer: nothing of its own is drawn.
    setAttribute(Qt::WA_NoSystemBackground);
    m_modelChanged = m_model->watchCorner([this](EditorWorkspace::CornerChange change) {
        if (change == EditorWorkspace::CornerChange::Warning) syncWarning();
        // The Problems document follows the active panes.
        if (change == EditorWorkspace::CornerChange::Panes) watchActiveTab();
    });
    m_documentChanged = m_pane->documentChanged.connect([this] {
        syncFile();
        syncResults();
    });
    m_activeTabChanged = m_pane->activeTabChanged.connect([this] {
        syncFile();
        watchActiveTab();
    });
    watchActiveTab();
}

PaneCornerPills::~PaneCornerPills() = default;

double PaneCornerPills::padding() { return ((EditorWarningPill::pillHeight() * 0.5) + 13) * 0.5; }

void PaneCornerPills::update(double bottomInset, bool showsLSP, bool showsWarning)
{
    m_bottomInset = bottomInset;
    m_showsWarning = showsWarning;
    m_showsLSP = showsLSP;
    if (showsWarning && !m_warning) {
        m_warning = new EditorWarningPill(this);
        m_warning->installEventFilter(this);
        // Closing the detail (Dismiss, Return, a click outside) clears the
        // warning; the model keeps it while the detail is open.
        m_warning->detailShownChanged = [this](bool shown) { m_model->setWarningDetailShown(shown); };
        syncWarning();
    } else if (!showsWarning && m_warning) {
        delete m_warning;
        m_warning = nullptr;
    }
    if (showsLSP) {
        // Each pill starts afresh (detail closed, no lead-in) when the pane
        // comes to show them.
        if (!m_problems && m_makers.problemsPill && (m_problems = m_makers.problemsPill(this))) {
            m_problems->installEventFilter(this);
            syncResults();
        }
        if (!m_status && m_makers.statusPill && (m_status = m_makers.statusPill(this))) {
            m_status->installEventFilter(this);
            syncFile();
        }
    } else {
        delete m_problems;
        m_problems = nullptr;
        delete m_status;
        m_status = nullptr;
    }
    placePills();
}

void PaneCornerPills::syncWarning()
{
    if (!m_warning) return;
    const std::optional<EditorWarning> &warning = m_model->warning();
    if (!warning) {
        m_warning->setContent(std::nullopt);
    } else {
        m_warning->setContent(EditorWarningPill::Content{warning->id.toString(), warning->message, warning->shortLabel(),
                                                         warning->label, warning->detail});
    }
    placePills();
}

void PaneCornerPills::syncFile()
{
    if (!m_status || !m_makers.showFile) return;
    m_makers.showFile(m_status, m_pane->isDocumentActive() ? m_pane->openedURL() : std::nullopt);
}

void PaneCornerPills::watchActiveTab()
{
    // A tab's diagnostics arrive on the tab itself.
    const auto tab = m_model->diagnosticsDocumentTab();
    m_tabChanged = tab ? tab->changed.connect([this] { syncResults(); }) : Connection();
    syncResults();
}

void PaneCornerPills::syncResults()
{
    if (!m_problems || !m_makers.showResults) return;
    const auto tab = m_model->diagnosticsDocumentTab();
    static const std::vector<Diagnostic> none;
    m_makers.showResults(m_problems, tab && tab->diagnostics() ? tab->diagnostics()->results : none);
}

// The shown pills side by side, the last against the trailing edge, all
// centred on one line; the row takes the clicks only where a pill is.
void PaneCornerPills::placePills()
{
    struct Item {
        QWidget *widget;
        int leading;
    };
    const Item items[] = {{m_warning, 0}, {m_problems, 0}, {m_status, statusPillLeading}};
    int rowHeight = 0;
    for (const Item &item : items)
        if (item.widget && !item.widget->isHidden()) rowHeight = std::max(rowHeight, item.widget->sizeHint().height());
    const double pad = padding();
    int right = width() - int(std::lround(pad));
    const int bottom = height() - int(std::lround(m_bottomInset + pad));
    QRegion taken;
    m_row = QRect();
    for (auto item = std::rbegin(items); item != std::rend(items); ++item) {
        if (!item->widget || item->widget->isHidden()) continue;
        const QSize size = item->widget->sizeHint();
        const QRect place(right - size.width(), bottom - rowHeight + (rowHeight - size.height()) / 2, size.width(),
                          size.height());
        item->widget->setGeometry(place);
        taken += place;
        m_row = m_row.united(place);
        right = place.left() - item->leading;
    }
    // Without a pill the row hides: shown over the pane it would make the
    // editor beneath draw its text whole on every scroll, where it moves
    // the pixels drawn when nothing lies over it.
    if (taken.isEmpty()) {
        clearMask();
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
    } else {
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
        setMask(taken);
    }
    QWidget::setVisible(!taken.isEmpty() && m_wanted);
}

void PaneCornerPills::setVisible(bool visible)
{
    m_wanted = visible;
    QWidget::setVisible(visible && !m_row.isEmpty());
}

bool PaneCornerPills::event(QEvent *event)
{
    // A pill whose size changed asks its parent to lay it out again.
    if (event->type() == QEvent::LayoutRequest) placePills();
    return QWidget::event(event);
}

bool PaneCornerPills::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) placePills();
    return QWidget::eventFilter(watched, event);
}

void PaneCornerPills::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placePills();
}

} // namespace tamb
