#include "settings/view/AssistantSettingsPane.h"

#include <QtCore/QPointer>
#include <QtGui/QShowEvent>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <set>

#include "assistant/config/AssistantModelCatalog.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/model/TranscriptModeOffers.h"
#include "foundation/Clock.h"
#include "foundation/VisibleEscapes.h"
#include "foundation/WhiteSpace.h"
#include "foundation/view/QtString.h"
#include "settings/view/SettingsRows.h"
#include "settings/view/SettingsWindowController.h"

namespace tamb {

namespace {

// The Messages API's published key prefix, as the field's prompt.
constexpr const char *keyPrompt = "sk-ant-\u2026";
constexpr const char *keyStoredCaption = "A key is stored in the keyring.";
constexpr const char *noKeyCaption = "No key stored.";

// A caption that shows its text as it is (names are the user's own).
SettingsCaption *plainCaption(QWidget *parent)
{
    auto *caption = new SettingsCaption(QString(), parent);
    caption->setTextFormat(Qt::PlainText);
    caption->setOpenExternalLinks(false);
    return caption;
}

// Observations that end with the widget they belong to.
class Watches final : public QObject {
public:
    using QObject::QObject;
    std::vector<Connection> connections;
};

} // namespace

std::string defaultAccountNoticeText(const AssistantAccountStore::DefaultAccountFault &fault)
{
    std::string reason;
    if (fault.missingCLI) reason = "needs the " + fault.missingCLI->displayName + " CLI";
    else if (!trimmed(fault.holder.command.value_or(std::string()), WhiteSpace::Ascii).empty()) reason = "isn't answering";
    else reason = "isn't signed in";
    return "New chats open under " + visibleEscapes(fault.holder.displayName()) + ", " + "which " + reason + " and can't send.";
}

std::string defaultAccountButtonTitle(const AssistantAccountStore::DefaultAccountFault &fault)
{
    return "Set " + visibleEscapes(fault.successor.displayName()) + " as Default";
}

AssistantSettingsPane::AssistantSettingsPane(AssistantSettingsServices services, QWidget *parent) : QWidget(parent), m_services(std::move(services))
{
    setObjectName(QStringLiteral("assistantPane"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    // The API key row: a password field over its caption, and the error of
    // a write that failed.
    SettingsGroup key = settingsGroup(QString(), this);
    m_keyGroup = key.widget;
    m_keyGroup->setObjectName(QStringLiteral("apiKeySection"));
    m_keyField = new QLineEdit;
    m_keyField->setObjectName(QStringLiteral("apiKeyField"));
    m_keyField->setEchoMode(QLineEdit::Password);
    m_keyField->setFixedWidth(190);
    m_keyField->setPlaceholderText(QString::fromUtf8(keyPrompt));
    m_keyField->setAccessibleName(QStringLiteral("API Key"));
    // Never offered to an input method.
    m_keyField->setAttribute(Qt::WA_InputMethodEnabled, false);
    QObject::connect(m_keyField, &QLineEdit::returnPressed, this, [this] { commitKey(); });
    auto *keyRow = new QWidget;
    auto *keyColumn = new QVBoxLayout(keyRow);
    keyColumn->setContentsMargins(0, 0, 0, 0);
    keyColumn->setSpacing(6);
    keyColumn->addWidget(labelledLine(QStringLiteral("API Key"), m_keyField, keyRow));
    m_keyCaption = new SettingsCaption(QString::fromUtf8(noKeyCaption), keyRow);
    m_keyCaption->setObjectName(QStringLiteral("apiKeyCaption"));
    keyColumn->addWidget(m_keyCaption);
    m_keyError = new QLabel(keyRow);
    m_keyError->setObjectName(QStringLiteral("apiKeyError"));
    m_keyError->setTextFormat(Qt::PlainText);
    m_keyError->setWordWrap(true);
    // Its own ink, whatever the box it sits on draws its text in.
    m_keyError->setForegroundRole(QPalette::WindowText);
    m_keyError->hide();
    keyColumn->addWidget(m_keyError);
    key.add(keyRow);
    column->addWidget(m_keyGroup);

    // The notice of a default account that cannot send.
    SettingsGroup notice = settingsGroup(QString(), this);
    m_notice = notice.widget;
    m_notice->setObjectName(QStringLiteral("defaultAccountNotice"));
    m_noticeText = plainCaption(nullptr);
    m_noticeText->setObjectName(QStringLiteral("defaultAccountNoticeText"));
    notice.add(m_noticeText);
    auto *buttonRow = new QWidget;
    auto *buttons = new QHBoxLayout(buttonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    m_noticeButton = new QPushButton(buttonRow);
    m_noticeButton->setObjectName(QStringLiteral("setDefaultAccount"));
    m_noticeButton->setAutoDefault(false);
    QObject::connect(m_noticeButton, &QPushButton::clicked, this, [this] {
        if (m_successorID && m_services.settings) m_services.settings->accounts().setActiveID(*m_successorID);
    });
    buttons->addWidget(m_noticeButton, 0, Qt::AlignVCenter);
    notice.add(buttonRow);
    column->addWidget(m_notice);

    if (m_services.accounts.claude) {
        m_accounts = new AssistantAccountsPage(m_services.accounts, this);
        column->addWidget(m_accounts);
    }

    if (AssistantSettings *settings = m_services.settings) {
        QPointer<AssistantSettingsPane> self(this);
        const auto resync = [self] {
            if (self) self->sync();
        };
        m_watches.push_back(settings->accounts().changed.connect(resync));
        m_watches.push_back(settings->apiKeyChanged.connect(resync));
    }
    sync();
}

AssistantSettingsPane::~AssistantSettingsPane()
{
    // Leaving the section for another deletes the page: what was typed is
    // kept as it would be on Return.
    commitKey();
    m_watches.clear();
}

bool AssistantSettingsPane::showsKeyRow() const
{
    return m_services.settings && m_services.settings->accounts().activeAccount().providerKind() == ProviderKind::Claude;
}

void AssistantSettingsPane::sync()
{
    AssistantSettings *settings = m_services.settings;
    const bool keyRow = showsKeyRow();
    m_keyGroup->setVisible(keyRow);
    // The accounts stay under the key row of a Messages API default: this
    // page is the only place a default is chosen, and without its list a
    // user whose default went to the API could never choose another
    // account again.
    if (m_accounts) m_accounts->setVisible(true);
    std::optional<AssistantAccountStore::DefaultAccountFault> fault;
    if (settings && !keyRow) fault = settings->accounts().defaultAccountFault();
    m_notice->setVisible(fault.has_value());
    if (fault) {
        m_noticeText->setText(qt(defaultAccountNoticeText(*fault)));
        m_noticeButton->setText(qt(defaultAccountButtonTitle(*fault)));
        m_successorID = fault->successor.id;
    } else {
        m_successorID.reset();
    }
    if (!settings) return;
    // The caption tells what is stored, not what is being typed: a key
    // whose write failed is not in the keyring.
    const std::optional<std::string> &error = settings->apiKeyWriteError();
    const bool stored = settings->hasAPIKey() && !error;
    m_keyCaption->setText(SettingsCaption::rendered(QString::fromUtf8(stored ? keyStoredCaption : noKeyCaption)));
    m_keyError->setVisible(error.has_value());
    if (error) {
        m_keyError->setText(qt(visibleEscapes(*error)));
        QPalette ink = m_keyError->palette();
        const bool dark = palette().color(QPalette::Window).lightnessF() < 0.5;
        ink.setColor(QPalette::WindowText, dark ? QColor(0xFF, 0x69, 0x61) : QColor(0xD7, 0x00, 0x15));
        m_keyError->setPalette(ink);
    }
}

void AssistantSettingsPane::commitKey()
{
    AssistantSettings *settings = m_services.settings;
    if (!settings || !m_keyField) return;
    // Only a page that showed the key row holds a key to commit.
    if (!m_keyGroup->isVisibleTo(this)) return;
    const std::string typed = m_keyField->text().toStdString();
    const std::string key(trimmed(typed, WhiteSpace::Unicode));
    if (key == settings->apiKey() && !settings->apiKeyWriteError()) return;
    // A failure is kept in the settings and shown under the field; the
    // field keeps the text.
    (void)settings->setAPIKey(key);
}

double AssistantSettingsPane::now() const { return m_services.now ? m_services.now() : Clock::system().secondsSinceReferenceDate(); }

void AssistantSettingsPane::runRefreshes()
{
    if (m_services.refreshAgents) m_services.refreshAgents();
    if (m_services.refreshAPIModels) m_services.refreshAPIModels();
    if (m_services.checkForUpdates) m_services.checkForUpdates();
    if (AssistantSettings *settings = m_services.settings) {
        AssistantAccountStore &store = settings->accounts();
        const std::optional<double> last = store.lastLabelProbe();
        if (!last || now() - *last >= labelProbeInterval) store.refresh(std::nullopt, false);
    }
}

void AssistantSettingsPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    if (AssistantSettings *settings = m_services.settings) {
        const QSignalBlocker quiet(m_keyField);
        m_keyField->setText(QString::fromStdString(settings->apiKey()));
    }
    sync();
    runRefreshes();
}

void AssistantSettingsPane::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The error's red follows the appearance.
    if (event->type() == QEvent::PaletteChange) sync();
}

void AssistantSettingsPane::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous()) commitKey();
}

QWidget *makeTranscriptModeRow(AssistantSettings &settings, QWidget *parent)
{
    auto *picker = new QComboBox;
    picker->setObjectName(QStringLiteral("assistantTranscriptMode"));
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    picker->setAccessibleName(QStringLiteral("View"));
    AssistantSettings *held = &settings;
    const auto fill = [picker, held] {
        std::vector<ProviderKind> kinds;
        for (const AssistantAccount &account : held->accounts().accounts()) kinds.push_back(account.providerKind());
        kinds.push_back(held->accounts().activeAccount().providerKind());
        const QSignalBlocker quiet(picker);
        picker->clear();
        for (TranscriptMode mode : settingsTranscriptModeOptions(kinds, held->transcriptMode)) {
            const std::string_view raw = rawValue(mode);
            const std::string_view title = transcriptModeName(mode);
            picker->addItem(QString::fromUtf8(title.data(), qsizetype(title.size())), QString::fromUtf8(raw.data(), qsizetype(raw.size())));
            if (mode == held->transcriptMode) picker->setCurrentIndex(picker->count() - 1);
        }
    };
    fill();
    QObject::connect(picker, &QComboBox::activated, picker, [picker, held](int index) {
        if (const std::optional<TranscriptMode> mode = transcriptModeFromRaw(picker->itemData(index).toString().toStdString()))
            held->setTranscriptMode(*mode);
    });
    auto *watches = new Watches(picker);
    watches->connections.push_back(settings.accounts().changed.connect(fill));
    watches->connections.push_back(settings.transcriptModeChanged.connect(fill));
    return settingsRow(labelledLine(QStringLiteral("View"), picker),
                       QStringLiteral("How much of a turn every chat shows: its thinking and tool runs, or just the reply."), parent);
}

void installAssistantSettingsContent(SettingsWindowController &controller, std::function<AssistantSettingsServices()> services,
                                     AssistantModelCatalog *lineups)
{
    controller.sectionContent = [services](SettingsSection section, QWidget *page) -> QWidget * {
        if (section != SettingsSection::assistant) return nullptr;
        return new AssistantSettingsPane(services(), page);
    };
    controller.assistantTranscriptContent = [services](QWidget *page) -> QWidget * {
        AssistantSettings *settings = services().settings;
        return settings ? makeTranscriptModeRow(*settings, page) : nullptr;
    };
    controller.closed = [lineups] {
        // The lineups are asked for only while someone can see them.
        if (lineups && (!lineups->hasViewer || !lineups->hasViewer())) lineups->cancelProbes();
    };
}

} // namespace tamb
