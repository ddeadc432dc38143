#include "editor/fonts/EditorFonts.h"
#include "foundation/Dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QFontDatabase>
#include <QFontInfo>

namespace tamb {
namespace {

TEST(EditorFontPreference, StoredNamesGiveFamilies)
{
    struct Row {
        const char *stored;
        std::optional<std::string> family;
    };
    for (const Row &row : {Row{"", std::nullopt}, Row{"system", std::nullopt}, Row{"System", "System"},
                           Row{"menlo", "Menlo"}, Row{"Menlo", "Menlo"}, Row{"firaCode", "Fira Code"}}) {
        EXPECT_EQ(EditorFontPreference::familyName(row.stored), row.family) << row.stored;
    }
    EXPECT_EQ(EditorFontPreference{}.id(), "system");
    EXPECT_EQ(EditorFontPreference{"Menlo"}.id(), "Menlo");
}

TEST(EditorFontPreference, TheSystemChoiceIsFontconfigsMonospaceAndAMissingFamilyFallsBack)
{
    const QFont system = EditorFontPreference{}.font(13, QFont::Normal);
    EXPECT_EQ(system.family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    EXPECT_DOUBLE_EQ(system.pointSizeF(), 13);
    const QFont missing = EditorFontPreference{"No Such Family 42"}.font(11, QFont::Medium);
    EXPECT_EQ(missing.family(), system.family());
    EXPECT_EQ(missing.weight(), QFont::Medium);
    const QString installed = QFontInfo(system).family(); // what fontconfig resolved "monospace" to
    ASSERT_TRUE(QFontDatabase::hasFamily(installed));
    const QFont bold = EditorFontPreference{installed.toStdString()}.font(12, QFont::Medium);
    EXPECT_EQ(bold.weight(), QFont::Bold);
    EXPECT_EQ(EditorFontPreference{installed.toStdString()}.font(12, QFont::Normal).weight(), QFont::Normal);
}

TEST(MonospacedFamilies, ScansOfferFixedPitchFamiliesOnlyAndRescanRunsOnce)
{
    auto &families = MonospacedFamilies::shared();
    for (const char *excluded : {"SF Mono", "Courier New", "Nimbus Mono PS"})
        EXPECT_FALSE(families.families().contains(excluded));
    // The font database names a family several foundries install with the
    // foundry in brackets; it stays left out under every foundry.
    const std::vector<std::pair<std::string_view, bool>> offered{
        {"DejaVu Sans Mono", true},       {"Nimbus Mono PS", false},    {"Nimbus Mono PS [UKWN]", false},
        {"Nimbus Mono PS [urw]", false},  {"Courier New [Monotype]", false}, {"SF Mono [Apple]", false},
        {"Noto Mono [GOOG]", true},       {"Mono [x", true},            {"Nimbus Mono PS Extra", true}};
    for (const auto &[family, expected] : offered) EXPECT_EQ(MonospacedFamilies::isOffered(family), expected) << family;
    for (const auto &family : MonospacedFamilies::quickScan()) EXPECT_TRUE(MonospacedFamilies::isOffered(family)) << family;
    for (const auto &family : MonospacedFamilies::thoroughScan())
        EXPECT_TRUE(QFontInfo(QFont(QString::fromStdString(family), 12)).fixedPitch()) << family;
    int notified = 0;
    auto connection = families.changed.connect([&] { ++notified; });
    families.rescan();
    EXPECT_TRUE(families.rescanned());
    families.rescan(); // starts nothing
    QElapsedTimer timer;
    timer.start();
    const auto expected = MonospacedFamilies::thoroughScan();
    while (families.families() != expected && timer.elapsed() < 10000) QCoreApplication::processEvents();
    EXPECT_EQ(families.families(), expected);
    const int after = notified;
    families.setFamilies(expected);
    EXPECT_EQ(notified, after) << "the same set notifies nobody";
}

// Of the tests' own fonts (the DejaVu families and the colour emoji, see
// fonts.conf), only DejaVu Sans Mono is offered: the emoji font has one
// advance for all its glyphs, as a sign-writing font does, but neither
// draws the letters and digits code is written in.
TEST(MonospacedFamilies, OnlyFamiliesThatDrawTextInColumnsAreOffered)
{
    ASSERT_NE(std::getenv("FONTCONFIG_FILE"), nullptr) << "the tests' own fontconfig";
    ASSERT_TRUE(QFontDatabase::hasFamily(QStringLiteral("Noto Color Emoji"))) << "the tests' fonts hold the colour emoji";
    ASSERT_TRUE(QFontDatabase::isFixedPitch(QStringLiteral("Noto Color Emoji"))) << "which the font database calls fixed-pitch";
    const std::set<std::string> expected{"DejaVu Sans Mono"};
    // The quick scan, shown until the thorough one answers, may still name
    // an alias of the desktop's monospace; never the emoji.
    EXPECT_FALSE(MonospacedFamilies::quickScan().contains("Noto Color Emoji"));
    EXPECT_TRUE(MonospacedFamilies::quickScan().contains("DejaVu Sans Mono"));
    EXPECT_EQ(MonospacedFamilies::thoroughScan(), expected);
}

// The launch fills the font database on a worker while the main thread
// builds the window. Whichever of the two comes to it first, the main
// thread measures text as it does with the database to itself (the same
// families resolved, the same widths), and the fill's end is told.
TEST(FontDatabaseAhead, TextMeasuredWhileAWorkerFillsTheDatabaseMeasuresAsAlone)
{
    const QString sample = QStringLiteral("def function_12(value): return value * 12  # note");
    const auto measured = [&sample] {
        const QFont editor = EditorFontPreference{}.font(13);
        const QFont label = QGuiApplication::font();
        return std::tuple(QFontInfo(editor).family(), QFontMetricsF(editor).horizontalAdvance(sample), QFontInfo(label).family(),
                          QFontMetricsF(label).horizontalAdvance(sample), QFontDatabase::families());
    };
    // A font added and taken away again empties the database: the next use
    // of it fills it again from fontconfig.
    QFile file(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "one of the tests' fonts (fonts.conf)";
    const QByteArray face = file.readAll();
    const auto emptied = [&face] {
        const int added = QFontDatabase::addApplicationFontFromData(face);
        ASSERT_GE(added, 0);
        ASSERT_TRUE(QFontDatabase::removeApplicationFont(added));
    };
    ASSERT_NO_FATAL_FAILURE(emptied());
    const auto alone = measured();
    SerialQueue worker("org.tamb.test.fonts");
    for (int round = 0; round < 24; ++round) {
        ASSERT_NO_FATAL_FAILURE(emptied());
        std::atomic<bool> filled{false};
        fillFontDatabaseAhead(worker, [&filled] { filled = true; });
        // At once, or a little later: the main thread comes to the database
        // before the worker, during its fill or after it.
        std::this_thread::sleep_for(std::chrono::microseconds(round % 8 * 15));
        EXPECT_EQ(measured(), alone) << "round " << round;
        worker.waitUntilIdleBlocking();
        EXPECT_TRUE(filled) << "round " << round;
    }
}

} // namespace
} // namespace tamb
