// Settings › Assistant from the keyboard: every control Tab stops at shows
// that it holds the keyboard, so walking the page with Tab changes the
// picture of the stop at each press.

#include "EditorWindowFixture.h"
#include "assistant/accounts/AssistantAccountsSection.h"
#include "assistant/accounts/CodexAccountsSection.h"
#include "assistant/config/AssistantSettings.h"
#include "settings/view/AssistantSettingsPane.h"
#include "foundation/testing/EventLoop.h"
#include "settings/SettingsModel.h"
#include "settings/view/SettingsWindowController.h"
#include "shell/MenuBarView.h"

#include <QtGui/QAction>
#include <QtWidgets/QListWidget>

#include <string>
#include <vector>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

struct AssistantSettingsKeys : EditorWindowFixture {
    // The Assistant page with its accounts, as the application installs it.
    AssistantSettingsKeys() : EditorWindowFixture("assistant-settings-keys")
    {
        SettingsModel::shared().navigate(SettingsSection::appearance);
        QApplication::processEvents();
        installAssistantSettingsContent(
            SettingsWindowController::shared(),
            [] {
                AssistantSettingsServices pane;
                pane.settings = &AssistantSettings::shared();
                pane.accounts.claude = [] {
                    AssistantAccountsSection::Environment environment = AssistantAccountsSection::sharedEnvironment();
                    environment.settings = &AssistantSettings::shared();
                    environment.openInBrowser = [](const std::string &) {};
                    return environment;
                };
                pane.accounts.codex = [] { return CodexAccountsSection::sharedEnvironment(); };
                pane.accounts.codexMissing = [] { return false; };
                pane.refreshAgents = [] {};
                pane.refreshAPIModels = [] {};
                pane.checkForUpdates = [] {};
                return pane;
            },
            nullptr);
    }
    ~AssistantSettingsKeys() override
    {
        SettingsWindowController &settings = SettingsWindowController::shared();
        restSettingsWindow();
        SettingsModel::shared().navigate(SettingsSection::appearance);
        QApplication::processEvents();
        settings.sectionContent = nullptr;
        settings.assistantTranscriptContent = nullptr;
        settings.closed = nullptr;
    }
};

// The picture of `stop` as the window shows it now.
QImage pictureOf(QWidget *window, QWidget *stop)
{
    return window->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(QRect(stop->mapTo(window, QPoint(0, 0)), stop->size()));
}

std::string nameOf(QWidget *widget)
{
    if (!widget) return "nothing";
    const QString name = widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) : widget->objectName();
    return name.toStdString();
}

// Each press of Tab moves the keyboard to the next stop, and that stop
// looks different holding it from how it looked a press before; the walk
// goes round the page back to where it began.
TEST_F(AssistantSettingsKeys, EachTabStopOfTheAssistantPageShowsItHoldsTheKeyboard)
{
    openEditorWindow("notes.txt", "notes\n");
    restSettingsWindow();
    SettingsWindowController::shared().defaults = &defaults;
    window->menuBarView()->validateAll();
    QAction *showSettings = window->menuBarView()->actionFor("showSettings");
    ASSERT_TRUE(showSettings);
    showSettings->trigger();
    QWidget *shown = SettingsWindowController::shared().window();
    ASSERT_TRUE(shown && QTest::qWaitForWindowExposed(shown));
    ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == shown; })) << "Settings has the keyboard";
    auto *sections = shown->findChild<QListWidget *>(QStringLiteral("sections"));
    ASSERT_TRUE(sections);
    QTest::mouseClick(sections->viewport(), Qt::LeftButton, {},
                      sections->visualItemRect(sections->item(int(SettingsSection::assistant))).center());
    ASSERT_TRUE(runUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QWidget *page = shown->findChild<QWidget *>(QStringLiteral("assistantSettings"));
        return page && page->isVisible();
    })) << "the Assistant page shows";
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() && QApplication::focusWidget()->window() == shown; }))
        << "a control of Settings holds the keyboard";

    QWidget *first = QApplication::focusWidget();
    std::vector<std::string> walked{nameOf(first)};
    bool reachedRefresh = false;
    for (int press = 0; press < 60; ++press) {
        QWidget *from = QApplication::focusWidget();
        ASSERT_TRUE(from) << "something holds the keyboard after " << walked.back();
        const QImage before = shown->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QTest::keyClick(from, Qt::Key_Tab);
        ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() != from; })) << "Tab leaves " << nameOf(from);
        QWidget *to = QApplication::focusWidget();
        ASSERT_TRUE(to && to->window() == shown) << "Tab stays in Settings, after " << nameOf(from);
        if (to == first) break;
        walked.push_back(nameOf(to));
        const std::string stop = nameOf(to);
        if (to->objectName() == QStringLiteral("refresh")) reachedRefresh = true;
        // The mark is drawn at the next paint: wait for the stop's picture to move.
        // The page may be laid out anew meanwhile: the stop is whatever holds the keyboard.
        EXPECT_TRUE(runUntil([&] {
            QWidget *holder = QApplication::focusWidget();
            if (!holder || holder->window() != shown) return false;
            return pictureOf(shown, holder) != before.copy(QRect(holder->mapTo(shown, QPoint(0, 0)), holder->size()));
        }, std::chrono::seconds(3)))
            << stop << " looks the same holding the keyboard as before (stop " << walked.size() << ")";
    }
    std::string path;
    for (const std::string &name : walked) path += name + " ";
    EXPECT_TRUE(reachedRefresh) << "the accounts' Refresh is a Tab stop; Tab walked: " << path;
    EXPECT_EQ(QApplication::focusWidget(), first) << "Tab goes round the page back to " << walked.front();
}

} // namespace
} // namespace tamb::shell
