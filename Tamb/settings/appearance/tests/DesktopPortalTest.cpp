#include "settings/appearance/AccentMonitor.h"
#include "settings/appearance/Appearance.h"
#include "settings/appearance/AppearanceSync.h"
#include "settings/appearance/DesktopPortal.h"

#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"
#include "foundation/testing/PrivateBus.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVirtualObject>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <array>
#include <chrono>

#include <csignal>

namespace tamb {
namespace {

using namespace std::chrono_literals;
using testing::runUntil;

// A bus daemon of the test's own, so the stand-in portal is the only one.
struct PrivateBus : testing::PrivateBus {
    // Hides the base's function of the same name so tests can pass plain literals. The tests use a
    // name of its own for each program they play: "portal", "app" and "impostor".
    QDBusConnection connect(const char *name) { return testing::PrivateBus::connect(QString::fromLatin1(name)); }
};

QVariant wrapped(const QVariant &value) { return QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(value)))); }

QVariant accentValue(double red, double green, double blue)
{
    // The three doubles have to sit inside a structure, because accentFrom() refuses an argument
    // of any other kind.
    QDBusArgument argument;
    argument.beginStructure();
    argument << red << green << blue;
    argument.endStructure();
    return QVariant::fromValue(argument);
}

// The desktop portal's Settings interface as a desktop serves it: Read
// answers from a table (or, when `silent`, never), and changes go out as
// SettingChanged.
class StandInPortal final : public QDBusVirtualObject {
public:
    // The connection that owns the portal's name. Signals must go out through it, since the reader
    // compares their sender with the name's owner.
    QDBusConnection bus;
    uint colorScheme = 0;
    bool silent = false;
    int reads = 0;
    std::array<double, 3> accent{1, 0.5, 0};
    explicit StandInPortal(QDBusConnection connection) : bus(std::move(connection)) {}
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // Returning false leaves the message to QtDBus, so calls to other interfaces or members
        // are not counted as reads.
        if (message.interface() != QStringLiteral("org.freedesktop.portal.Settings") || message.member() != QStringLiteral("Read")) return false;
        // Counted before the check for silence, so a test can tell that a question arrived
        // although no answer goes back.
        ++reads;
        // True claims the message as handled, so no error reply is sent in its place and the
        // caller runs into its own time-out.
        if (silent) return true;
        // Argument 0 is the namespace, which is not looked at here; argument 1 is the key. A
        // missing key becomes an empty string and gets the error reply.
        const QString key = message.arguments().value(1).toString();
        if (key == QStringLiteral("color-scheme")) connection.send(message.createReply(wrapped(QVariant(colorScheme))));
        else if (key == QStringLiteral("accent-color")) connection.send(message.createReply(wrapped(accentValue(accent[0], accent[1], accent[2]))));
        else connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("no such key")));
        return true;
    }
    void announceAccent(double red, double green, double blue)
    {
        // The table changes before the signal leaves, so a Read that follows the announcement
        // gives the same accent.
        accent = {red, green, blue};
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("accent-color")
               << QVariant::fromValue(QDBusVariant(accentValue(red, green, blue)));
        bus.send(signal);
    }
    void announce(uint scheme)
    {
        // Stored first for the same reason: a later Read must agree with the signal.
        colorScheme = scheme;
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme") << QVariant::fromValue(QDBusVariant(QVariant(scheme)));
        bus.send(signal);
    }
    bool serve()
    {
        // The object is registered before the name is claimed, so whoever sees the name appear
        // finds something there to answer. If the object cannot be registered, the name is not
        // claimed.
        return bus.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), this) &&
               bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
};

// A private bus with the stand-in portal serving on it.
struct ServedPortal {
    // Declared before the portal, whose connection is made from it. Destruction runs the other way
    // round, so the portal goes while the bus is still there.
    PrivateBus bus;
    StandInPortal portal;
    bool ready = false;
    explicit ServedPortal(uint scheme) : portal(bus.connect("portal"))
    {
        portal.colorScheme = scheme;
        // False when the daemon gave no address or the portal could not be served. A constructor
        // cannot use ASSERT_TRUE, so each test asserts this flag itself.
        ready = !bus.address.isEmpty() && portal.serve();
    }
};

// The monitor's sources as the application's: its palette and the
// desktop's accent.
AccentMonitor::Sources applicationSources()
{
    // Both lambdas look the value up at each call, so the monitor sees whatever the palette and
    // the accent are at that moment.
    return {[] { return std::string(applicationIsDark() ? "dark" : "light"); }, [] { return DesktopAppearance::shared().accent(); }};
}

// Apart from 1 and 2, every value tried reads as no preference: 0, the unknown number 7 and a
// text. The last row shows that two layers of variant do not change the reading.
TEST(DesktopPortal, ValueReadings)
{
    EXPECT_EQ(DesktopPortal::colorSchemeFrom(QVariant(uint(1))), true);
    EXPECT_EQ(DesktopPortal::colorSchemeFrom(QVariant(uint(2))), false);
    EXPECT_EQ(DesktopPortal::colorSchemeFrom(QVariant(uint(0))), std::nullopt);
    EXPECT_EQ(DesktopPortal::colorSchemeFrom(QVariant(uint(7))), std::nullopt);
    EXPECT_EQ(DesktopPortal::colorSchemeFrom(QVariant(QStringLiteral("dark"))), std::nullopt);
    EXPECT_EQ(DesktopPortal::colorSchemeFrom(wrapped(QVariant(uint(1)))), true);
}

// The app on System, the stand-in portal turning the desktop dark: the
// palette goes dark, the appearance tokens are bumped, the windows are
// repaired at 0, 0.05 and 0.3 s, and a minimized window on its return.
TEST(DesktopPortal, DarkFromThePortalWithTheAppOnSystem)
{
    // Scheme 2 is light, which matches the palette at the start, so the first answers must not set
    // off a repair.
    ServedPortal served(2);
    ASSERT_TRUE(served.ready);
    PrivateBus &bus = served.bus;
    StandInPortal &portal = served.portal;

    ManualClock clock;
    DefaultsStore defaults(testing::makeTemporaryFolder("portal") + "/defaults.json");
    DesktopAppearance &appearance = DesktopAppearance::shared();
    // System is the preference under which the portal's scheme decides the palette.
    appearance.setApplicationAppearance(AppearancePreference::system);
    ASSERT_FALSE(applicationIsDark()) << "the test's desktop palette is light";
    AccentMonitor monitor(defaults, clock, applicationSources());
    AppearanceSync sync(clock, applicationIsDark, [&] { monitor.bumpAppearanceToken(); });
    sync.start();
    QWidget window, minimized;
    window.resize(300, 200);
    window.show();
    minimized.resize(300, 200);
    minimized.showMinimized();
    // The window has to be exposed before the palette turns dark, or it would not count as one
    // that was seen.
    ASSERT_TRUE(runUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    int notices = 0;
    Connection listening = AppearanceSync::didChange().connect([&] { ++notices; });

    // Empty until the first answer. An answer without a preference would leave it empty too, which
    // is why the portal starts at light here.
    std::optional<bool> heardScheme;
    // Declared after everything its handlers capture, so it is destroyed first and no late answer
    // can touch a dead local.
    DesktopPortal reader(bus.connect("app"), 2000ms,
                         {[&](std::optional<bool> dark) {
                              heardScheme = dark;
                              appearance.setPortalColorScheme(dark);
                          },
                          [&](std::optional<RGBColor> accent) { appearance.setPortalAccent(accent); }});
    QElapsedTimer asked;
    asked.start();
    reader.start();
    EXPECT_LT(asked.elapsed(), 200) << "asking never waits for the answer";
    // The two questions are answered separately, so both results are awaited: a scheme that was
    // heard (false also counts as a value) and the accent 1, 0.5, 0 as FF8000.
    ASSERT_TRUE(runUntil([&] { return heardScheme.has_value() && defaults.string("accentColorToken") == "FF8000"; }, 10s));
    EXPECT_EQ(heardScheme, false);
    EXPECT_FALSE(applicationIsDark());
    EXPECT_EQ(notices, 0) << "light as before: nothing to repair";
    const std::string before = defaults.string("effectiveAppearanceToken").value_or("");

    portal.announce(1);
    // The first repair pass belongs to the palette change itself, so its notice is already counted
    // when this wait ends.
    ASSERT_TRUE(runUntil([&] { return applicationIsDark(); }, 10s)) << "the portal's dark reaches the palette";
    EXPECT_EQ(notices, 1);
    EXPECT_NE(defaults.string("effectiveAppearanceToken"), before);
    // rfind with position 0 tests the start of the text: "dark#" followed by some number. The
    // number itself is left open.
    EXPECT_EQ(defaults.string("effectiveAppearanceToken").value_or("").rfind("dark#", 0), 0u);
    clock.advance(50ms);
    EXPECT_EQ(notices, 2);
    // 50 + 250 = 300 ms after the flip, the time of the third pass.
    clock.advance(250ms);
    EXPECT_EQ(notices, 3);
    EXPECT_EQ(sync.missedCount(), 1u);
    minimized.showNormal();
    ASSERT_TRUE(runUntil([&] { return notices == 4; }, 5s));
    EXPECT_EQ(sync.lateResyncs(), 1);
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), QColor::fromRgbF(1, 0.5, 0)) << "the portal's accent";

    // No preference from the portal: the desktop palette again.
    portal.announce(0);
    // Scheme 0 reaches the handler as nullopt, which takes the portal's dark away and leaves the
    // light desktop palette.
    ASSERT_TRUE(runUntil([&] { return !applicationIsDark(); }, 10s));
    clock.advance(1s);
    // The shared appearance would otherwise carry this accent into the next test.
    appearance.setPortalAccent(std::nullopt);
}

// A new accent from the portal reaches the palette's highlight and the
// accent token; the same signal from another program on the bus is not the
// desktop's word and changes nothing.
TEST(DesktopPortal, AnAccentChangeFromThePortalRewritesTheTokenAnImpostorsDoesNot)
{
    ServedPortal served(2);
    ASSERT_TRUE(served.ready);
    StandInPortal &portal = served.portal;
    ManualClock clock;
    DefaultsStore defaults(testing::makeTemporaryFolder("portal-accent") + "/defaults.json");
    DesktopAppearance &appearance = DesktopAppearance::shared();
    appearance.setApplicationAppearance(AppearancePreference::system);
    AccentMonitor monitor(defaults, clock, applicationSources());
    DesktopPortal reader(served.bus.connect("app"), 2000ms,
                         {[&](std::optional<bool> dark) { appearance.setPortalColorScheme(dark); },
                          [&](std::optional<RGBColor> accent) { appearance.setPortalAccent(accent); }});
    reader.start();
    // The owner is awaited as well as the accent, because the reader drops every signal that comes
    // before it knows the owner, and the announcement below would be lost.
    ASSERT_TRUE(runUntil([&] { return defaults.string("accentColorToken") == "FF8000" && !reader.owner().isEmpty(); }, 10s));
    const std::string appearanceToken = defaults.string("effectiveAppearanceToken").value_or("");

    portal.announceAccent(0, 0.478, 1);
    // Blue-green 0.478 × 255 = 121.89 rounds to 7A, so the token reads 007AFF.
    ASSERT_TRUE(runUntil([&] { return defaults.string("accentColorToken") == "007AFF"; }, 10s)) << "the new accent's token";
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), QColor::fromRgbF(0, 0.478f, 1));
    EXPECT_EQ(defaults.string("effectiveAppearanceToken"), appearanceToken) << "an accent change leaves the appearance token";

    // Another program sends the portal's signal: ignored.
    QDBusConnection impostor = served.bus.connect("impostor");
    // Path, interface and member equal the real portal's, and the body has the same form. What
    // tells the two apart is the sender's unique bus name.
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                     QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
    signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("accent-color")
           << QVariant::fromValue(QDBusVariant(accentValue(1, 0, 0)));
    ASSERT_TRUE(impostor.send(signal));
    // The portal's own later word arrives, and the impostor's never did.
    portal.announceAccent(0, 0.5, 0);
    // Green 0.5 rounds to 80. Had the red been accepted, the token would have been FF0000 at some
    // point.
    ASSERT_TRUE(runUntil([&] { return defaults.string("accentColorToken") == "008000"; }, 10s));
    // A condition that is never true keeps the event loop turning for the full 200 ms, so a signal
    // still on its way would be delivered before the last check.
    runUntil([] { return false; }, 200ms);
    EXPECT_EQ(defaults.string("accentColorToken"), "008000") << "the impostor's red never counted";
    appearance.setPortalAccent(std::nullopt);
}

// The bus daemon stops answering: starting the reader returns at once all
// the same (nothing asks the bus and waits), and the answers come when the
// daemon goes on.
TEST(DesktopPortal, StartingNeverWaitsOnTheBus)
{
    // Scheme 0 gives no preference; this test follows the accent alone.
    ServedPortal served(0);
    ASSERT_TRUE(served.ready);
    PrivateBus &bus = served.bus;
    std::optional<RGBColor> heard;
    QDBusConnection app = bus.connect("app");
    // A first round trip, so the connection is whole before the bus stops.
    ASSERT_TRUE(app.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop")).value());
    // The 20 s limit is far longer than the pause, so the questions do not expire while the daemon
    // stands still.
    DesktopPortal reader(app, 20000ms, {[](std::optional<bool>) {}, [&](std::optional<RGBColor> accent) { heard = accent; }});
    const pid_t daemon = pid_t(bus.daemon.processId());
    ASSERT_GT(daemon, 0);
    // SIGSTOP freezes the daemon without closing its socket: the connection still looks alive, but
    // a call that waited for a reply would hang.
    ASSERT_EQ(::kill(daemon, SIGSTOP), 0);
    QElapsedTimer asked;
    asked.start();
    reader.start();
    // Read before the daemon goes on, so the time covers start() alone. The check comes after
    // SIGCONT, and nothing between the two signals can leave the test early with the daemon still
    // stopped.
    const qint64 took = asked.elapsed();
    ::kill(daemon, SIGCONT);
    EXPECT_LT(took, 1000) << "start waited on a stopped bus";
    ASSERT_TRUE(runUntil([&] { return heard.has_value(); }, 10s)) << "the answers came when the bus went on";
    EXPECT_EQ(AccentMonitor::hexToken(*heard), "FF8000");
    // And the subscription made while the bus stood still holds.
    served.portal.announceAccent(0, 0.5, 0);
    // `heard` already holds FF8000 from the first answer, so the wait is for the new token and not
    // merely for a value.
    EXPECT_TRUE(runUntil([&] { return heard && AccentMonitor::hexToken(*heard) == "008000"; }, 10s)) << "a later change is heard";
}

// A portal that takes the questions and never replies: the calls time out, neither handler runs
// and the palette keeps its darkness.
TEST(DesktopPortal, APortalThatNeverAnswersLeavesThePaletteAlone)
{
    PrivateBus bus;
    StandInPortal portal(bus.connect("portal"));
    portal.silent = true;
    ASSERT_TRUE(portal.serve());
    // Both handlers raise the same count, so a call with nullopt would be noticed as well.
    int answers = 0;
    DesktopPortal reader(bus.connect("app"), 300ms, {[&](std::optional<bool>) { ++answers; }, [&](std::optional<RGBColor>) { ++answers; }});
    const bool dark = applicationIsDark();
    QElapsedTimer asked;
    asked.start();
    reader.start();
    EXPECT_LT(asked.elapsed(), 200);
    // Both questions, scheme and accent, must have reached the portal; otherwise a count of zero
    // answers would prove nothing.
    ASSERT_TRUE(runUntil([&] { return portal.reads == 2; }, 5s));
    // Twice the reader's 300 ms limit, so both time-outs fall within the wait and their replies
    // have been dealt with.
    runUntil([] { return false; }, 600ms);
    EXPECT_EQ(answers, 0) << "a time-out is no answer";
    EXPECT_EQ(applicationIsDark(), dark);
}

} // namespace
} // namespace tamb
