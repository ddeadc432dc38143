// The real tamb's launch sweeps the temporary clones: a clone recorded ten
// days ago that holds no work of the user's is deleted with its record; one
// with an uncommitted change, one recorded yesterday and one outside the
// clones folder stay on disk (the expired ones forgotten).

#include "TambOnDisplay.h"
#include "WindowTestGit.h"

#include "foundation/Clock.h"
#include "foundation/JSONValue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tamb::shell::clone_sweep_on_display {
namespace {

using namespace on_display;
namespace fs = std::filesystem;

// Makes one origin repository and four clones of it that differ in age, content and place, writes
// their dates into the settings file, then starts the application once and watches the disk and
// that file. All of it has to be in place before the start, because the launch itself does the
// sweeping. The deletion and the trimmed record are polled, as another process makes them. The
// clones that stay are looked at last, when the sweep has already left its marks.
TEST(CloneSweepLaunch, ALaunchDeletesTheExpiredPristineClonesAndKeepsTheRest)
{
    TambOnDisplay session("clone-sweep-under-x");
    const std::string origin = session.root + "/origin";
    fs::create_directories(origin);
    std::ofstream(origin + "/README.md") << "origin\n";
    commitEverythingFirst(origin);
    const std::string clones = session.data + "/org.tamb.Tamb/Clones";
    fs::create_directories(clones);
    const auto cloneInto = [&](const std::string &folder) {
        runWindowTestGit(session.root, {"clone", "-q", origin, folder});
        return folder;
    };
    const std::string pristine = cloneInto(clones + "/pristine");
    const std::string worked = cloneInto(clones + "/worked");
    // The appended line is the only difference from the pristine clone, which has the same age and
    // the same parent folder, so what happens to this one depends on its content alone.
    std::ofstream(worked + "/README.md", std::ios::app) << "my change\n";
    const std::string young = cloneInto(clones + "/young");
    const std::string outside = cloneInto(session.root + "/outside");

    const double now = Clock::system().secondsSinceReferenceDate();
    // Dates are in seconds, 86400 to a day, so the old clones lie 864000 seconds back.
    const double tenDaysAgo = now - 10 * 86400, yesterday = now - 86400;
    JSONValue::Object record;
    record[pristine] = JSONValue(tenDaysAgo);
    record[worked] = JSONValue(tenDaysAgo);
    record[young] = JSONValue(yesterday);
    record[outside] = JSONValue(tenDaysAgo);
    const std::string settings = session.config + "/org.tamb.Tamb/defaults.json";
    // The stream is a temporary, so the file is flushed and closed when this statement ends,
    // before the application starts.
    std::ofstream(settings) << JSONValue::object({{"agentReleaseHost", "http://127.0.0.1:9"},
                                                  {"ephemeralClones", JSONValue(std::move(record))}})
                                   .serialize();

    ASSERT_TRUE(session.start({}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"}));
    EXPECT_TRUE(waitFor([&] { return !fs::exists(pristine); }, 30s)) << "the expired pristine clone is deleted at launch";
    // The record loses every expired entry, deleted or not.
    const auto recorded = [&] {
        std::set<std::string> paths;
        const auto text = readFile(settings);
        // A missing or unparsable file gives an empty set, which never equals the awaited one, so
        // the polling goes on.
        if (!text) return paths;
        const auto parsed = JSONValue::parseStrict(*text);
        const JSONValue *clonesRecord = parsed ? parsed->find("ephemeralClones") : nullptr;
        if (clonesRecord && clonesRecord->asObject())
            for (const auto &[path, date] : *clonesRecord->asObject()) paths.insert(path);
        return paths;
    };
    EXPECT_TRUE(waitFor([&] { return recorded() == std::set<std::string>{young}; }, 30s))
        << "recorded: " << ::testing::PrintToString(recorded());
    EXPECT_TRUE(fs::exists(worked + "/README.md")) << "a clone holding an uncommitted change stays";
    EXPECT_TRUE(fs::exists(young + "/README.md")) << "a clone recorded yesterday stays";
    EXPECT_TRUE(fs::exists(outside + "/README.md")) << "a folder outside the clones folder is never deleted";
    EXPECT_TRUE(session.end());
}

} // namespace
} // namespace tamb::shell::clone_sweep_on_display
