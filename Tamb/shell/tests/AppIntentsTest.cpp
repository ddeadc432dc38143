// The scripted actions on a private session bus, called by gdbus as another
// program of this user would: Open with a folder, the failures' texts, and
// Clone offered only once a cloner is given.

#include "shell/AppIntents.h"

#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"
#include "foundation/testing/PrivateBus.h"

#include <QtCore/QProcess>
#include <QtDBus/QDBusConnection>

#include <gtest/gtest.h>

#include <filesystem>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

// A private bus daemon for the test, and gdbus calls on it.
struct PrivateBus : tamb::testing::PrivateBus {
    // Hides the base's connect, fixing the connection name so a test only has to hand the result
    // to registerOn.
    QDBusConnection connect() { return tamb::testing::PrivateBus::connect(QStringLiteral("intents")); }
    struct Result {
        int status = -1;
        std::string out, err;
    };
    // Runs gdbus as a separate process against this bus's address and returns its exit code with
    // both output streams. Blocking until it exits would deadlock, since the service it calls
    // needs this thread to answer.
    Result call(const QString &method, const QStringList &arguments)
    {
        QProcess gdbus;
        QStringList all{QStringLiteral("call"), QStringLiteral("--address"), address, QStringLiteral("--dest"), QStringLiteral("org.tamb.Tamb"),
                        QStringLiteral("--object-path"), QStringLiteral("/org/tamb/Tamb"), QStringLiteral("--method"), method};
        // The "--" ends gdbus's own options, so an argument with leading dashes, such as
        // --upload-pack=evil, arrives as the method's argument.
        gdbus.start(QStringLiteral("gdbus"), all + QStringList{QStringLiteral("--")} + arguments);
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE(gdbus.waitForStarted(5000));
        // The service answers on this thread's event loop.
        EXPECT_TRUE(runUntil([&] { return gdbus.state() == QProcess::NotRunning; }, std::chrono::seconds(20)));
        return {gdbus.exitCode(), gdbus.readAllStandardOutput().toStdString(), gdbus.readAllStandardError().toStdString()};
    }
};

// One service takes a good path, three bad targets and a file URL in turn, so the counts in
// `opened` also show that the failures in between opened nothing.
TEST(AppIntents, GdbusOpensAFolderAndReadsEachFailure)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    std::vector<std::string> opened;
    int activations = 0;
    // The callbacks hold references to `opened` and `activations`, which are declared first and so
    // outlive the service.
    AppIntentsService service([&](const std::string &path) { opened.push_back(path); }, [&] { ++activations; });
    ASSERT_TRUE(service.registerOn(bus.connect()));
    const std::string folder = testing::makeTemporaryFolder("intents");

    PrivateBus::Result result = bus.call(QStringLiteral("org.tamb.Tamb.Open"), {QString::fromStdString(folder)});
    EXPECT_EQ(result.status, 0) << result.err;
    ASSERT_EQ(opened, std::vector<std::string>{folder});
    EXPECT_EQ(activations, 1) << "brought to the front";

    struct Row {
        std::string target;
        std::string message;
    };
    // A missing path under a folder that exists, a path that isn't absolute, and a URL whose
    // scheme isn't file: the first gets its own message, the other two share one.
    const std::vector<Row> rows{
        {folder + "/gone", folder + "/gone doesn't exist."},
        {"relative/path", "relative/path isn't a file on disk."},
        {"https://example.com/x", "https://example.com/x isn't a file on disk."},
    };
    for (const Row &row : rows) {
        result = bus.call(QStringLiteral("org.tamb.Tamb.Open"), {QString::fromStdString(row.target)});
        EXPECT_NE(result.status, 0) << row.target;
        // gdbus prints the D-Bus error's name and message inside its own text on stderr, so both
        // are searched for, not compared whole.
        EXPECT_NE(result.err.find("org.tamb.Tamb.Error.Failed"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
    }
    result = bus.call(QStringLiteral("org.tamb.Tamb.Open"), {QString::fromStdString("file://" + folder)});
    EXPECT_EQ(result.status, 0) << "a file URL: " << result.err;
    // The plain path and the file URL make two; a failed row that reached the callback would raise
    // the count.
    EXPECT_EQ(opened.size(), 2u);

    // No cloner yet: there is no Clone to call.
    result = bus.call(QStringLiteral("org.tamb.Tamb.Clone"), {QStringLiteral("owner/repo"), QStringLiteral("true")});
    EXPECT_NE(result.status, 0);
    // A prefix match: it accepts UnknownMethod as well as UnknownInterface.
    EXPECT_NE(result.err.find("org.freedesktop.DBus.Error.Unknown"), std::string::npos) << result.err;
}

TEST(AppIntents, CloneChecksTheRemoteThenAnswersWhenTheClonerReports)
{
    PrivateBus bus;
    AppIntentsService service([](const std::string &) {}, [] {});
    std::vector<std::pair<std::string, bool>> asked;
    service.setCloner([&](const std::string &source, bool open, std::function<void(AppIntentsService::CloneOutcome)> done) {
        asked.emplace_back(source, open);
        if (source.ends_with("broken")) done({std::nullopt, "Couldn't clone " + source + ": cancelled"});
        else done({"/clones/" + source.substr(source.find_last_of('/') + 1), ""});
    });
    ASSERT_TRUE(service.registerOn(bus.connect()));
    PrivateBus::Result result = bus.call(QStringLiteral("org.tamb.Tamb.Clone"), {QStringLiteral("--upload-pack=evil"), QStringLiteral("true")});
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.err.find("--upload-pack=evil isn't a git remote."), std::string::npos) << result.err;
    EXPECT_TRUE(asked.empty()) << "a rejected text never reaches the cloner";
    result = bus.call(QStringLiteral("org.tamb.Tamb.Clone"), {QStringLiteral("https://example.com/team/tool.git"), QStringLiteral("false")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("/clones/tool"), std::string::npos) << result.out;
    // Still one entry, as the rejected text added none; being fatal, this also guards the asked[0]
    // below.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_FALSE(asked[0].second) << "open after cloning: off";
    result = bus.call(QStringLiteral("org.tamb.Tamb.Clone"), {QStringLiteral("https://example.com/team/broken"), QStringLiteral("true")});
    EXPECT_NE(result.status, 0);
    // The cloner's message has to reach the caller word for word.
    EXPECT_NE(result.err.find("Couldn't clone https://example.com/team/broken: cancelled"), std::string::npos) << result.err;
}

} // namespace
} // namespace tamb::shell
