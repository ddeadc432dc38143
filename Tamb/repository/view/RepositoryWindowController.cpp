#include "repository/view/RepositoryWindowController.h"
#include "foundation/view/PlainText.h"

#include <QtCore/QEvent>
#include <QtCore/QLocale>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "foundation/DefaultsStore.h"
#include "foundation/view/KeyboardReturn.h"
#include "git/pane/view/GitHistoryListView.h"
#include "repository/view/RepositoryBackdropView.h"
#include "repository/view/RepositoryPanel.h"
#include "repository/view/RepositoryView.h"
#include "workspace/AppModel.h"

namespace tamb {

namespace detail {

// What the panel's window tells its controller: a move or resize (the
// frame is kept), a close by the user, and the commit search's Escape.
class RepositoryPanelDelegate final : public QObject {
public:
    RepositoryPanelDelegate(RepositoryWindowController &controller, QObject *parent) : QObject(parent), m_controller(controller) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The event's kind first: the panel and the field are sent others
        // (a child removed, a focus out) while the workspace window tears
        // them down, when they are only QWidgets, and nothing of theirs is
        // looked at then.
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            if (watched == m_controller.m_panel) m_controller.saveFrame();
            return false;
        case QEvent::Close:
            if (watched == m_controller.m_panel) m_controller.windowWillClose();
            return false;
        case QEvent::KeyPress: {
            if (watched != m_controller.m_searchField) return false;
            auto *key = static_cast<QKeyEvent *>(event);
            // Escape clears the search, and then hands the keyboard to the
            // list; it never reaches the panel, which would close.
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
                if (!m_controller.m_searchField->text().isEmpty()) m_controller.m_searchField->clear();
                else if (RepositoryView *view = m_controller.view()) view->list()->setFocus(Qt::OtherFocusReason);
                return true;
            }
            return false;
        }
        default: return false;
        }
    }

private:
    RepositoryWindowController &m_controller;
};

} // namespace detail

RepositoryWindowController::RepositoryWindowController(std::shared_ptr<AppModel> model, QWidget *window, AvatarStore *avatars,
                                                       DefaultsStore *defaults)
    : m_model(model), m_window(window), m_avatars(avatars), m_defaults(defaults)
{
}

RepositoryWindowController::~RepositoryWindowController() { close(); }

WindowRect RepositoryWindowController::defaultFrame(double width, double height)
{
    const double margin = std::max(std::min(height * 0.15 * 0.5, width * 0.1 * 0.5), 12.0);
    const double shownWidth = std::max(std::min(std::clamp(width - 2 * margin, 720.0, 1440.0), width - 24), 0.0);
    const double shownHeight = std::max(std::min(std::clamp(height - 2 * margin, 480.0, 900.0), height - 24), 0.0);
    return {std::round((width - shownWidth) / 2), std::round((height - shownHeight) / 2), std::round(shownWidth),
            std::round(shownHeight)};
}

std::string RepositoryWindowController::titleFor(const std::optional<std::string> &root)
{
    if (!root) return "Repository";
    std::string path = *root;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::string name = path.substr(path.find_last_of('/') + 1);
    return name.empty() ? "Repository" : name;
}

std::string RepositoryWindowController::subtitle(const RepositoryScope &scope, std::optional<long long> count)
{
    std::string label = scope.kind == RepositoryScope::Kind::Ref       ? scope.name
                        : scope.kind == RepositoryScope::Kind::Compare ? "Working Copy vs " + scope.name
                                                                       : std::string("Working Copy");
    if (!count) return label;
    return label + " (" + QLocale().toString(*count).toStdString() + " commit" + (*count == 1 ? "" : "s") + ")";
}

QWidget *RepositoryWindowController::makeTitleBand()
{
    // The title band: the repository's name over what the list shows, and
    // the commit search.
    auto *titleBand = new QWidget(m_backdrop);
    titleBand->setObjectName(QStringLiteral("repositoryTitleBand"));
    auto *band = new QHBoxLayout(titleBand);
    band->setContentsMargins(16, 6, 12, 7);
    band->setSpacing(12);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    m_title = new QLabel(titleBand);
    m_title->setObjectName(QStringLiteral("repositoryTitle"));
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = m_title->font();
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_subtitle = new QLabel(titleBand);
    m_subtitle->setObjectName(QStringLiteral("repositorySubtitle"));
    m_subtitle->setTextFormat(Qt::PlainText);
    QFont subtitleFont = m_subtitle->font();
    subtitleFont.setPointSizeF(subtitleFont.pointSizeF() * 11 / 13);
    m_subtitle->setFont(subtitleFont);
    m_subtitle->setForegroundRole(QPalette::PlaceholderText);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    m_searchField = new QLineEdit(titleBand);
    // The toolbar item's identifier names the field.
    m_searchField->setObjectName(QString::fromLatin1(searchItemIdentifier.data(), qsizetype(searchItemIdentifier.size())));
    m_searchField->setPlaceholderText(QStringLiteral("Search commits"));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setFixedWidth(searchFieldWidth);
    band->addLayout(titles, 1);
    band->addWidget(m_searchField, 0, Qt::AlignVCenter);
    // The search runs on Return, and when the field is cleared, not on
    // each keystroke.
    QObject::connect(m_searchField, &QLineEdit::returnPressed, m_searchField, [this] { searchChanged(); });
    QObject::connect(m_searchField, &QLineEdit::textChanged, m_searchField, [this](const QString &text) {
        if (text.isEmpty() && !m_syncingSearch) searchChanged();
    });
    return titleBand;
}

void RepositoryWindowController::makePanel(const std::shared_ptr<AppModel> &model)
{
    std::weak_ptr<AppModel> weak = m_model;
    auto *panel = new RepositoryPanel(m_window);
    panel->setWindowTitle(QStringLiteral("Repository"));
    // Never narrower than the list beside the detail, nor shorter than a
    // few commits over a commit's header.
    panel->setMinimumSize(RepositoryPanel::minimumWidth, RepositoryPanel::minimumHeight);
    auto *content = new QVBoxLayout(panel);
    content->setContentsMargins(0, 0, 0, 0);
    // The editor background behind everything, the title band on top, the
    // browser below its rule.
    m_backdrop = new RepositoryBackdropView(panel);
    content->addWidget(m_backdrop);
    m_titleBand = makeTitleBand();
    m_backdrop->setBand(m_titleBand);
    auto *view = new RepositoryView(model, m_backdrop, m_avatars, m_defaults);
    m_hosting = view;
    m_backdrop->setHosted(view);

    // However the panel goes (Escape, Ctrl+Return's diff opened behind
    // it, a deleted branch), the workspace window has the keyboard again:
    // the view the keyboard came from, or the one the panel's last act
    // focused there (the diff it opened).
    giveKeyboardBackOnClose(panel, nullptr);
    panel->onCancel = [weak] {
        if (auto model = weak.lock()) model->git().repository().closeWindow(true);
    };
    // The detail's diff opens in the workspace window and the browser
    // closes; with Alt the browser stays open.
    panel->onOpenSelection = [weak](bool keepOpen) {
        if (auto model = weak.lock()) model->git().openRepositoryDetailInEditor(keepOpen);
    };
    m_delegate = new detail::RepositoryPanelDelegate(*this, panel);
    m_searchField->installEventFilter(m_delegate);

    // The frame the user left, else one inside the workspace window.
    std::optional<WindowRect> frame;
    if (std::optional<std::string> saved = appDefaults().string(kFrameKey)) frame = WindowRect::parse(*saved);
    if (!frame || frame->width <= 0 || frame->height <= 0) {
        if (m_window) {
            const QRect area = m_window->geometry();
            frame = defaultFrame(area.width(), area.height());
            frame->x += area.x();
            frame->y += area.y();
        } else {
            frame = WindowRect{0, 0, double(RepositoryPanel::minimumWidth), double(RepositoryPanel::minimumHeight)};
        }
    }
    panel->setGeometry(int(frame->x), int(frame->y), int(frame->width), int(frame->height));
    // Watched only once the frame is set: a frame the panel is given is
    // not the user's.
    panel->installEventFilter(m_delegate);
    m_panel = panel;
    // Measured once every child is made: measuring polishes the fields.
    m_backdrop->setTitlebarInset(m_titleBand->sizeHint().height());
    refreshChrome();
    syncSearchField();
}

void RepositoryWindowController::show()
{
    auto model = m_model.lock();
    if (!model) return;
    if (!m_panel) makePanel(model);
    if (!m_panel) return;
    refreshTitle(*model);
    m_panel->show();
    takeKeyboard(m_panel);
    observeParentKey();
    view()->applyFocus();
}

void RepositoryWindowController::observeParentKey()
{
    if (m_parentKeyObserver || !m_panel) return;
    // The workspace window activated from the keyboard (no mouse button
    // held) gives the keyboard back to the panel over it; a click into the
    // workspace window keeps it there.
    QPointer<QWidget> window = m_window;
    QPointer<RepositoryPanel> panel = m_panel;
    m_parentKeyObserver = QObject::connect(qApp, &QGuiApplication::focusWindowChanged, m_panel, [window, panel](QWindow *now) {
        if (!now || !window || !panel || now != window->windowHandle()) return;
        if (QGuiApplication::mouseButtons() != Qt::NoButton) return;
        // After the activation under way has run its course.
        QTimer::singleShot(0, panel, [window, panel] {
            if (panel && window && panel->isVisible() && panel->parentWidget() == window && window->isActiveWindow())
                panel->activateWindow();
        });
    });
}

void RepositoryWindowController::close()
{
    if (!m_panel) return;
    detachFromParent();
    RepositoryPanel *panel = m_panel;
    m_panel = nullptr;
    m_hosting = nullptr;
    // Gone before the panel is, so that its going reports nothing.
    delete m_delegate;
    panel->deleteLater();
}

void RepositoryWindowController::detachFromParent()
{
    if (m_parentKeyObserver) {
        QObject::disconnect(m_parentKeyObserver);
        m_parentKeyObserver = {};
    }
    // The panel stays the workspace window's child widget: hidden, it no
    // longer follows that window.
    if (m_panel) m_panel->hide();
}

RepositoryView *RepositoryWindowController::view() const { return static_cast<RepositoryView *>(m_hosting.data()); }

bool RepositoryWindowController::isPanelVisible() const { return m_panel && m_panel->isVisible(); }

bool RepositoryWindowController::isPanelKey() const { return isPanelVisible() && QApplication::activeWindow() == m_panel; }

std::function<void()> RepositoryWindowController::focusRestorer() const
{
    QPointer<QWidget> window = m_window;
    if (!window) return [] {};
    QPointer<QWidget> focused = QApplication::focusWidget();
    if (focused && focused->window() != window) focused = nullptr;
    // The workspace window takes the keyboard back even when nothing in it
    // held the focus: else closing the panel leaves no window active.
    return [window, focused] {
        if (!window) return;
        window->activateWindow();
        if (focused && focused->window() == window) focused->setFocus(Qt::OtherFocusReason);
    };
}

void RepositoryWindowController::refreshTitle(const AppModel &model)
{
    // The band names the folder; the window manager's title says which
    // window this is beside the workspace window of the same folder.
    const std::optional<std::string> &root = model.git().repository().root();
    const QString title = visibleBidiControls(QString::fromStdString(titleFor(root)));
    m_panel->setWindowTitle(root ? QStringLiteral("Repository \u2014 ") + title : title);
    m_title->setText(title);
}

void RepositoryWindowController::refreshChrome()
{
    auto model = m_model.lock();
    if (!model || !m_panel) return;
    refreshTitle(*model);
    m_subtitle->setText(visibleBidiControls(QString::fromStdString(subtitle(model->git().repository().scope(), model->git().repository().commitCount()))));
    // The search field follows the query only when the query changes
    // (syncSearchField): a count or a title that comes while the user types
    // a search not yet run leaves the typed text alone.
    updateSearchEnabled();
}

void RepositoryWindowController::syncSearchField()
{
    auto model = m_model.lock();
    if (!model || !m_searchField) return;
    const QString query = QString::fromStdString(model->git().repository().commitQuery());
    if (m_searchField->text() == query) return;
    m_syncingSearch = true;
    m_searchField->setText(query);
    m_syncingSearch = false;
}

void RepositoryWindowController::updateSearchEnabled()
{
    auto model = m_model.lock();
    if (!model || !m_searchField) return;
    // Only a ref's log can be searched.
    m_searchField->setEnabled(model->git().repository().scope().kind == RepositoryScope::Kind::Ref);
}

void RepositoryWindowController::focusSearch()
{
    auto model = m_model.lock();
    if (!model) return;
    RepositoryState &state = model->git().repository();
    if (state.focusedColumn() == RepositoryState::Column::Navigator) {
        state.requestFilterFocus();
        return;
    }
    if (!m_searchField || !state.canSearch(state.focusedColumn()) || !m_searchField->isEnabled()) return;
    m_searchField->setFocus(Qt::ShortcutFocusReason);
    m_searchField->selectAll();
}

void RepositoryWindowController::searchChanged()
{
    auto model = m_model.lock();
    if (!model || !m_searchField) return;
    model->git().repository().setCommitQuery(m_searchField->text().toStdString());
}

void RepositoryWindowController::windowWillClose()
{
    // Closed by the user: the browser closes and the keyboard goes back.
    auto model = m_model.lock();
    if (model && model->git().repository().host() == RepositoryState::Host::Window) model->git().repository().closeWindow(true);
}

void RepositoryWindowController::saveFrame()
{
    // Only a frame the user can see is worth keeping.
    if (!m_panel || !m_panel->isVisible()) return;
    const QRect frame = m_panel->geometry();
    appDefaults().setString(kFrameKey,
                            WindowRect{double(frame.x()), double(frame.y()), double(frame.width()), double(frame.height())}.toString());
}

} // namespace tamb
