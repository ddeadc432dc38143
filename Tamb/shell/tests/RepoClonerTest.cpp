// Cloning: the Open panel's clone row, the progress panel, and real clones
// of a repository served by `git daemon` on 127.0.0.1, cancelled against a
// listener that never answers.

#include "shell/RepoCloner.h"

#include "WindowTestGit.h"
#include "foundation/DefaultsStore.h"
#include "foundation/JSONValue.h"
#include "foundation/Spawn.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/ProcessesByCommand.h"
#include "foundation/testing/ShownText.h"
#include "foundation/testing/TestEnvironment.h"
#include "shell/FilePanels.h"

#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/wait.h>
#include <utility>

namespace tamb::shell {
namespace {

namespace fs = std::filesystem;
using tamb::testing::runUntil;

// Returns null when none is up, so tests can poll it both for the panel appearing and for it
// going. A panel that has closed but is not yet deleted counts as gone, because only a visible one
// matches.
CloneProgressWindow *shownProgress()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *window = dynamic_cast<CloneProgressWindow *>(widget); window && window->isVisible()) return window;
    return nullptr;
}

// The object name singles out the clone alert, so some other message box on screen is not mistaken
// for it. As above, a hidden box counts as none.
QMessageBox *shownFailure()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(widget);
            box && box->isVisible() && box->objectName() == QStringLiteral("cloneFailureAlert"))
            return box;
    return nullptr;
}

// A port on 127.0.0.1 that nothing listens on right now.
quint16 freePort()
{
    // Port 0 has the system pick an unused number. The probe stops listening when it is destroyed
    // at the return, which leaves the number for the daemon to bind.
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    return probe.serverPort();
}

// `git daemon` exporting the folders under `base` on 127.0.0.1, ended with
// its process group when the fixture goes.
struct GitDaemon {
    // Stays -1 unless the spawn succeeds; the destructor reads that as nothing to end.
    pid_t pid = -1;
    quint16 port = 0;
    explicit GitDaemon(const std::string &base)
    {
        port = freePort();
        SpawnRequest request;
        request.executable = "git";
        request.arguments = {"daemon", "--reuseaddr", "--export-all", "--listen=127.0.0.1",
                             "--port=" + std::to_string(port), "--base-path=" + base, base};
        request.environment = currentEnvironment();
        // The daemon leads a group of its own, so its pid is also the group's id and the
        // destructor's kill(-pid) reaches any process git starts below it, without touching the
        // test's own group.
        request.newProcessGroup = true;
        request.stdinMode = SpawnRequest::Stdio::Null;
        request.stdoutMode = SpawnRequest::Stdio::Null;
        request.stderrMode = SpawnRequest::Stdio::Null;
        auto spawned = spawnProcess(request);
        EXPECT_TRUE(spawned);
        // gtest's fatal assertions cannot be used in a constructor, so a failed spawn is recorded
        // and the rest skipped, leaving pid at -1.
        if (!spawned) return;
        pid = spawned->pid();
        // The spawn returns before the daemon listens. Each try waits up to 100 ms for a
        // connection, and the constructor goes on once one is accepted, so a clone started next is
        // not refused.
        EXPECT_TRUE(runUntil([&] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            return socket.waitForConnected(100);
        }));
    }
    ~GitDaemon()
    {
        // Negating a pid that was never set would aim the signal elsewhere: kill(0) goes to the
        // test's own group, and -(-1) is process 1.
        if (pid <= 0) return;
        ::kill(-pid, SIGTERM);
        // Blocks until the daemon has ended and reaps it, so that no zombie stays behind for the
        // rest of the run.
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
};

// Gives each test a temporary folder holding its clones and its defaults file, and collects what
// the cloner reports. `folder` must stay the first member: `clones` and `defaults` are built from
// it, and members are initialized in the order they are declared.
struct RepoClonerTest : ::testing::Test {
    std::string folder = testing::makeTemporaryFolder("repo-cloner");
    std::string clones = folder + "/Clones";
    DefaultsStore defaults{folder + "/defaults.json"};
    std::vector<std::string> opened;
    std::vector<RepoCloner::Outcome> outcomes;

    RepoClonerTest() { fs::create_directories(clones); }
    ~RepoClonerTest() override
    {
        // A test that stops at a failed ASSERT can leave windows up, which shownProgress() or
        // shownFailure() would find in the next test. They are deleted here in the destructor's
        // body, while the members that their callbacks refer to still exist.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (dynamic_cast<CloneProgressWindow *>(widget) || qobject_cast<QMessageBox *>(widget)
                || qobject_cast<QFileDialog *>(widget))
                delete widget;
    }
    // The callbacks hold `this` and `defaults` is passed by address, so what is returned must not
    // be used after the fixture is gone. The clock stands still at one fixed time.
    RepoCloner::Services services()
    {
        RepoCloner::Services services;
        services.clonesFolder = [this] { return std::optional(clones); };
        services.defaults = &defaults;
        services.openFolder = [this](const std::string &path) { opened.push_back(path); };
        services.now = [] { return Date::fromReference(1000); };
        return services;
    }
    // A repository with two commits under `base`/tools.git, bare.
    void makeServedRepository(const std::string &base)
    {
        // The work tree lies beside `base`, not in it, so the daemon exports just the bare copy.
        // The history reads "first", then "second", which the clone test compares with the log.
        const std::string work = folder + "/work";
        fs::create_directories(work);
        std::ofstream(work + "/README") << "tools\n";
        commitEverythingFirst(work);
        runWindowTestGit(work, {"commit", "-q", "--allow-empty", "-m", "second"});
        runWindowTestGit(folder, {"clone", "-q", "--bare", work, base + "/tools.git"});
    }
    std::set<std::string> record() const
    {
        std::set<std::string> entries;
        // The keys are the folders of the recorded clones. A missing value, or one that is not an
        // object, gives the empty set, so an empty result means that nothing is recorded.
        if (const std::optional<JSONValue> value = defaults.value(GitCloneTask::kEphemeralClonesKey); value && value->isObject())
            for (const auto &entry : *value->asObject()) entries.insert(entry.first);
        return entries;
    }
};

TEST(OpenPanelAccessory, TheCloneButtonFollowsTheSourceAndHandsOnTheAddress)
{
    std::vector<std::string> cloned;
    OpenPanelAccessory accessory([&](const std::string &address) { cloned.push_back(address); });
    accessory.show();
    // Each text is paired with the address handed on, or nullopt where the button stays disabled
    // and Return does nothing. Exactly two plain parts become a GitHub address, so "team/tools" is
    // expanded while "tools" and "owner/repo/extra" are refused. Full addresses and absolute paths
    // pass unchanged but for the spaces around them.
    const std::pair<QString, std::optional<std::string>> rows[] = {
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"-x", std::nullopt},
        {"a b", std::nullopt},
        {"tools", std::nullopt},
        {"owner/repo/extra", std::nullopt},
        {"team/tools", "https://github.com/team/tools"},
        {"  ssh://host/x.git ", "ssh://host/x.git"},
        {"git@host:team/tools.git", "git@host:team/tools.git"},
        {"file:///srv/x", "file:///srv/x"},
        {"/srv/team/tools", "/srv/team/tools"},
    };
    for (const auto &[text, address] : rows) {
        accessory.field()->clear();
        accessory.field()->setFocus();
        QTest::keyClicks(accessory.field(), text);
        EXPECT_EQ(accessory.cloneButton()->isEnabled(), address.has_value()) << text.toStdString();
        // Emptied before Return, so the comparison sees this row's address alone, and a Return
        // handled twice would show as two entries.
        cloned.clear();
        QTest::keyClick(accessory.field(), Qt::Key_Return);
        EXPECT_EQ(cloned, address ? std::vector{*address} : std::vector<std::string>()) << text.toStdString();
    }
}

TEST(OpenPanelAccessory, CloneCancelsTheOpenPanelAndThenHandsOnTheAddress)
{
    std::vector<std::vector<std::string>> chosen;
    std::vector<std::string> cloned;
    QFileDialog *panel = showOpenPanel(
        nullptr, [&](const std::vector<std::string> &paths) { chosen.push_back(paths); },
        [&](const std::string &address) { cloned.push_back(address); });
    // Becomes null if the panel is deleted as it closes; the wait below takes either deletion or
    // hiding as closed, where the raw pointer could dangle.
    QPointer<QFileDialog> watched = panel;
    ASSERT_TRUE(runUntil([&] { return panel->isVisible(); }));
    auto *accessory = dynamic_cast<OpenPanelAccessory *>(panel->findChild<QWidget *>(QStringLiteral("openPanelAccessory")));
    ASSERT_TRUE(accessory && accessory->isVisible());
    // Return with no clone source neither clones nor opens.
    accessory->field()->setFocus();
    QTest::keyClicks(accessory->field(), QStringLiteral("a b"));
    QTest::keyClick(accessory->field(), Qt::Key_Return);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(accessory->cloneButton()->isEnabled());
    accessory->field()->clear();
    QTest::keyClicks(accessory->field(), QStringLiteral("team/tools"));
    ASSERT_TRUE(accessory->cloneButton()->isEnabled());
    QTest::mouseClick(accessory->cloneButton(), Qt::LeftButton);
    // The panel closes as cancelled first; the handler runs a turn later.
    EXPECT_TRUE(cloned.empty());
    EXPECT_TRUE(runUntil([&] { return !watched || !watched->isVisible(); }));
    ASSERT_TRUE(runUntil([&] { return !cloned.empty(); }));
    EXPECT_EQ(cloned, std::vector<std::string>{"https://github.com/team/tools"});
    // Cancelling the panel in order to clone must not reach the callback for chosen paths.
    EXPECT_TRUE(chosen.empty());
}

TEST(CloneProgressWindow, TheBarSpinsUntilAPercentageAndUpdatesEndWithThePanel)
{
    int cancels = 0;
    auto *window = new CloneProgressWindow("https://example.com/a/b", [&] { ++cancels; });
    window->show();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Cloning"));
    EXPECT_EQ(window->size(), QSize(420, 118));
    EXPECT_EQ(window->statusLabel()->text(), QStringLiteral("Starting\u2026"));
    // A maximum of 0, equal to the minimum, is how QProgressBar shows a busy bar with no
    // percentage.
    EXPECT_EQ(window->bar()->maximum(), 0);
    // The rows run in order on one window and build on each other. 0.999 shows as 99%, cut off and
    // not rounded up to 100%. The third row has no percentage, yet the bar stays determinate
    // because the second has already given one.
    const struct {
        std::string status;
        double fraction;
        bool phaseOnly;
        QString shown;
        bool determinate;
    } rows[] = {
        {"Enumerating objects", 0, true, "Enumerating objects", false},
        {"Receiving objects", 0.999, false, "Receiving objects \u2014 99%", true},
        {"Resolving deltas", 0, true, "Resolving deltas", true},
        {"Resolving deltas", 0.5, false, "Resolving deltas \u2014 50%", true},
    };
    for (const auto &row : rows) {
        window->update(row.status, row.fraction, row.phaseOnly);
        EXPECT_EQ(window->statusLabel()->text(), row.shown) << row.status;
        EXPECT_EQ(window->bar()->maximum() > 0, row.determinate) << row.status;
    }
    // Escape is Cancel: the action runs once, the panel closes, and later
    // updates change nothing.
    window->activateWindow();
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(window->isClosed());
    EXPECT_FALSE(window->isVisible());
    window->update("Receiving objects", 0.75, false);
    EXPECT_EQ(window->statusLabel()->text(), QStringLiteral("Resolving deltas \u2014 50%"));
    window->cancelClicked();
    EXPECT_EQ(cancels, 2); // the action is the cloner's to make idempotent
    // Closing only hides the window, so the test can still read it after Escape and has to delete
    // it itself.
    delete window;
}

TEST_F(RepoClonerTest, ADaemonsRepositoryClonesAndOpensAndASecondCloneGetsASuffix)
{
    const std::string served = folder + "/served";
    fs::create_directories(served);
    makeServedRepository(served);
    GitDaemon daemon(served);
    const std::string source = "git://127.0.0.1:" + std::to_string(daemon.port) + "/tools.git";
    // The same source is cloned three times into one folder. Each clone stays on disk, so the
    // names go tools, tools-2, tools-3. The second argument asks for the clone to be opened and is
    // false for "-3" alone.
    for (const std::string suffix : {"", "-2", "-3"}) {
        RepoCloner::clone(source, suffix != "-3", [&](const RepoCloner::Outcome &outcome) { outcomes.push_back(outcome); },
                          services());
        ASSERT_TRUE(runUntil([&] { return !outcomes.empty(); }, std::chrono::seconds(30)));
        // Copied, since the clear() on the next line destroys the element.
        const RepoCloner::Outcome outcome = outcomes.back();
        outcomes.clear();
        ASSERT_FALSE(outcome.failure) << outcome.failure->description();
        EXPECT_EQ(outcome.folder, clones + "/tools" + suffix);
        EXPECT_EQ(runWindowTestGit(*outcome.folder, {"log", "--format=%s"}), "second\nfirst\n");
        EXPECT_TRUE(record().count(clones + "/tools" + suffix)) << suffix;
        EXPECT_TRUE(runUntil([] { return shownProgress() == nullptr; }));
    }
    // The third asked not to be opened.
    EXPECT_EQ(opened, (std::vector<std::string>{clones + "/tools", clones + "/tools-2"}));
}

TEST_F(RepoClonerTest, CancelAgainstASilentListenerLeavesNothingAndAlertsCancelled)
{
    QTcpServer silent; // takes the connection and never says a word
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const std::string source = "git://127.0.0.1:" + std::to_string(silent.serverPort()) + "/quiet.git";
    RepoCloner::cloneAndReport(source, services());
    CloneProgressWindow *progress = nullptr;
    ASSERT_TRUE(runUntil([&] { return (progress = shownProgress()) != nullptr; }));
    EXPECT_TRUE(fs::exists(clones + "/quiet"));
    // Waits until git has connected, so that the cancel meets a clone in progress and not one
    // still starting.
    ASSERT_TRUE(runUntil([&] { return silent.hasPendingConnections() || silent.waitForNewConnection(10); }));
    EXPECT_FALSE(testing::processesWhoseCommandHolds(clones + "/quiet").empty()) << "git clone runs, waiting on the listener";
    QTest::mouseClick(progress->cancelButton(), Qt::LeftButton);
    QMessageBox *alert = nullptr;
    ASSERT_TRUE(runUntil([&] { return (alert = shownFailure()) != nullptr; }));
    EXPECT_EQ(alert->text(), QString::fromStdString("Couldn't clone " + source));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("cancelled"));
    EXPECT_EQ(alert->icon(), QMessageBox::Warning);
    // Checked without waiting: the progress panel must be gone by the time the alert shows. The
    // folder and the process may take a little longer, so those are polled.
    EXPECT_EQ(shownProgress(), nullptr);
    EXPECT_TRUE(runUntil([&] { return !fs::exists(clones + "/quiet"); }));
    EXPECT_TRUE(runUntil([&] { return testing::processesWhoseCommandHolds(clones + "/quiet").empty(); })) << "no git process left";
    EXPECT_TRUE(record().empty());
    EXPECT_TRUE(opened.empty());
    QTest::keyClick(alert, Qt::Key_Return);
    EXPECT_TRUE(runUntil([] { return shownFailure() == nullptr; }));
}

TEST_F(RepoClonerTest, FailuresReachTheCallerOnceWithNothingLeft)
{
    // No clones folder: the call fails at once and shows no panel.
    RepoCloner::Services none = services();
    none.clonesFolder = [] { return std::optional<std::string>(); };
    RepoCloner::clone("https://example.com/a/b", true, [&](const RepoCloner::Outcome &outcome) { outcomes.push_back(outcome); },
                      none);
    // No runUntil here: the outcome has to arrive before clone() returns.
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].failure, (RepoCloner::Failure{"https://example.com/a/b", "couldn't create a folder to clone into"}));
    EXPECT_EQ(outcomes[0].failure->description(),
              "Couldn't clone https://example.com/a/b: couldn't create a folder to clone into");
    EXPECT_EQ(shownProgress(), nullptr);
    outcomes.clear();

    // A path that holds no repository: git's own fatal line, the folder
    // removed, nothing recorded or opened.
    const std::string missing = folder + "/nothing-here";
    RepoCloner::clone(missing, true, [&](const RepoCloner::Outcome &outcome) { outcomes.push_back(outcome); }, services());
    ASSERT_TRUE(runUntil([&] { return !outcomes.empty(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(outcomes[0].failure);
    EXPECT_TRUE(outcomes[0].failure->message.starts_with("fatal:")) << outcomes[0].failure->message;
    EXPECT_FALSE(fs::exists(clones + "/nothing-here"));
    EXPECT_TRUE(record().empty());
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(runUntil([] { return shownProgress() == nullptr; }));

    // A path named like markup: the alert draws the source and git's line
    // about it as typed, and makes no link of them.
    for (const std::string name : {"<b>x</b>", "<a href=x>y</a>", "&amp;"}) {
        SCOPED_TRACE(name);
        const std::string source = folder + "/" + name;
        RepoCloner::cloneAndReport(source, services());
        QMessageBox *alert = nullptr;
        ASSERT_TRUE(runUntil([&] { return (alert = shownFailure()) != nullptr; }, std::chrono::seconds(30)));
        // These are the names Qt itself gives the two labels in a QMessageBox. The labels are
        // looked at because informativeText() returns the string as set, whichever way it is
        // drawn.
        auto *title = alert->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        auto *message = alert->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
        ASSERT_TRUE(title && message);
        const QString gitLine = alert->informativeText();
        EXPECT_TRUE(gitLine.startsWith(QStringLiteral("fatal:")) && gitLine.contains(QString::fromStdString(source))) << gitLine.toStdString();
        EXPECT_EQ(testing::shownText(*title), QString::fromStdString("Couldn't clone " + source));
        EXPECT_EQ(testing::shownText(*message), gitLine);
        EXPECT_TRUE(testing::drawsAsTyped(*title, QString::fromStdString("Couldn't clone " + source)));
        EXPECT_TRUE(testing::drawsAsTyped(*message, gitLine));
        EXPECT_FALSE(message->openExternalLinks());
        // Each alert is dismissed before the next pass; otherwise shownFailure() could return the
        // old one.
        QTest::keyClick(alert, Qt::Key_Return);
        EXPECT_TRUE(runUntil([] { return shownFailure() == nullptr; }));
    }
}

} // namespace
} // namespace tamb::shell
