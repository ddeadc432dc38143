/*
 * Checks the rules that decide what a previewed web page may read, where its links lead, which
 * background it is given, and which local files are watched for changes. Most tests run a table of
 * inputs through free functions that keep no state. The tests about files work on real temporary
 * folders, because resolved links and modification times are part of the rules. FileStamps is the
 * one type here with state: track records a file, stale compares and updates the records, and
 * restamp accepts a file as it now is, so the order of calls in its tests matters.
 */
#include "preview/WebPreviewPolicy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tamb {
namespace {

namespace Policy = WebPreviewPolicy;

// A temporary folder that lives as long as the test's variable. Removal takes the whole tree but
// does not follow symbolic links, so a link from one Folder into another leaves the other's files
// alone.
struct Folder {
    std::string path;
    Folder()
    {
        // An array and not a pointer to a literal, since mkdtemp writes the chosen name over the
        // six X's.
        char pattern[] = "/tmp/webpolicyXXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~Folder() { std::filesystem::remove_all(path); }
    // Makes missing parent folders, replaces a file that is already there, and returns the full
    // path. The stream is a temporary that closes at the end of its statement, so the text is in
    // the file before the path is returned.
    std::string write(const std::string &name, const std::string &text = "x") const
    {
        const std::string file = path + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        std::ofstream(file) << text;
        return file;
    }
};

TEST(WebPreviewPolicy, APageReadsOnlyRegularFilesInsideItsFolderWithLinksResolved)
{
    Folder outside, site;
    const std::string secret = outside.write("secret.txt");
    site.write("style.css");
    site.write("img/a.png");
    // One link leads out of the folder and one stays inside it, so the table can tell a rule about
    // where a link ends from a rule that refuses links altogether.
    std::filesystem::create_symlink(secret, site.path + "/link.txt");
    std::filesystem::create_symlink(site.path + "/style.css", site.path + "/alias.css");
    struct Case {
        const char *name;
        std::string path;
        bool allowed;
    };
    // Both folders lie side by side in /tmp, so the path with the dot-dots names a file that
    // exists; it is refused for where it ends up, not for being missing.
    const Case cases[] = {
        {"a stylesheet beside the page", site.path + "/style.css", true},
        {"a file below it", site.path + "/img/a.png", true},
        {"a link inside to a file inside", site.path + "/alias.css", true},
        {"dot-dots out of the folder", site.path + "/img/../../" + std::filesystem::path(outside.path).filename().string() + "/secret.txt", false},
        {"a link inside to a file outside", site.path + "/link.txt", false},
        {"a file outside", secret, false},
        {"the password file", "/etc/passwd", false},
        {"the folder itself", site.path, false},
        {"a missing file", site.path + "/missing.css", false},
    };
    for (const Case &row : cases) EXPECT_EQ(Policy::mayRead(row.path, site.path), row.allowed) << row.name;
    // The given folder is used when the page lies inside it, otherwise the page's own folder. The
    // comparison has to respect whole path components: "/w2" begins with "/w" but is not within
    // it.
    EXPECT_EQ(Policy::readAccessFolder("/w/site/index.html", std::string("/w")), "/w");
    EXPECT_EQ(Policy::readAccessFolder("/elsewhere/index.html", std::string("/w")), "/elsewhere");
    EXPECT_EQ(Policy::readAccessFolder("/w2/index.html", std::string("/w")), "/w2") << "a sibling named alike is outside";
    EXPECT_EQ(Policy::readAccessFolder("/p/index.html", std::nullopt), "/p");
}

TEST(WebPreviewPolicy, LinksLeaveOnlyForTheWebAfterAGesture)
{
    using Route = Policy::Route;
    // With the last value true, https goes to the browser and a file to the editor; with it false,
    // both are dropped. Other schemes are dropped even after a gesture. "HTTP" shows that the case
    // of a scheme does not matter, and the first row stays in the view without a gesture.
    const std::pair<Policy::Navigation, Route> cases[] = {
        {{"file", "/w/index.html", true, false}, Route::Stay},
        {{"https", "", false, true}, Route::OpenExternal},
        {{"HTTP", "", false, true}, Route::OpenExternal},
        {{"https", "", false, false}, Route::Drop},
        {{"file", "/w/other.html", false, true}, Route::OpenInEditor},
        {{"file", "/w/other.html", false, false}, Route::Drop},
        {{"mailto", "", false, true}, Route::Drop},
        {{"javascript", "", false, true}, Route::Drop},
        {{"ftp", "", false, true}, Route::Drop},
    };
    for (const auto &[navigation, expected] : cases) EXPECT_EQ(Policy::route(navigation), expected) << navigation.scheme << " " << navigation.userGesture;
    // The cap counts UTF-16 units: 20,000 go in and 16,000 come out.
    EXPECT_EQ(Policy::cappedSelection(std::u16string(20000, u'a')).size(), 16000u);
    EXPECT_EQ(Policy::cappedSelection(u"short"), u"short");
}

TEST(WebPreviewPolicy, OnlyOpaqueRgbColoursAreRead)
{
    // Channels are divided by 255, so 255 becomes 1. An alpha below 1 gives no colour at all
    // instead of a blended one, and both the comma form and the form with blanks and a slash are
    // read.
    const std::pair<const char *, std::optional<RGBColor>> cases[] = {
        {"rgb(255, 0, 0)", RGBColor{1, 0, 0, 1}},
        {"rgba(0, 0, 255, 1)", RGBColor{0, 0, 1, 1}},
        {"rgb(0 255 0 / 1)", RGBColor{0, 1, 0, 1}},
        {"rgba(0, 0, 0, 0)", std::nullopt},
        {"rgba(10, 20, 30, 0.5)", std::nullopt},
        {"transparent", std::nullopt},
        {"rgb(10%, 20%)", std::nullopt},
        {"hsl(0, 100%, 50%)", std::nullopt},
    };
    for (const auto &[text, expected] : cases) EXPECT_EQ(Policy::cssColor(text), expected) << text;
    EXPECT_EQ(Policy::canvasHex({1, 0, 0, 1}), "#ff0000");
    // 30 is 1e in hexadecimal, so a channel has to survive the way through 30 / 255 and back
    // unchanged.
    EXPECT_EQ(Policy::canvasHex({30 / 255.0, 30 / 255.0, 30 / 255.0, 1}), "#1e1e1e");
}

TEST(WebPreviewPolicy, ThePageBackgroundIsTheFirstOpaqueColourOrGradientOfRootAndBody)
{
    const RGBColor red{1, 0, 0, 1}, blue{0, 0, 1, 1}, green{0, 1, 0, 1}, white{1, 1, 1, 1};
    const RGBColor dark{30 / 255.0, 30 / 255.0, 30 / 255.0, 1};
    struct Case {
        const char *name;
        Policy::PageFacts facts;
        std::pair<RGBColor, RGBColor> expected;
    };
    // The facts are the colours of root and body, then their background images, then whether a
    // dark scheme is in force; the expected pair is top and bottom. In the gradient "to top" the
    // first stop, red, lies at the bottom, so the pair is blue, red. Only the outer stops count,
    // so the green at 50% is left out. A gradient with var() or light-dark() is passed over whole,
    // although a plain blue stands in it, and white or the dark grey is used instead.
    const Case cases[] = {
        {"transparent, no gradient", {"rgba(0, 0, 0, 0)", "rgba(0, 0, 0, 0)", "none", "none", false}, {white, white}},
        {"transparent, dark scheme in force", {"rgba(0, 0, 0, 0)", "rgba(0, 0, 0, 0)", "none", "none", true}, {dark, dark}},
        {"the root's colour first", {"rgb(255, 0, 0)", "rgb(0, 0, 255)", "", "", false}, {red, red}},
        {"a half-transparent root gives way to the body", {"rgba(255, 0, 0, 0.5)", "rgb(0, 0, 255)", "", "", false}, {blue, blue}},
        {"a body gradient to the top", {"", "", "none", "linear-gradient(to top, rgb(255, 0, 0), rgb(0, 0, 255))", false}, {blue, red}},
        {"a root gradient downwards", {"", "", "linear-gradient(rgb(255, 0, 0), rgb(0, 255, 0) 50%, rgb(0, 0, 255))", "", false}, {red, blue}},
        {"one stop is both ends", {"", "", "radial-gradient(rgb(0, 255, 0), rgba(0, 0, 0, 0))", "", false}, {green, green}},
        {"custom properties are ignored", {"", "", "linear-gradient(var(--a), rgb(0, 0, 255))", "", false}, {white, white}},
        {"light-dark() is ignored", {"", "", "linear-gradient(light-dark(rgb(1, 1, 1), rgb(2, 2, 2)), rgb(0, 0, 255))", "", true}, {dark, dark}},
        {"an image is no gradient", {"", "", "url(\"file:///a.png\")", "", false}, {white, white}},
        {"an unclosed colour stops the scan", {"", "", "linear-gradient(rgb(255, 0, 0", "", false}, {white, white}},
    };
    for (const Case &row : cases) {
        const auto [top, bottom] = Policy::pageBackground(row.facts);
        EXPECT_EQ(top, row.expected.first) << row.name;
        EXPECT_EQ(bottom, row.expected.second) << row.name;
    }
}

TEST(WebPreviewPolicy, AStylesheetNamesItsLocalFilesOnceEach)
{
    Folder site;
    // Relative names are resolved against the sheet's folder, so "../img/bg.png" in css/ lands in
    // img/. The sheet names that picture twice, once bare and once quoted, to show that it is
    // listed once.
    const std::string sheet = site.write("css/site.css",
                                         "@import url('base.css');\n"
                                         "@import \"theme.css\";\n"
                                         "body { background: url( ../img/bg.png ) }\n"
                                         ".a { background: url(\"../img/bg.png\") }\n"
                                         ".b { filter: url(#blur); mask: url(//cdn.example/m.svg) }\n"
                                         ".c { background: url(data:image/png;base64,AAAA) url(https://x.io/a.png) url(file:///etc/passwd) }\n"
                                         ".d { background: url(/abs/pic.png?v=2#top) url(my%20pic.png) url( ) }\n"
                                         ".e { content: url('unclosed.png' }\n");
    const std::string css = site.path + "/css";
    // Names from url() come first, in the order of the text, then the quoted @import, which is why
    // theme.css is last though it stands second in the sheet. "/abs/pic.png" has lost its query
    // and fragment, and %20 has become a blank. None of these files was written, so a reference is
    // listed whether or not its file exists.
    const std::vector<std::string> expected = {css + "/base.css", site.path + "/img/bg.png", "/abs/pic.png", css + "/my pic.png", css + "/theme.css"};
    EXPECT_EQ(Policy::cssReferences(sheet), expected);

    EXPECT_TRUE(Policy::cssReferences(site.path + "/missing.css").empty());
    // Invalid bytes at the end empty the whole result, including the sound reference before them.
    EXPECT_TRUE(Policy::cssReferences(site.write("bad.css", "a { background: url(a.png) } \xff\xfe")).empty()) << "not UTF-8";

    // Past 4 MiB only the first 4 MiB count.
    std::string big = "a { background: url(first.png) }\n";
    // The blanks alone fill 4 MiB, so the second rule starts past the limit however long the first
    // one is.
    big += std::string(4 * 1024 * 1024, ' ');
    big += "b { background: url(late.png) }\n";
    EXPECT_EQ(Policy::cssReferences(site.write("big.css", big)), std::vector<std::string>{site.path + "/first.png"});
}

TEST(WebPreviewPolicy, AFileNotThereYetIsTrackedOnlyInsideThePagesFolder)
{
    Folder site, other;
    const std::string inside = site.write("a.png");
    // Compared with the canonical path and not the one passed in, because the temporary folder may
    // itself be reached through a link.
    EXPECT_EQ(Policy::trackablePath(inside, site.path), Policy::canonicalPath(inside));
    // A file that is missing cannot be resolved itself, so its folder is resolved and the name put
    // after it.
    EXPECT_EQ(Policy::trackablePath(site.path + "/later.png", site.path), *Policy::canonicalPath(site.path) + "/later.png");
    EXPECT_FALSE(Policy::trackablePath(other.path + "/later.png", site.path)) << "outside";
    EXPECT_FALSE(Policy::trackablePath(site.path + "/no/such/folder/later.png", site.path)) << "its folder must be there";
    EXPECT_FALSE(Policy::trackablePath(other.write("b.png"), site.path));
    std::filesystem::create_symlink(other.path, site.path + "/link");
    // The path starts with the site's folder as text, but its parent resolves into the other one.
    EXPECT_FALSE(Policy::trackablePath(site.path + "/link/later.png", site.path)) << "by a link that leads out";
}

TEST(WebPreviewPolicy, StampsHoldAtMost512FilesAndTellAChangeOnce)
{
    Folder site;
    Policy::FileStamps stamps;
    int taken = 0;
    // Adds up how many calls to track took their file. The first 512 are taken and the remaining
    // 88 refused, so f3.css and f4.css, used below, are both tracked.
    for (int i = 0; i < 600; ++i) taken += stamps.track(site.write("f" + std::to_string(i) + ".css"));
    EXPECT_EQ(taken, 512);
    EXPECT_EQ(stamps.size(), 512u);
    EXPECT_FALSE(stamps.track(site.path + "/" + std::string(4100, 'x'))) << "a path past 4,095 characters";
    // The folders in which something is said to have changed; stale looks only at files there, and
    // at all tracked files when given null.
    const std::set<std::string> elsewhere{"/nowhere"}, here{site.path};
    EXPECT_FALSE(stamps.stale(&here)) << "nothing changed";
    // Gives the next write a later modification time, even where the file system's clock moves in
    // steps of a few milliseconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    site.write("f3.css", "changed");
    EXPECT_FALSE(stamps.stale(&elsewhere)) << "a batch elsewhere looks at no file";
    // This has to come after the question about the other folder, which must leave the change
    // untold. Finding it here also updates the stamp, so the next call reports nothing.
    EXPECT_TRUE(stamps.stale(&here));
    EXPECT_FALSE(stamps.stale(nullptr)) << "told once";
    site.write("f4.css", "saved");
    EXPECT_TRUE(stamps.restamp(site.path + "/f4.css"));
    EXPECT_FALSE(stamps.stale(&here)) << "a save restamped it: the batch after finds it current";
    EXPECT_FALSE(stamps.restamp(site.path + "/untracked.css"));
    // A file missing when stamped reloads the page once it exists.
    Policy::FileStamps later;
    // Being absent is recorded as a state of its own, so the file's appearance is a difference
    // like any other.
    later.track(site.path + "/late.css");
    site.write("late.css");
    EXPECT_TRUE(later.stale(nullptr));
}

// A symbolic link's time is the later of its own and its target's, so a
// link pointed elsewhere, or a target written, both count as a change; a
// link whose target is missing has its own time.
TEST(WebPreviewPolicy, ALinksTimeIsTheLaterOfTheLinksAndItsTargets)
{
    Folder site;
    const std::string target = site.write("target.css");
    const std::string link = site.path + "/link.css";
    const std::string dangling = site.path + "/dangling.css";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(::symlink((site.path + "/gone.css").c_str(), dangling.c_str()), 0);
    // Sets both the access and the modification time to whole seconds. With ofLink the time is set
    // on the link itself; without it the call follows the link, which would fail for one whose
    // target is missing.
    const auto setTime = [](const std::string &path, int64_t seconds, bool ofLink) {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        return ::utimensat(AT_FDCWD, path.c_str(), times, ofLink ? AT_SYMLINK_NOFOLLOW : 0) == 0;
    };
    struct Case {
        const char *name;
        int64_t linkSeconds;
        int64_t targetSeconds;
        int64_t expected;
    };
    // Each row puts the later time on a different side, so a version that looked only at the link
    // or only at the target would fail one of them.
    const Case cases[] = {
        {"the target is later", 1000, 2000, 2000},
        {"the link is later", 3000, 2000, 3000},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(setTime(target, c.targetSeconds, false));
        ASSERT_TRUE(setTime(link, c.linkSeconds, true));
        // Times are in nanoseconds: 2000 seconds are expected as 2,000,000,000,000.
        EXPECT_EQ(Policy::FileStamps::modificationTime(link), std::optional<int64_t>(c.expected * 1000000000)) << c.name;
        EXPECT_EQ(Policy::FileStamps::modificationTime(target), std::optional<int64_t>(c.targetSeconds * 1000000000)) << c.name;
    }
    ASSERT_TRUE(setTime(dangling, 4000, true));
    EXPECT_EQ(Policy::FileStamps::modificationTime(dangling), std::optional<int64_t>(int64_t(4000) * 1000000000)) << "a dangling link has its own time";
    EXPECT_FALSE(Policy::FileStamps::modificationTime(site.path + "/gone.css"));

    // A tracked link whose target is missing is tracked by its own path:
    // pointing it elsewhere is a change.
    Policy::FileStamps stamps;
    ASSERT_TRUE(stamps.track(dangling));
    EXPECT_FALSE(stamps.stale(nullptr));
    // symlink does not replace an existing name, so the old link has to go first. The new one also
    // leads nowhere; what differs is its own time, 5000 seconds against 4000.
    ASSERT_EQ(::unlink(dangling.c_str()), 0);
    ASSERT_EQ(::symlink((site.path + "/elsewhere.css").c_str(), dangling.c_str()), 0);
    ASSERT_TRUE(setTime(dangling, 5000, true));
    EXPECT_TRUE(stamps.stale(nullptr)) << "the link itself changed";
}

} // namespace
} // namespace tamb
