#include "settings/view/SettingsWindowController.h"

#include "foundation/DefaultsStore.h"
#include "settings/appearance/Appearance.h"
#include "settings/view/SettingsPanes.h"
#include "look/glyphs/SymbolImages.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <map>

namespace tamb {

namespace {

QString title(SettingsSection section)
{
    const std::string_view text = settingsSectionTitle(section);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The section's symbol in the accent colour, and in the selected text's
// colour on the selected row, whose background is the accent.
QIcon sectionIcon(SettingsSection section, const QPalette &palette)
{
    const QPixmap picture = symbolImage(settingsSectionSymbol(section), 12, FileIcon::Weight::Regular, palette.color(QPalette::Highlight));
    if (picture.isNull()) return QIcon();
    QIcon icon(picture);
    icon.addPixmap(symbolImage(settingsSectionSymbol(section), 12, FileIcon::Weight::Regular, palette.color(QPalette::HighlightedText)),
                   QIcon::Selected);
    return icon;
}

// The symbols of the sidebar's rows and of Back and Forward, in the
// window's colours of the moment.
void paintSymbols(QWidget &window)
{
    const QPalette palette = window.palette();
    if (auto *sidebar = window.findChild<QListWidget *>(QStringLiteral("sections")))
        for (int row = 0; row < sidebar->count(); ++row)
            sidebar->item(row)->setIcon(sectionIcon(allSettingsSections[size_t(row)], palette));
    // The button's text colour, dimmed while there is nowhere to go; the
    // same under the pointer.
    for (const auto &[name, symbol] : {std::pair{"back", "chevron.backward"}, {"forward", "chevron.forward"}})
        if (auto *button = window.findChild<QToolButton *>(QLatin1String(name))) {
            QIcon icon(symbolImage(symbol, 13, FileIcon::Weight::Regular, palette.color(QPalette::Active, QPalette::ButtonText)));
            icon.addPixmap(symbolImage(symbol, 13, FileIcon::Weight::Regular, palette.color(QPalette::Disabled, QPalette::ButtonText)),
                           QIcon::Disabled);
            button->setIcon(icon);
        }
}

// The window itself: Escape closes it as its close button would; the
// frame is kept in the settings store as it moves and when it closes. Its
// symbols follow the look.
class SettingsWindow final : public QWidget {
public:
    explicit SettingsWindow(SettingsWindowController &controller) : m_controller(controller)
    {
        setObjectName(QStringLiteral("settingsWindow"));
        setAttribute(Qt::WA_DeleteOnClose, false);
        // The frame is kept as it moves, a moment after it stops: a quit
        // with the window open closes no window.
        m_keepFrame.setSingleShot(true);
        m_keepFrame.setInterval(300);
        QObject::connect(&m_keepFrame, &QTimer::timeout, this, [this] { m_controller.saveFrame(); });
    }

protected:
    void moveEvent(QMoveEvent *event) override
    {
        QWidget::moveEvent(event);
        if (isVisible()) m_keepFrame.start();
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (isVisible()) m_keepFrame.start();
    }
    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::PaletteChange) paintSymbols(*this);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            close();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent *event) override
    {
        m_controller.windowWillClose();
        QWidget::closeEvent(event);
    }

private:
    SettingsWindowController &m_controller;
    QTimer m_keepFrame;
};

// The band over the top of the detail column that fades the pane out under
// the title bar; it takes no mouse events.
class TopFade final : public QWidget {
public:
    explicit TopFade(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("topFade"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedHeight(46);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QColor window = palette().color(QPalette::Window);
        QColor clear = window;
        clear.setAlphaF(0);
        QLinearGradient fade(0, 0, 0, height());
        fade.setColorAt(0, window);
        fade.setColorAt(0.55, window);
        fade.setColorAt(1, clear);
        painter.fillRect(rect(), fade);
    }
};

// The detail column: the pane of the current section under the fade band.
class SettingsDetail final : public QWidget {
public:
    explicit SettingsDetail(QWidget *parent) : QWidget(parent), m_fade(new TopFade(this))
    {
        setObjectName(QStringLiteral("settingsDetail"));
        setMinimumWidth(440);
    }
    // Shows the pane of `section`: one kept from an earlier visit, else
    // one `make` builds. A pane that follows its keys by itself is kept
    // (`keep`) and only hidden when another is shown, so switching back is
    // only a show; any other goes when left.
    void showPane(SettingsSection section, const std::function<QWidget *()> &make, bool keep)
    {
        if (m_pane) {
            if (m_paneKept) m_pane->hide();
            else delete m_pane;
        }
        m_pane = nullptr;
        const auto kept = m_kept.find(section);
        QWidget *pane = kept != m_kept.end() ? kept->second.data() : nullptr;
        if (!pane) {
            pane = make();
            if (!pane) return;
            if (keep) m_kept[section] = pane;
        }
        m_pane = pane;
        m_paneKept = keep;
        pane->setParent(this);
        pane->setGeometry(rect());
        pane->show();
        m_fade->raise();
    }
    QWidget *pane() const { return m_pane; }
    // Lets every kept pane go: the next visit of each section builds it
    // afresh.
    void dropKept()
    {
        for (auto &[section, kept] : m_kept) {
            if (kept.data() == m_pane) m_pane = nullptr;
            delete kept.data();
        }
        m_kept.clear();
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        if (m_pane) m_pane->setGeometry(rect());
        m_fade->setGeometry(0, 0, width(), 46);
    }

private:
    QWidget *m_pane = nullptr;
    bool m_paneKept = false;
    std::map<SettingsSection, QPointer<QWidget>> m_kept;
    TopFade *m_fade;
};

} // namespace

SettingsWindowController &SettingsWindowController::shared()
{
    static SettingsWindowController controller;
    return controller;
}

SettingsWindowController::SettingsWindowController()
{
    SettingsModel &model = SettingsModel::shared();
    model.setApplier(applyAppearancePreference);
    // The chrome follows the model shortly after each change, while the
    // window is closed too.
    const auto queueChrome = [this] {
        if (m_chromeQueued) return;
        m_chromeQueued = true;
        QTimer::singleShot(0, [this] {
            m_chromeQueued = false;
            syncChrome();
        });
    };
    m_sectionChanged = model.sectionChanged.connect([this, queueChrome] {
        showPane();
        queueChrome();
    });
    m_historyChanged = model.historyChanged.connect(queueChrome);
}

SettingsSection SettingsWindowController::section() const { return SettingsModel::shared().section(); }

void SettingsWindowController::makeWindow()
{
    DefaultsStore &store = namedStore();
    auto *window = new SettingsWindow(*this);
    m_window = window;
    auto *column = new QVBoxLayout(window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *toolbar = new QWidget(window);
    toolbar->setObjectName(QStringLiteral("settingsToolbar"));
    auto *bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(10, 6, 10, 6);
    bar->setSpacing(2);
    auto *back = new QToolButton(toolbar);
    back->setObjectName(QStringLiteral("back"));
    back->setAccessibleName(QStringLiteral("Back"));
    back->setToolTip(QStringLiteral("Back"));
    back->setAutoRaise(true);
    auto *forward = new QToolButton(toolbar);
    forward->setObjectName(QStringLiteral("forward"));
    forward->setAccessibleName(QStringLiteral("Forward"));
    forward->setToolTip(QStringLiteral("Forward"));
    forward->setAutoRaise(true);
    QObject::connect(back, &QToolButton::clicked, back, [] { SettingsModel::shared().goBack(); });
    QObject::connect(forward, &QToolButton::clicked, forward, [] { SettingsModel::shared().goForward(); });
    auto *heading = new QLabel(toolbar);
    heading->setObjectName(QStringLiteral("paneTitle"));
    QFont semibold = heading->font();
    semibold.setPixelSize(15);
    semibold.setWeight(QFont::DemiBold);
    heading->setFont(semibold);
    bar->addWidget(back);
    bar->addWidget(forward);
    bar->addSpacing(8);
    bar->addWidget(heading);
    bar->addStretch(1);
    column->addWidget(toolbar);

    auto *split = new QSplitter(Qt::Horizontal, window);
    split->setObjectName(QStringLiteral("settingsSplit"));
    split->setChildrenCollapsible(false);
    auto *sidebar = new QListWidget(split);
    sidebar->setObjectName(QStringLiteral("sections"));
    sidebar->setMinimumWidth(190);
    sidebar->setMaximumWidth(240);
    sidebar->setFrameShape(QFrame::NoFrame);
    for (SettingsSection section : allSettingsSections) {
        auto *row = new QListWidgetItem(title(section), sidebar);
        row->setData(Qt::UserRole, int(section));
    }
    sidebar->setCurrentRow(int(SettingsModel::shared().section()));
    // Choosing a row navigates; choosing none is ignored.
    QObject::connect(sidebar, &QListWidget::currentRowChanged, sidebar, [](int row) {
        if (row >= 0 && row < int(allSettingsSections.size())) SettingsModel::shared().navigate(allSettingsSections[size_t(row)]);
    });
    auto *detail = new SettingsDetail(split);
    m_detail = detail;
    split->addWidget(sidebar);
    split->addWidget(detail);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({200, 700});
    column->addWidget(split, 1);
    paintSymbols(*window);

    window->setMinimumSize(660, 380);
    window->setMaximumWidth(1024);
    window->resize(900, 560);
    const std::optional<std::string> frame = store.string(frameKey);
    if (!frame || !window->restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*frame)))) {
        if (const QScreen *screen = QApplication::primaryScreen())
            window->move(screen->availableGeometry().center() - QPoint(450, 280));
    }
    showPane();
    syncChrome();
}

void SettingsWindowController::showPane()
{
    if (!m_window) return;
    auto *detail = static_cast<SettingsDetail *>(m_detail);
    auto *sidebar = m_window->findChild<QListWidget *>(QStringLiteral("sections"));
    const SettingsSection section = SettingsModel::shared().section();
    if (sidebar && sidebar->currentRow() != int(section)) {
        const QSignalBlocker quiet(sidebar);
        sidebar->setCurrentRow(int(section));
    }
    SettingsPaneServices services;
    services.defaults = &namedStore();
    // A kept pane reads and writes the store it was built with: once
    // another store is named, each is built again for it.
    if (panesReadAnotherStore()) detail->dropKept();
    m_panesStore = services.defaults;
    m_panesStoreLifetime = services.defaults->lifetime();
    services.installShellCommand = installShellCommand;
    if (sectionContent && section == SettingsSection::assistant)
        services.assistantContent = [this](QWidget *page) { return sectionContent(SettingsSection::assistant, page); };
    if (assistantTranscriptContent && section == SettingsSection::assistant)
        services.assistantTranscriptContent = [this](QWidget *page) { return assistantTranscriptContent(page); };
    // The assistant's page is made afresh at each visit: its add request
    // and its column width start over.
    detail->showPane(section, [&] { return makeSettingsPane(section, SettingsModel::shared(), services, detail); },
                     section != SettingsSection::assistant);
}

DefaultsStore &SettingsWindowController::namedStore() const { return defaults ? *defaults : appDefaults(); }

bool SettingsWindowController::panesReadAnotherStore() const
{
    return &namedStore() != m_panesStore || m_panesStoreLifetime.expired();
}

void SettingsWindowController::syncChrome()
{
    if (!m_window) return;
    SettingsModel &model = SettingsModel::shared();
    const QString text = title(model.section());
    m_window->setWindowTitle(text);
    if (auto *heading = m_window->findChild<QLabel *>(QStringLiteral("paneTitle"))) heading->setText(text);
    if (auto *back = m_window->findChild<QToolButton *>(QStringLiteral("back"))) back->setEnabled(!model.back().empty());
    if (auto *forward = m_window->findChild<QToolButton *>(QStringLiteral("forward"))) forward->setEnabled(!model.forward().empty());
}

void SettingsWindowController::show(std::optional<SettingsSection> section)
{
    if (section) SettingsModel::shared().navigate(*section);
    m_isOpen = true;
    // The window opened again on the section it showed: the pane shown
    // was built with the store named when it was made, which may be gone.
    if (!m_window) makeWindow();
    else if (panesReadAnotherStore()) showPane();
    if (QWidget *active = QApplication::activeWindow(); active && active != m_window) m_returnTo = active;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    if (QWidget *sidebar = m_window->findChild<QListWidget *>(QStringLiteral("sections"))) sidebar->setFocus(Qt::ActiveWindowFocusReason);
    if (shown) shown();
}

void SettingsWindowController::saveFrame()
{
    if (!m_window) return;
    DefaultsStore &store = namedStore();
    store.setString(frameKey, m_window->saveGeometry().toBase64().toStdString());
}

void SettingsWindowController::windowWillClose()
{
    m_isOpen = false;
    saveFrame();
    if (closed) closed();
    // Once the window is gone: a window manager may pass the activation on
    // by itself, but without one nothing would.
    QTimer::singleShot(0, m_window, [this] {
        if (m_isOpen || !m_returnTo || !m_returnTo->isVisible()) return;
        m_returnTo->activateWindow();
    });
}

void SettingsWindowController::close()
{
    if (m_window) m_window->close();
}

} // namespace tamb
