#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "editor/model/EditorConfig.h"
#include "git/diff/DiffDocument.h"
#include "workspace/DocumentFiles.h"
#include "workspace/tests/AppModelSupport.h"

#include "foundation/testing/FolderWatch.h"
#include "foundation/testing/HeldQueue.h"

namespace tamb {
namespace {

using namespace workspace_test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A folder of real files and a model over it.
struct DocumentWorld {
    explicit DocumentWorld(const std::string &name) : world(name), root(fs::path(world.folder) / "project")
    {
        fs::create_directories(root);
        EditorConfigStore::shared().clear();
    }
    std::shared_ptr<AppModel> model()
    {
        if (!m_model) m_model = world.makeModel();
        return m_model;
    }
    std::shared_ptr<EditorPane> open(const fs::path &path, bool newTab = false)
    {
        model()->openFile(path.string(), AppModel::OpenRequest{newTab, false, false, nullptr});
        world.settle();
        return model()->activeDocumentPane();
    }
    // Writes `text` to `path`, then opens it.
    std::shared_ptr<EditorPane> openWritten(const fs::path &path, const std::string &text)
    {
        writeText(path, text);
        return open(path);
    }
    // `text` written to `name` in the folder; its path.
    fs::path written(const std::string &name, const std::string &text) const
    {
        writeText(root / name, text);
        return root / name;
    }
    // The tabs the model asks to load a diff for, from now on.
    std::vector<std::shared_ptr<EditorTab>> &recordDiffLoads()
    {
        model()->hooks.loadDiff = [this](const std::shared_ptr<EditorTab> &asked) { diffsAsked.push_back(asked); };
        return diffsAsked;
    }
    // `file` dated 50 s back (so that a write is sure to move the date), as
    // `shown` and its other copy `other` last read it.
    static void backdate(const fs::path &file, EditorPane &shown, EditorTab &other)
    {
        shiftTime(file, -50);
        shown.setLastModDate(fileModificationDate(file.string()));
        other.lastModDate = shown.lastModDate();
    }
    ModelWorld world;
    fs::path root;
    std::vector<std::shared_ptr<EditorTab>> diffsAsked;

private:
    std::shared_ptr<AppModel> m_model;
};

// A model over a folder of its own whose file reads and comparisons wait
// until the test runs them: a test holds a read between its steps.
struct HeldReadsWorld {
    explicit HeldReadsWorld(const std::string &name) : world(name), root(fs::path(world.folder) / "project")
    {
        fs::create_directories(root);
    }
    // Runs the reads, the comparisons and the main queue until none is left.
    void settle()
    {
        world.settleWith([&] { return reads.runOne() || compares.runOne(); });
    }
    ModelWorld world;
    fs::path root;
    tamb::testing::HeldQueue reads{"test.reads"}, compares{"test.compares"};
    // A pane's reload compares on the background queue, a tab not shown on
    // the compute queue.
    std::shared_ptr<AppModel> model = world.makeModelWith([this](AppModel::Services &services) {
        services.fileReadQueue = &reads;
        services.backgroundQueue = &compares;
        services.computeQueue = &compares;
    });
};

// Several files at once (a launch naming them): each in a tab of its own,
// in the order given, whatever order their reads end in; one already open
// is only selected (the next opens beside it, as a new tab does), one not
// made yet opens as a new empty document, one in a folder that does not
// exist is skipped, and the rest still open.
TEST(AppModelOpenFiles, EachFileOpensInATabOfItsOwnInTheOrderGiven)
{
    ModelWorld world("open-files");
    const fs::path root = fs::path(world.folder) / "files";
    fs::create_directories(root);
    for (const char *name : {"a.txt", "b.txt", "c.txt", "d.txt"}) writeText(root / name, name);
    // Reads that end newest first: a later file's read would otherwise win.
    tamb::testing::HeldQueue reads{"test.reads"};
    auto model = world.makeModelWith([&](AppModel::Services &services) { services.fileReadQueue = &reads; });
    const auto settle = [&] {
        world.settleWith([&] { return reads.runNewest(); });
        world.settle();
    };
    model->fileOpens().openFiles({(root / "a.txt").string(), (root / "b.txt").string(), (root / "c.txt").string()});
    model->fileOpens().openFiles({(root / "b.txt").string(), (root / "gone" / "missing.txt").string(), (root / "new.txt").string(),
                      (root / "d.txt").string()});
    settle();
    std::vector<std::string> shown;
    for (const auto &tab : model->activePane()->tabs()) shown.push_back(tab->url ? fs::path(*tab->url).filename().string() : "?");
    EXPECT_EQ(shown, (std::vector<std::string>{"a.txt", "b.txt", "new.txt", "d.txt", "c.txt"}));
    EXPECT_EQ(model->activePane()->openedURL(), AppModel::canonicalURL((root / "d.txt").string())) << "the last one shows";
    const auto fresh = model->activePane()->tabs()[2];
    EXPECT_EQ(fresh->text, "") << "the new document is empty";
    EXPECT_FALSE(model->tabIsDirty(*fresh));
    EXPECT_FALSE(fs::exists(root / "new.txt")) << "nothing is written before a save";
    EXPECT_FALSE(fs::exists(root / "gone"));
}

mode_t modeOf(const fs::path &path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

TEST(DocumentOpening, ReadsTheFileIntoANewTabWithItsDate)
{
    DocumentWorld docs("open");
    auto pane = docs.openWritten(docs.root / "a.txt", "alpha");
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->openedURL(), (docs.root / "a.txt").string());
    EXPECT_EQ(pane->text(), "alpha");
    EXPECT_FALSE(pane->isDirty());
    EXPECT_EQ(pane->lastModDate(), fileModificationDate((docs.root / "a.txt").string()));
    EXPECT_EQ(docs.model()->selectedURL(), (docs.root / "a.txt").string());

    // A second clean open replaces the clean document in place; a dirty one gets a new tab.
    writeText(docs.root / "b.txt", "beta");
    docs.open(docs.root / "b.txt");
    EXPECT_EQ(pane->tabs().size(), 1u);
    pane->setText("beta!");
    writeText(docs.root / "c.txt", "\xff\xfe latin");
    docs.open(docs.root / "c.txt");
    EXPECT_EQ(pane->tabs().size(), 2u);
    EXPECT_TRUE(pane->isBinary());
    EXPECT_EQ(pane->text(), "");
}

TEST(DocumentOpening, ASupersededReadIsDroppedAndAnUntitledBlankTabIsReplaced)
{
    DocumentWorld docs("supersede");
    writeText(docs.root / "a.txt", "a");
    writeText(docs.root / "b.txt", "b");
    auto model = docs.model();
    model->newUntitledTab();
    model->openFile((docs.root / "a.txt").string(), AppModel::OpenRequest{true, false, false, nullptr});
    model->openFile((docs.root / "b.txt").string());
    docs.world.settle();
    auto pane = model->activeDocumentPane();
    std::vector<std::string> titles;
    for (const auto &tab : pane->tabs()) titles.push_back(pane->tabTitle(*tab));
    EXPECT_EQ(titles, (std::vector<std::string>{"b.txt"})) << "the new-tab open closed the blank tab; the later open replaced it";
}

TEST(DocumentOpening, ADebouncedOpenOpensOnlyTheLastFileAndACancelDropsIt)
{
    DocumentWorld docs("debounce");
    writeText(docs.root / "a.txt", "a");
    writeText(docs.root / "b.txt", "b");
    auto model = docs.model();
    model->fileOpens().openFileDebounced((docs.root / "a.txt").string());
    docs.world.clock.advance(std::chrono::milliseconds(30));
    model->fileOpens().openFileDebounced((docs.root / "b.txt").string());
    docs.world.clock.advance(std::chrono::milliseconds(70));
    docs.world.settle();
    auto pane = model->activePane();
    EXPECT_EQ(pane->openedURL(), (docs.root / "b.txt").string());
    EXPECT_EQ(pane->tabs().size(), 1u);
    model->fileOpens().openFileDebounced((docs.root / "a.txt").string());
    model->fileOpens().cancelDebouncedOpen();
    docs.world.clock.advance(std::chrono::seconds(1));
    docs.world.settle();
    EXPECT_EQ(pane->openedURL(), (docs.root / "b.txt").string());
}

TEST(DocumentOpening, SizeCapRefusesOneByteOverAndOpensAtTheCap)
{
    DocumentWorld docs("cap");
    const fs::path over = docs.root / "over.bin";
    const fs::path at = docs.root / "at.bin";
    for (auto [path, size] : {std::pair{over, kOpenFileSizeCap + 1}, std::pair{at, kOpenFileSizeCap}}) {
        int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t(size)), 0); // sparse
        ::close(fd);
    }
    auto model = docs.model();
    std::vector<std::pair<std::string, uint64_t>> refused;
    model->hooks.showFileTooLarge = [&](const std::string &url, uint64_t size) { refused.emplace_back(url, size); };
    model->openFile(over.string());
    EXPECT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused.at(0).second, kOpenFileSizeCap + 1);
    EXPECT_EQ(docs.world.backgroundQueue.pending(), 0u) << "refused before any read";
    model->openFile(at.string());
    EXPECT_EQ(refused.size(), 1u);
    EXPECT_EQ(docs.world.backgroundQueue.pending(), 1u) << "a file of exactly the cap is read";
    EXPECT_EQ(byteCountText(kOpenFileSizeCap), "512 MB");
    const auto [message, informative] = fileTooLargeAlertText(over.string(), kOpenFileSizeCap + 1);
    EXPECT_EQ(message, "\u201Cover.bin\u201D is too large to open");
    EXPECT_EQ(informative, "The file is 512 MB. The editor opens files up to 512 MB.");

    // The reader itself: at a small cap, exactly the cap reads, one more fails.
    writeText(docs.root / "small", std::string(100, 'x'));
    EXPECT_TRUE(readFileText((docs.root / "small").string(), 100).isText());
    EXPECT_TRUE(readFileText((docs.root / "small").string(), 99).isFailed());
    EXPECT_TRUE(readFileText((docs.root / "missing").string()).isFailed());

    // A large file is read in stretches on several threads: every byte in
    // its place, a fault in its last stretch found, the cap still kept.
    std::string large;
    for (int line = 0; large.size() < (std::size_t(9) << 20) + 7; ++line)
        large += "line " + std::to_string(line) + " caf\xC3\xA9\n";
    writeText(docs.root / "large", large);
    FileLoadResult read = readFileText((docs.root / "large").string());
    ASSERT_TRUE(read.isText());
    EXPECT_TRUE(read.textValue() == large) << "the bytes as the file holds them";
    EXPECT_TRUE(readFileText((docs.root / "large").string(), large.size() - 1).isFailed());
    large[large.size() - 3] = '\xFF';
    writeText(docs.root / "large", large);
    EXPECT_TRUE(readFileText((docs.root / "large").string()).isNotText());
}

TEST(DocumentOpening, AStalledReadTripsTheWatchdogAndTheLateReadIsIgnored)
{
    DocumentWorld docs("stalled");
    writeText(docs.root / "slow.txt", "late\n");
    // The read waits on a queue of its own, let go only after the watchdog.
    StepQueue stalled{"test.stalled"};
    FileReadContext context;
    context.mainQueue = &docs.world.mainQueue;
    context.clock = &docs.world.clock;
    context.readQueue = &stalled;
    int calls = 0;
    std::optional<FileLoadResult> got;
    loadFileText((docs.root / "slow.txt").string(), context, [&](FileLoadResult result) {
        ++calls;
        got = std::move(result);
    });
    docs.world.clock.advance(9s);
    docs.world.settle();
    EXPECT_EQ(calls, 0);
    docs.world.clock.advance(1s);
    docs.world.settle();
    ASSERT_EQ(calls, 1);
    ASSERT_TRUE(got->isFailed());
    EXPECT_EQ(got->failureReason(), "reading it took longer than 10 seconds.");
    stalled.drain();
    docs.world.settle();
    EXPECT_EQ(calls, 1) << "the late read arrived";
}

// What is not a regular file is refused at once, by the open and by the
// restore alike, without a read that waits for a FIFO's writer or reads a
// device without end.
TEST(DocumentOpening, AFifoOrADeviceIsRefusedAtOnce)
{
    DocumentWorld docs("fifo");
    const fs::path fifo = docs.root / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string &path : {fifo.string(), std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        FileReadContext context;
        context.mainQueue = &docs.world.mainQueue;
        context.clock = &docs.world.clock;
        context.readQueue = &docs.world.backgroundQueue;
        std::optional<FileLoadResult> got;
        loadFileText(path, context, [&](FileLoadResult result) { got = std::move(result); });
        docs.world.settle();
        ASSERT_TRUE(got) << "no answer before the watchdog";
        ASSERT_TRUE(got->isFailed());
        EXPECT_EQ(got->failureReason(), kNotARegularFileReason);
        EXPECT_TRUE(AppModelPersistence::readRestoredFiles({path}, kOpenFileSizeCap).disk.empty());
    }
}

TEST(DocumentFiles, ConflictMarkersAreFoundAsAMergeLeavesThem)
{
    struct Row {
        const char *text;
        bool holds;
    };
    for (const Row &row : {Row{"<<<<<<< HEAD\nours\n=======\ntheirs\n>>>>>>> other\n", true},
                           Row{"a\r\n<<<<<<< HEAD\r\nx\r\n=======\r\ny\r\n>>>>>>> b\r\n", true},
                           Row{"<<<<<<<\n=======\n>>>>>>>", true},
                           Row{"=======\n<<<<<<< HEAD\n>>>>>>> other\n", false}, // out of order
                           Row{"<<<<<<<< eight\n=======\n>>>>>>> b\n", false},
                           Row{"x <<<<<<< HEAD\n=======\n>>>>>>> b\n", false},
                           Row{"plain text\n", false}}) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(holdsMergeConflictMarkers(row.text), row.holds);
    }
}

TEST(DocumentSaving, ASymlinkedFileSavesThroughTheLinkAndKeepsItsMode)
{
    DocumentWorld docs("link");
    fs::create_directories(docs.root / "real");
    const fs::path target = docs.root / "real/target.txt";
    writeText(target, "one\n");
    ::chmod(target.c_str(), 0640);
    fs::create_symlink("real/target.txt", docs.root / "link.txt");
    auto pane = docs.open(docs.root / "link.txt");
    ASSERT_TRUE(pane);
    pane->setText("two\n");
    docs.model()->saveActiveDocument();
    docs.world.settle();
    EXPECT_TRUE(fs::is_symlink(docs.root / "link.txt"));
    EXPECT_EQ(readText(target), "two\n");
    EXPECT_EQ(modeOf(target), 0640u);
    EXPECT_FALSE(pane->isDirty());
    EXPECT_EQ(pane->lastModDate(), fileModificationDate((docs.root / "link.txt").string()));
    EXPECT_FALSE(docs.model()->warning());
}

TEST(DocumentSaving, ASavedFileReloadsTheWebPagesThatReadIt)
{
    DocumentWorld docs("webreload");
    writeText(docs.root / "page.html", "<link rel=stylesheet href=style.css>");
    auto pane = docs.openWritten(docs.root / "style.css", "body {}");
    ASSERT_TRUE(pane);
    auto page = std::make_shared<EditorTab>(TabKind::Document);
    page->url = (docs.root / "page.html").string();
    page->previewing = true;
    std::vector<std::shared_ptr<EditorTab>> tabs = pane->tabs();
    tabs.push_back(page);
    pane->setTabs(tabs);
    std::vector<std::string> asked;
    bool read = true;
    docs.model()->hooks.webPreviewRestamp = [&](const EditorTab &tab, const std::string &path) {
        EXPECT_EQ(&tab, page.get());
        asked.push_back(path);
        return read;
    };
    pane->setText("body { color: red }");
    docs.model()->saveActiveDocument();
    docs.world.settle();
    ASSERT_EQ(asked.size(), 1u) << "the save restamps the file in the live page";
    EXPECT_EQ(asked[0], std::filesystem::canonical(docs.root / "style.css").string()) << "the saved file, as the page tracks it";
    EXPECT_EQ(page->webPreviewReload(), 1);
    EXPECT_FALSE(page->webPreviewReloadIsHard()) << "softly";
    // A Save with nothing to write still shows the file afresh.
    docs.model()->saveActiveDocument();
    docs.world.settle();
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(page->webPreviewReload(), 2) << "a save with nothing to write reloads too";
    read = false;
    pane->setText("body { color: blue }");
    docs.model()->saveActiveDocument();
    docs.world.settle();
    EXPECT_EQ(page->webPreviewReload(), 2) << "a page that read nothing of it stays";
}

TEST(DocumentSaving, EditorConfigRulesApplyToTheBufferAndTheFile)
{
    DocumentWorld docs("rules");
    writeText(docs.root / ".editorconfig", "root = true\n[*.txt]\ntrim_trailing_whitespace = true\ninsert_final_newline = true\n");
    auto pane = docs.openWritten(docs.root / "a.txt", "x");
    pane->setText("a  \nb\t");
    docs.model()->saveActiveDocument();
    EXPECT_EQ(pane->text(), "a  \nb\t") << "the rules ran on the main thread, before the write";
    docs.world.settle();
    EXPECT_EQ(readText(docs.root / "a.txt"), "a\nb\n");
    EXPECT_EQ(pane->text(), "a\nb\n");
    EXPECT_FALSE(pane->isDirty());
}

TEST(DocumentSaving, AFailedWriteWarnsAndKeepsTheEdits)
{
    DocumentWorld docs("fail");
    fs::create_directories(docs.root / "sub");
    auto pane = docs.openWritten(docs.root / "sub/a.txt", "x");
    pane->setText("y");
    fs::remove_all(docs.root / "sub"); // the folder is gone: nothing can be written there
    docs.model()->documents().saveWithoutFormatting();
    docs.world.settle();
    ASSERT_TRUE(docs.model()->warning());
    EXPECT_EQ(docs.model()->warning()->label, "Couldn\u2019t save a.txt");
    EXPECT_TRUE(pane->isDirty());
}

// Another program changes an open file; while its text is read and
// compared, a key reaches the editor. The reload lands on an edited text:
// the key stays, nothing is loaded over it, and the change is the user's
// question (the pane is in conflict), as if the key had come first.
TEST(DocumentSaving, AKeyTheEditorTookWhileAnOutsideChangeWasReadIsKept)
{
    DocumentWorld docs("keyduringreload");
    const fs::path file = docs.root / "a.txt";
    auto pane = docs.openWritten(file, "one");
    auto model = docs.model();
    writeText(file, "ONE");
    shiftTime(file, 100);
    const uint64_t loads = pane->loadToken();
    model->documents().checkDocumentsOnDisk();
    ASSERT_TRUE(docs.world.backgroundQueue.runOne()) << "the change is read";
    ASSERT_TRUE(docs.world.mainQueue.runOne()) << "the read comes back and is compared";
    // The key, in the editor and not yet handed to the pane.
    pane->flushEditorEdits = [&] {
        pane->flushEditorEdits = nullptr;
        pane->setText("one!");
    };
    docs.world.settle();
    EXPECT_EQ(pane->loadToken(), loads) << "the file was loaded over the key";
    EXPECT_EQ(pane->text(), "one!");
    EXPECT_TRUE(pane->isDirty());
    EXPECT_TRUE(pane->externalConflict()) << "the outside change is not the user's to lose unasked";
    EXPECT_EQ(readText(file), "ONE");
}

// A save writes on the save queue. Its write lands before the completion
// comes back and the disk is checked in between (the watcher, the window's
// activation): our own write is no other program's change, so nothing is
// reloaded over the text typed meanwhile and nothing is marked in conflict.
// Two saves of the file in a row land in turn, the last text last.
TEST(DocumentSaving, AWriteOnItsWayIsNoOutsideChangeAndSavesOfAFileLandInTurn)
{
    DocumentWorld docs("landing");
    const fs::path file = docs.root / "a.txt";
    auto pane = docs.openWritten(file, "one");
    auto model = docs.model();
    shiftTime(file, -100); // the write gives the file a later date
    docs.model()->documents().checkDocumentsOnDisk();
    docs.world.settle();
    ASSERT_EQ(pane->lastModDate(), fileModificationDate(file.string()));
    pane->setText("two");
    model->documents().saveWithoutFormatting();
    EXPECT_EQ(readText(file), "one") << "written before the save queue ran";
    EXPECT_TRUE(model->documents().hasSavesInFlight());
    EXPECT_TRUE(model->documents().isSavingFile(file.string()));
    pane->setText("three"); // typed during the write
    ASSERT_TRUE(docs.world.saveQueue.runOne());
    ASSERT_EQ(readText(file), "two");
    ASSERT_NE(pane->lastModDate(), fileModificationDate(file.string()));
    const uint64_t loads = pane->loadToken();
    model->documents().checkDocumentsOnDisk();
    EXPECT_EQ(docs.world.backgroundQueue.pending(), 0u) << "our own write was read back as another program's";
    docs.world.settle();
    EXPECT_FALSE(model->documents().hasSavesInFlight());
    EXPECT_EQ(pane->text(), "three");
    EXPECT_EQ(pane->savedText(), "two") << "the saved text is what was written";
    EXPECT_TRUE(pane->isDirty());
    EXPECT_EQ(pane->loadToken(), loads) << "reloaded over the user's text";
    EXPECT_FALSE(pane->externalConflict());
    EXPECT_FALSE(model->prompts().saveConflict);
    EXPECT_EQ(pane->lastModDate(), fileModificationDate(file.string()));
    model->documents().checkDocumentsOnDisk();
    docs.world.settle();
    EXPECT_FALSE(pane->externalConflict());

    model->documents().saveWithoutFormatting();
    pane->setText("four");
    model->documents().saveWithoutFormatting();
    EXPECT_EQ(docs.world.saveQueue.pending(), 2u);
    docs.world.settle();
    EXPECT_EQ(readText(file), "four");
    EXPECT_FALSE(pane->isDirty());
    EXPECT_FALSE(model->prompts().saveConflict);
}

// A read of the file begun before a save and answered after it tells
// nothing of what is on disk now: "Save Anyway" wrote the user's text while
// an earlier check was reading another program's, and that read must not
// replace the text just saved.
TEST(DocumentSaving, AReadBegunBeforeASaveDoesNotReplaceTheSavedText)
{
    DocumentWorld docs("overtaken");
    const fs::path file = docs.root / "a.txt";
    auto pane = docs.openWritten(file, "one");
    auto model = docs.model();
    pane->setText("mine");
    writeText(file, "theirs");
    shiftTime(file, 100);
    model->documents().checkDocumentsOnDisk();
    docs.world.settle();
    ASSERT_TRUE(pane->externalConflict());

    writeText(file, "theirs again");
    shiftTime(file, 200);
    model->documents().checkDocumentsOnDisk(); // its read waits on the read queue
    ASSERT_GT(docs.world.backgroundQueue.pending(), 0u);
    model->documents().saveAnyway();
    ASSERT_TRUE(docs.world.backgroundQueue.runOne()); // the read, before the write
    ASSERT_TRUE(docs.world.saveQueue.runOne());       // the write
    docs.world.settle();
    EXPECT_EQ(readText(file), "mine");
    EXPECT_EQ(pane->text(), "mine") << "the text just saved was replaced by what the file held before";
    EXPECT_FALSE(pane->isDirty());
    EXPECT_FALSE(pane->externalConflict());
    EXPECT_EQ(pane->lastModDate(), fileModificationDate(file.string()));
}

// Another program writes the file twice in quick succession (a formatter,
// git), and a check sees each write before the read of the first came
// back. The reads run apart (each on a thread of its own in the
// application), and the first can land last: it holds what the file held
// before, and the pane stays on the newer text and its date.
TEST(DocumentSaving, AReadOfAnOutsideChangeLandingAfterALaterOneLeavesTheNewerText)
{
    HeldReadsWorld held("reads-in-turn");
    auto &[world, root, reads, compares, model] = held;
    const auto settle = [&] { held.settle(); };
    const fs::path file = root / "a.txt";
    writeText(file, "one");
    model->openFile(file.string());
    settle();
    auto pane = model->activeDocumentPane();
    ASSERT_TRUE(pane);
    ASSERT_EQ(pane->text(), "one");

    writeText(file, "two");
    shiftTime(file, 100);
    model->documents().checkDocumentsOnDisk();
    ASSERT_TRUE(reads.runOne()) << "the first write is read";
    world.settle();
    ASSERT_EQ(compares.waiting(), 1u) << "its comparison waits";
    writeText(file, "three");
    shiftTime(file, 200);
    model->documents().checkDocumentsOnDisk();
    ASSERT_TRUE(reads.runOne()) << "the second write is read";
    world.settle();
    ASSERT_EQ(compares.waiting(), 2u);
    compares.runNewest();
    world.settle();
    ASSERT_EQ(pane->text(), "three") << "the later read landed";
    compares.runOne();
    settle();
    EXPECT_EQ(pane->text(), "three") << "the earlier read, landing last, put the older text back";
    EXPECT_FALSE(pane->isDirty());
    EXPECT_EQ(pane->lastModDate(), fileModificationDate(file.string()));
    model->documents().checkDocumentsOnDisk();
    EXPECT_EQ(reads.waiting(), 0u) << "the pane holds the file as it stands: nothing to read again";
}

// Another program writes the file again while the tab's read of its
// earlier text is on its way (read, not yet landed): the read of a file
// being opened, or of an outside change, its comparison not yet back. The
// tab records the date the file had when the read began, so the next check
// sees the later write and reads it: the tab ends on the later write's
// text, and a save of keys typed over the earlier one asks before writing
// over it. Had it recorded the date found on landing, the later write
// would pass for read, the tab would keep the older text, and a save would
// overwrite the other program's write unasked.
TEST(ExternalChanges, AWriteWhileTheReadOfAnEarlierTextIsOnItsWayIsReadAfterIt)
{
    struct Row {
        const char *name;
        bool opened; // the file's first read, else a reload of the open file
        bool edited; // keys typed over the earlier text, then a save
    };
    for (const Row &row : {Row{"an open, checked again", true, false}, Row{"an open, edited and saved", true, true},
                           Row{"a reload, checked again", false, false}, Row{"a reload, edited and saved", false, true}}) {
        SCOPED_TRACE(row.name);
        HeldReadsWorld held("write-during-read");
        auto &[world, root, reads, compares, model] = held;
        const auto settle = [&] { held.settle(); };
        const fs::path file = root / "a.txt";
        if (row.opened) {
            writeText(file, "two");
            model->openFile(file.string());
            ASSERT_TRUE(reads.runOne()) << "the file is read";
            ASSERT_GT(world.mainQueue.pending(), 0u) << "its text waits to land";
        } else {
            writeText(file, "one");
            model->openFile(file.string());
            settle();
            ASSERT_EQ(model->activeDocumentPane()->text(), "one");
            writeText(file, "two");
            shiftTime(file, 100);
            model->documents().checkDocumentsOnDisk();
            ASSERT_TRUE(reads.runOne()) << "the outside change is read";
            world.settle();
            ASSERT_EQ(compares.waiting(), 1u) << "its comparison waits";
        }
        writeText(file, "three");
        shiftTime(file, 200);
        settle();
        auto pane = model->activeDocumentPane();
        ASSERT_TRUE(pane);
        ASSERT_EQ(pane->text(), "two") << "the read landed";
        ASSERT_FALSE(pane->isDirty());

        if (!row.edited) {
            model->documents().checkDocumentsOnDisk();
            settle();
            EXPECT_EQ(pane->text(), "three") << "the later write passed for read: the tab shows the older text";
            EXPECT_FALSE(pane->isDirty());
            EXPECT_EQ(pane->lastModDate(), fileModificationDate(file.string()));
        } else {
            pane->setText("two, edited");
            model->saveActiveDocument();
            settle();
            EXPECT_EQ(readText(file), "three") << "the save wrote over the other program's write unasked";
            EXPECT_TRUE(model->prompts().saveConflict);
            EXPECT_EQ(pane->text(), "two, edited");
        }
    }
}

// Another program writes the file the moment a save's new file takes its
// place (as the rename lands, while the save still flushes the folder),
// its own text and date. The tab records the date of its own write, so the
// next check sees the other write: a clean tab reads it, and a save of
// later keys asks before writing over it. Had the save taken the date
// found at the path once it was over, the other program's write would
// pass for the save's own, never to be read, and the next save would
// overwrite it unasked.
TEST(ExternalChanges, AWriteTheMomentASaveLandsIsReadAsAnotherProgramsWrite)
{
    for (const bool edited : {false, true}) {
        SCOPED_TRACE(edited ? "keys typed after, then a save" : "checked again");
        DocumentWorld docs(edited ? "write-after-save-edited" : "write-after-save");
        const fs::path file = docs.written("a.txt", "one");
        auto model = docs.model();
        auto pane = docs.open(file);
        ASSERT_EQ(pane->text(), "one");
        pane->setText("two, saved");

        tamb::testing::FolderWatch landed(docs.root.string(), IN_MOVED_TO);
        ASSERT_TRUE(landed.watching());
        std::atomic<bool> wrote{false};
        std::thread otherProgram([&] {
            if (!landed.waitFor("a.txt", 20s)) return;
            writeText(file, "three, from another program");
            shiftTime(file, 30);
            wrote = true;
        });
        model->saveActiveDocument();
        docs.world.settle();
        otherProgram.join();
        ASSERT_TRUE(wrote) << "the save never put its file in place";
        ASSERT_EQ(readText(file), "three, from another program");

        if (!edited) {
            model->documents().checkDocumentsOnDisk();
            docs.world.settle();
            EXPECT_EQ(pane->text(), "three, from another program")
                << "the other program's write passed for the save's own: the tab keeps the saved text";
            EXPECT_FALSE(pane->isDirty());
        } else {
            pane->setText("two, saved, and more");
            model->saveActiveDocument();
            docs.world.settle();
            EXPECT_EQ(readText(file), "three, from another program") << "the save wrote over the other program's write unasked";
            EXPECT_TRUE(model->prompts().saveConflict);
            EXPECT_EQ(pane->text(), "two, saved, and more");
        }
    }
}

TEST(DocumentSaving, SaveAllWritesDocumentsButNeverTransientOrBinaryTabs)
{
    DocumentWorld docs("saveall");
    writeText(docs.root / "a.txt", "a");
    writeText(docs.root / "b.txt", "b");
    writeText(docs.root / "run.log", "old");
    auto model = docs.model();
    auto pane = docs.open(docs.root / "a.txt");
    pane->setText("a2");
    docs.open(docs.root / "b.txt", true);
    auto transient = std::make_shared<EditorTab>(TabKind::Document);
    transient->url = (docs.root / "run.log").string();
    transient->transient = true;
    transient->text = "generated";
    auto binary = std::make_shared<EditorTab>(TabKind::Document);
    binary->url = (docs.root / "b.txt").string() + ".bin";
    binary->isBinary = true;
    binary->text = "x";
    auto tabs = pane->tabs();
    tabs.push_back(transient);
    tabs.push_back(binary);
    pane->setTabs(tabs);
    pane->setText("b2");
    model->documents().saveAll();
    docs.world.settle();
    EXPECT_EQ(readText(docs.root / "a.txt"), "a2");
    EXPECT_EQ(readText(docs.root / "b.txt"), "b2");
    EXPECT_EQ(readText(docs.root / "run.log"), "old");
    EXPECT_FALSE(fs::exists(docs.root / "b.txt.bin"));
}

TEST(DocumentSaving, AnUntitledDocumentGoesThroughSaveAs)
{
    DocumentWorld docs("saveas");
    auto model = docs.model();
    model->newUntitledTab();
    auto pane = model->activeDocumentPane();
    pane->setText("new");
    std::string proposed;
    model->hooks.chooseSaveURL = [&](const std::string &name, const std::optional<std::string> &,
                                     std::function<void(std::optional<std::string>)> answer) {
        proposed = name;
        answer((docs.root / "saved.txt").string());
    };
    model->saveActiveDocument();
    docs.world.settle();
    EXPECT_EQ(proposed, "Untitled.txt");
    EXPECT_EQ(readText(docs.root / "saved.txt"), "new");
    EXPECT_FALSE(pane->isUntitled());
    EXPECT_EQ(pane->openedURL(), (docs.root / "saved.txt").string());
    EXPECT_EQ(model->selectedURL(), (docs.root / "saved.txt").string());
}

// ---- Changes on disk ----

TEST(ExternalChanges, AnOutsideWriterIsSeenWithItsDateMovedForwardOrBack)
{
    for (double shift : {100.0, -100000.0}) {
        SCOPED_TRACE(shift);
        DocumentWorld docs("outside");
        const fs::path file = docs.root / "a.txt";
        auto pane = docs.openWritten(file, "one");
        writeText(file, "two");
        shiftTime(file, shift);
        docs.model()->documents().checkDocumentsOnDisk();
        docs.world.settle();
        EXPECT_EQ(pane->text(), "two") << "a clean buffer reloads";
        EXPECT_FALSE(pane->isDirty());
        EXPECT_GT(pane->loadToken(), 0u);

        pane->setText("mine");
        writeText(file, "theirs");
        shiftTime(file, -shift);
        docs.model()->documents().checkDocumentsOnDisk();
        docs.world.settle();
        EXPECT_EQ(pane->text(), "mine");
        EXPECT_TRUE(pane->externalConflict());
        docs.model()->saveActiveDocument();
        docs.world.settle();
        EXPECT_TRUE(docs.model()->prompts().saveConflict);
        EXPECT_EQ(readText(file), "theirs");
        docs.model()->documents().saveAnyway();
        docs.world.settle();
        EXPECT_EQ(readText(file), "mine");
        EXPECT_FALSE(pane->externalConflict());
        EXPECT_FALSE(docs.model()->prompts().saveConflict);
    }
}

TEST(ExternalChanges, SwitchingBackToAHiddenTabOrActivatingTheWindowChecksTheDisk)
{
    DocumentWorld docs("switchback");
    writeText(docs.root / "a.txt", "a1");
    writeText(docs.root / "b.txt", "b1");
    auto pane = docs.open(docs.root / "a.txt");
    auto first = pane->activeTab();
    docs.open(docs.root / "b.txt", true);
    writeText(docs.root / "a.txt", "a2");
    shiftTime(docs.root / "a.txt", 40);
    docs.model()->selectTab(pane, first, true);
    docs.world.settle();
    EXPECT_EQ(pane->text(), "a2");
    EXPECT_EQ(docs.model()->selectedURL(), (docs.root / "a.txt").string());
    EXPECT_EQ(docs.model()->focusEditorOnSelect(), first->id);

    writeText(docs.root / "a.txt", "a3");
    shiftTime(docs.root / "a.txt", 80);
    docs.model()->windowBecameKey();
    docs.world.settle();
    EXPECT_EQ(pane->text(), "a3");
}

TEST(ExternalChanges, ATouchOnlyMovesTheDateAndDiscardTakesTheDiskText)
{
    DocumentWorld docs("touch");
    const fs::path file = docs.root / "a.txt";
    auto pane = docs.openWritten(file, "one");
    pane->setText("edited");
    shiftTime(file, 50);
    docs.model()->documents().checkDocumentsOnDisk();
    docs.world.settle();
    EXPECT_FALSE(pane->externalConflict());
    EXPECT_EQ(pane->lastModDate(), fileModificationDate(file.string()));

    writeText(file, "disk");
    shiftTime(file, 90);
    docs.model()->documents().checkDocumentsOnDisk();
    docs.world.settle();
    ASSERT_TRUE(pane->externalConflict());
    docs.model()->documents().discardMyChanges();
    docs.world.settle();
    EXPECT_EQ(pane->text(), "disk");
    EXPECT_FALSE(pane->isDirty());
    EXPECT_FALSE(pane->externalConflict());
}

TEST(ExternalChanges, AFailedReReadBeforeASaveIsAConflictNeverAnOverwrite)
{
    DocumentWorld docs("reread");
    docs.world.openSizeLimit = 64;
    const fs::path file = docs.root / "a.txt";
    auto pane = docs.openWritten(file, "small");
    pane->setText("mine");
    writeText(file, std::string(200, 'z')); // now over the cap: the re-read fails
    shiftTime(file, 30);
    docs.model()->documents().saveWithoutFormatting();
    docs.world.settle();
    EXPECT_EQ(readText(file), std::string(200, 'z'));
    EXPECT_TRUE(pane->externalConflict());
    EXPECT_TRUE(docs.model()->prompts().saveConflict);
}

TEST(ExternalChanges, AFolderWhereTheFileWasIsAConflictOnSave)
{
    DocumentWorld docs("folder");
    auto pane = docs.openWritten(docs.root / "a.txt", "x");
    pane->setText("y");
    fs::remove(docs.root / "a.txt");
    fs::create_directories(docs.root / "a.txt");
    shiftTime(docs.root / "a.txt", 20);
    docs.model()->documents().saveWithoutFormatting();
    docs.world.settle();
    EXPECT_TRUE(fs::is_directory(docs.root / "a.txt"));
    EXPECT_TRUE(docs.model()->prompts().saveConflict);
    EXPECT_TRUE(pane->isDirty());
}

TEST(ExternalChanges, ADeletedFileLeavesTheBufferAlone)
{
    DocumentWorld docs("deleted");
    const fs::path file = docs.root / "a.txt";
    auto pane = docs.openWritten(file, "one");
    fs::remove(file);
    docs.model()->documents().checkDocumentsOnDisk();
    docs.world.settle();
    EXPECT_EQ(pane->text(), "one");
    EXPECT_FALSE(pane->externalConflict());
}

// ---- Closing ----

// Answers the save prompt from a script, one answer per prompt.
enum class Answer { Save, DontSave, Cancel };

struct ScriptedResponder {
    AppModel &model;
    ModelWorld &world;
    std::vector<Answer> script;
    std::vector<std::string> asked;
    void run()
    {
        world.settle();
        while (model.prompts().close) {
            asked.push_back(model.documents().closePromptTitle());
            ASSERT_FALSE(script.empty()) << "unexpected prompt for " << asked.back();
            const Answer answer = script.front();
            script.erase(script.begin());
            if (answer == Answer::Save) model.documents().saveFromClosePrompt();
            else if (answer == Answer::DontSave) model.documents().discardFromClosePrompt();
            else model.documents().cancelClosePrompt();
            world.settle();
        }
    }
};

TEST(ClosingTabs, TheCloseQueueAsksForEachDirtyTabAcrossPanes)
{
    DocumentWorld docs("closequeue");
    auto model = docs.model();
    for (const char *name : {"a.txt", "b.txt", "c.txt", "d.txt"}) writeText(docs.root / name, name);
    auto first = docs.open(docs.root / "a.txt");
    first->setText("a edited");
    docs.open(docs.root / "b.txt", true); // clean
    auto second = std::make_shared<EditorPane>(model);
    model->setPanes({first, second});
    model->setLayout(PaneLayout::makeSplit(Uuid::random(), SplitOrientation::Horizontal, {0.5, 0.5},
                                           {PaneLayout::leaf(first->id), PaneLayout::leaf(second->id)}));
    model->activatePane(second);
    model->openFile((docs.root / "c.txt").string(), AppModel::OpenRequest{true, false, false, second});
    docs.world.settle();
    second->setText("c edited");
    model->openFile((docs.root / "d.txt").string(), AppModel::OpenRequest{true, false, false, second});
    docs.world.settle();
    second->setText("d edited");

    std::vector<std::shared_ptr<EditorTab>> all;
    for (const auto &pane : model->panes())
        for (const auto &tab : pane->tabs()) all.push_back(tab);
    ASSERT_EQ(all.size(), 4u);
    ScriptedResponder responder{*model, docs.world, {Answer::Save, Answer::DontSave, Answer::Cancel}, {}};
    model->documents().requestCloseTabs(all);
    responder.run();
    EXPECT_EQ(responder.asked, (std::vector<std::string>{"a.txt", "c.txt", "d.txt"}));
    EXPECT_EQ(readText(docs.root / "a.txt"), "a edited") << "Save wrote the tab the prompt named";
    EXPECT_EQ(readText(docs.root / "c.txt"), "c.txt") << "Don't Save wrote nothing";
    EXPECT_EQ(readText(docs.root / "d.txt"), "d.txt");
    // a, b and c closed; d stays after Cancel, and the queue is empty.
    ASSERT_EQ(model->panes().size(), 1u);
    ASSERT_EQ(model->panes()[0]->tabs().size(), 1u);
    EXPECT_EQ(model->panes()[0]->urlForTab(*model->panes()[0]->tabs()[0]), (docs.root / "d.txt").string());
    EXPECT_TRUE(model->documents().closeQueue().empty());
    EXPECT_FALSE(model->documents().pendingCloseTab());
}

TEST(ClosingTabs, ThePromptStaysBoundToTheTabBeingClosed)
{
    DocumentWorld docs("bound");
    auto model = docs.model();
    writeText(docs.root / "a.txt", "a");
    writeText(docs.root / "b.txt", "b");
    auto pane = docs.open(docs.root / "a.txt");
    pane->setText("a edited");
    auto closing = pane->activeTab();
    docs.open(docs.root / "b.txt", true);
    model->documents().requestCloseTabs({closing});
    // Before the prompt shows, the user switches to another tab.
    auto other = pane->tabs()[1];
    model->selectTab(pane, other);
    docs.world.settle();
    ASSERT_EQ(model->prompts().close, closing);
    EXPECT_EQ(model->documents().closePromptTitle(), "a.txt");
    model->documents().saveFromClosePrompt();
    docs.world.settle();
    EXPECT_EQ(readText(docs.root / "a.txt"), "a edited");
    EXPECT_EQ(readText(docs.root / "b.txt"), "b");
    EXPECT_EQ(pane->tabs().size(), 1u);
}

// An edited document beside a diff tab of its file that only browses it
// (its buffer never loaded): the diff holds none of the text, so closing the
// document asks, as for a tab alone with its edits, and a closed one is
// held for Reopen Closed Tab. Counted as a copy, the diff let Ctrl+W drop
// the edits unasked.
TEST(ClosingTabs, AnEditedDocumentBesideABrowsingDiffOfItsFileAsksBeforeClosing)
{
    DocumentWorld docs("beside-browsing-diff");
    auto model = docs.model();
    const fs::path file = docs.written("a.txt", "a\n");
    auto pane = docs.open(file);
    pane->setText("a edited\n");
    auto closing = pane->activeTab();
    auto browsing = std::make_shared<EditorTab>(TabKind::Diff);
    browsing->url = file.string();
    browsing->diffSpec = DiffSpec{file.string(), DiffBase::head()};
    pane->insertTabAfterActive(browsing);
    ASSERT_TRUE(pane->isActive(*closing));
    ASSERT_FALSE(browsing->documentBufferLoaded);
    model->documents().requestCloseTabs({closing});
    docs.world.settle();
    ASSERT_EQ(model->prompts().close, closing) << "the edits went unasked";
    ASSERT_EQ(pane->tabs().size(), 2u);
    model->documents().discardFromClosePrompt();
    docs.world.settle();
    ASSERT_EQ(pane->tabs().size(), 1u);
    EXPECT_EQ(readText(file), "a\n");
}

TEST(ClosingTabs, CancellingSaveAsAbandonsThePendingClose)
{
    DocumentWorld docs("saveascancel");
    auto model = docs.model();
    model->newUntitledTab();
    model->activeDocumentPane()->setText("draft");
    model->hooks.chooseSaveURL = [](const std::string &, const std::optional<std::string> &,
                                    std::function<void(std::optional<std::string>)> answer) { answer(std::nullopt); };
    ScriptedResponder responder{*model, docs.world, {Answer::Save}, {}};
    model->documents().requestCloseTabs({model->panesAndTabs().activeTab()});
    responder.run();
    EXPECT_EQ(model->activePane()->tabs().size(), 1u);
    EXPECT_FALSE(model->documents().pendingCloseTab());
}

TEST(ClosingTabs, MenuCommandsAndTheLastTabOfAWindowWithoutAFolder)
{
    DocumentWorld docs("menu");
    auto model = docs.model();
    for (const char *name : {"a.txt", "b.txt", "c.txt"}) writeText(docs.root / name, name);
    auto pane = docs.open(docs.root / "a.txt");
    docs.open(docs.root / "b.txt", true);
    docs.open(docs.root / "c.txt", true);
    model->newUntitledTab();
    const auto tabs = pane->tabs();
    EXPECT_FALSE(model->documents().canCloseTabsToTheRight(tabs.back()));
    EXPECT_FALSE(model->documents().canCloseTabsToTheLeft(tabs.front()));
    EXPECT_EQ(model->documents().savedTabs(tabs[0]).size(), 3u) << "never the untitled tab";
    model->documents().closeTabsToTheLeft(tabs[1]);
    EXPECT_EQ(pane->tabs().size(), 3u);
    model->documents().closeSavedTabs(tabs[1]);
    ASSERT_EQ(pane->tabs().size(), 1u);
    EXPECT_TRUE(pane->isUntitled());
    int closed = 0;
    model->hooks.closeWindow = [&] { ++closed; };
    model->documents().closeTab(pane->tabs()[0]);
    EXPECT_EQ(closed, 0);
    docs.world.settle();
    EXPECT_EQ(closed, 1) << "no folder: the last tab closes the window on the next turn";
}

// ---- Closed-tab stack ----

TEST(ClosedTabs, ReopenBringsBackFilesAndHeldEditsForSixtySeconds)
{
    DocumentWorld docs("reopen");
    auto model = docs.model();
    auto pane = docs.openWritten(docs.root / "a.txt", "a");
    model->documents().closeTab(pane->activeTab());
    ASSERT_EQ(model->documents().closedTabs().size(), 1u);
    EXPECT_TRUE(model->documents().canReopenClosedTab());
    model->documents().reopenClosedTab();
    docs.world.settle();
    EXPECT_EQ(pane->openedURL(), (docs.root / "a.txt").string());
    EXPECT_TRUE(model->documents().closedTabs().empty());

    model->newUntitledTab();
    model->activeDocumentPane()->setText("unsaved words");
    model->documents().closeTab(model->panesAndTabs().activeTab());
    ASSERT_EQ(model->documents().closedTabs().size(), 1u);
    EXPECT_TRUE(model->documents().closedTabs()[0].heldTab);
    model->documents().reopenClosedTab();
    EXPECT_EQ(model->activeDocumentPane()->text(), "unsaved words");

    model->documents().closeTab(model->panesAndTabs().activeTab());
    docs.world.clock.advance(61s);
    docs.world.settle();
    EXPECT_TRUE(model->documents().closedTabs().empty()) << "the held untitled text was released";
    EXPECT_FALSE(model->documents().canReopenClosedTab());

    auto transient = std::make_shared<EditorTab>(TabKind::Document);
    transient->transient = true;
    transient->url = (docs.root / "out.log").string();
    model->documents().insertTab(model->activePane(), transient);
    model->documents().closeTab(transient);
    EXPECT_TRUE(model->documents().closedTabs().empty()) << "a transient tab leaves no entry";
}

TEST(ClosedTabs, OneEntryPerFileAndAtMostTwenty)
{
    DocumentWorld docs("stack");
    auto model = docs.model();
    for (int i = 0; i < 25; ++i) {
        auto tab = std::make_shared<EditorTab>(TabKind::Document);
        tab->url = (docs.root / ("f" + std::to_string(i % 22))).string();
        model->documents().insertTab(model->activePane(), tab);
        model->documents().closeTab(tab);
    }
    EXPECT_EQ(model->documents().closedTabs().size(), 20u);
    EXPECT_EQ(model->documents().closedTabs().back().url, (docs.root / "f2").string());
}


std::shared_ptr<EditorTab> diffTabWithBuffer(const fs::path &file, const std::string &text)
{
    auto tab = std::make_shared<EditorTab>(TabKind::Diff);
    tab->diffSpec = DiffSpec{file.string(), DiffBase::head()};
    tab->documentBufferLoaded = true;
    tab->text = text;
    tab->savedText = text;
    tab->lastModDate = fileModificationDate(file.string());
    return tab;
}

TEST(DiffTabBuffers, SaveWritesTheBufferAndAChangedFileIsReReadOrMarked)
{
    DocumentWorld docs("diffbuffer");
    const fs::path file = docs.written("d.txt", "base\n");
    auto model = docs.model();
    std::vector<std::shared_ptr<EditorTab>> &diffsAsked = docs.recordDiffLoads();
    auto tab = diffTabWithBuffer(file, "base\n");
    model->documents().insertTab(model->activePane(), tab);
    diffsAsked.clear();
    tab->text = "edited\n";
    ASSERT_EQ(model->documents().activeDirtyTabBuffer(), tab);
    model->saveActiveDocument();
    docs.world.settle();
    EXPECT_EQ(readText(file), "edited\n");
    EXPECT_FALSE(tab->isDirty());
    EXPECT_EQ(diffsAsked, std::vector{tab}) << "the diff of the file as written";
    model->hooks.loadDiff = nullptr;

    // A clean buffer follows the file; an edited one is marked.
    writeText(file, "outside\n");
    shiftTime(file, 30);
    model->documents().checkDocumentsOnDisk();
    docs.world.settle();
    EXPECT_EQ(tab->text, "outside\n");
    tab->text = "mine\n";
    writeText(file, "theirs\n");
    shiftTime(file, 60);
    model->documents().checkDocumentsOnDisk();
    docs.world.settle();
    EXPECT_TRUE(tab->externalConflict);
    model->saveActiveDocument();
    docs.world.settle();
    EXPECT_TRUE(model->prompts().saveConflict);
    EXPECT_EQ(readText(file), "theirs\n");
    model->documents().discardMyChanges();
    docs.world.settle();
    EXPECT_EQ(tab->text, "theirs\n");
    EXPECT_FALSE(tab->externalConflict);
}


// As for a pane: another program writes the file again while a tab's read
// of its earlier write is on its way. The tab records the date from before
// the read, so the later write is read in turn: a diff tab's buffer follows
// it at the next check, and a save of keys typed over the earlier text
// asks; an edited tab not shown that the earlier write matched reads the
// later one when it is shown. Had it recorded the date found on landing,
// the later write would pass for read and be shown over, or written over
// unasked.
TEST(ExternalChanges, AWriteWhileATabsReadOfAnEarlierTextIsOnItsWayIsReadAfterIt)
{
    enum class Tab { diffBuffer, diffBufferEditedAndSaved, hiddenEdited };
    const std::vector<std::pair<Tab, const char *>> rows = {{Tab::diffBuffer, "a diff tab's buffer, checked again"},
                                                            {Tab::diffBufferEditedAndSaved, "a diff tab's buffer, edited and saved"},
                                                            {Tab::hiddenEdited, "an edited tab not shown, then shown"}};
    for (const auto &[kind, name] : rows) {
        SCOPED_TRACE(name);
        HeldReadsWorld held("tab-write-during-read");
        auto &[world, root, reads, compares, model] = held;
        const auto settle = [&] { held.settle(); };
        const fs::path file = root / "a.txt";
        writeText(file, "one");
        writeText(root / "b.txt", "b");
        std::shared_ptr<EditorTab> tab;
        if (kind == Tab::hiddenEdited) {
            model->openFile(file.string());
            settle();
            tab = model->activeDocumentPane()->activeTab();
            model->openFile((root / "b.txt").string(), AppModel::OpenRequest{true, false, false, nullptr});
            settle();
            ASSERT_NE(model->activeDocumentPane()->activeTab(), tab);
            tab->text = "two"; // typed before it was hidden, then written by another program too
            ASSERT_TRUE(model->tabIsDirty(*tab));
        } else {
            model->hooks.loadDiff = [](const std::shared_ptr<EditorTab> &) {};
            tab = diffTabWithBuffer(file, "one");
            model->documents().insertTab(model->activePane(), tab);
            settle();
        }
        writeText(file, "two");
        shiftTime(file, 100);
        model->documents().checkDocumentsOnDisk();
        ASSERT_TRUE(reads.runOne()) << "the first write is read";
        ASSERT_GT(world.mainQueue.pending(), 0u) << "its text waits to land";
        writeText(file, "three");
        shiftTime(file, 200);
        settle();
        ASSERT_EQ(tab->text, "two") << "the read landed";
        ASSERT_FALSE(model->tabIsDirty(*tab));

        if (kind == Tab::diffBuffer) {
            model->documents().checkDocumentsOnDisk();
            settle();
            EXPECT_EQ(tab->text, "three") << "the later write passed for read: the buffer holds the older text";
            EXPECT_EQ(tab->lastModDate, fileModificationDate(file.string()));
        } else if (kind == Tab::diffBufferEditedAndSaved) {
            tab->text = "two, edited";
            model->saveActiveDocument();
            settle();
            EXPECT_EQ(readText(file), "three") << "the save wrote over the other program's write unasked";
            EXPECT_TRUE(model->prompts().saveConflict);
            EXPECT_EQ(tab->text, "two, edited");
        } else {
            auto pane = model->activeDocumentPane();
            model->selectTab(pane, tab, true);
            settle();
            EXPECT_EQ(pane->text(), "three") << "the later write passed for read: the tab shows the older text";
            EXPECT_FALSE(pane->isDirty());
        }
    }
}

TEST(StagedReveals, StagingMovesTheRevealToTheTargetPaneAndOpensTheFile)
{
    DocumentWorld docs("reveal");
    writeText(docs.root / "a.txt", "one\ntwo\nthree\n");
    auto model = docs.model();
    auto first = model->activePane();
    auto second = std::make_shared<EditorPane>(model);
    model->setPanes({first, second});
    model->setLayout(PaneLayout::makeSplit(Uuid::random(), SplitOrientation::Horizontal, {0.5, 0.5},
                                           {PaneLayout::leaf(first->id), PaneLayout::leaf(second->id)}));
    const std::string url = (docs.root / "a.txt").string();
    first->pendingReveal = EditorPane::StagedReveal{1, 0, 0, std::nullopt, false, std::nullopt, url};
    int applied = 0;
    second->applyPendingReveal = [&] { ++applied; };
    model->stageReveal(second, EditorPane::StagedReveal{2, 0, 3, std::nullopt, true, std::string("two"), url});
    EXPECT_FALSE(first->pendingReveal);
    EXPECT_EQ(applied, 1);
    docs.world.settle();
    EXPECT_EQ(second->openedURL(), url);
    auto due = second->takeDueReveal();
    ASSERT_TRUE(due);
    EXPECT_EQ(due->anchor, "two");
}


TEST(ClosedTabs, ATabWhosePaneIsGoneComesBackInAPaneSplitBesideItsOldNeighbour)
{
    DocumentWorld docs("origin");
    writeText(docs.root / "a.txt", "a");
    writeText(docs.root / "b.txt", "b");
    auto model = docs.model();
    auto left = docs.open(docs.root / "a.txt");
    auto right = std::make_shared<EditorPane>(model);
    model->setPanes({left, right});
    model->setLayout(PaneLayout::makeSplit(Uuid::random(), SplitOrientation::Horizontal, {0.5, 0.5},
                                           {PaneLayout::leaf(left->id), PaneLayout::leaf(right->id)}));
    model->openFile((docs.root / "b.txt").string(), AppModel::OpenRequest{true, false, false, right});
    docs.world.settle();
    ASSERT_EQ(right->tabs().size(), 1u);
    model->documents().closeTab(right->tabs()[0]);
    ASSERT_EQ(model->panes().size(), 1u) << "the emptied pane left the layout";
    ASSERT_TRUE(model->documents().closedTabs().back().split);
    EXPECT_EQ(model->documents().closedTabs().back().split->sibling, left->id);
    EXPECT_FALSE(model->documents().closedTabs().back().split->before);
    model->documents().reopenClosedTab();
    docs.world.settle();
    ASSERT_EQ(model->panes().size(), 2u);
    EXPECT_EQ(model->panes()[0], left);
    EXPECT_EQ(model->layout().leafIDs(), (std::vector<Uuid>{left->id, model->panes()[1]->id}));
    EXPECT_EQ(model->panes()[1]->openedURL(), (docs.root / "b.txt").string());
}


TEST(ClosedTabs, AClosedChatIsReleasedAndReopensItsConversation)
{
    DocumentWorld docs("chatreopen");
    auto model = docs.model();
    auto chats = std::make_shared<RecordedChats>();
    chats->stored.insert("conv-7");
    model->chats = chats;
    auto chat = std::make_shared<RecordedChat>("conv-7");
    auto tab = model->panesAndTabs().newAssistantTab();
    tab->assistantState = chat;
    model->documents().closeTab(tab);
    EXPECT_EQ(chat->ended, 0) << "released on the next turn";
    docs.world.settle();
    EXPECT_EQ(chat->ended, 1);
    ASSERT_EQ(model->documents().closedTabs().size(), 1u);
    EXPECT_EQ(model->documents().closedTabs()[0].conversationID, "conv-7");
    model->documents().reopenClosedTab();
    auto reopened = model->panesAndTabs().activeTab();
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->kind, TabKind::Assistant);
    ASSERT_TRUE(reopened->assistantState);
    EXPECT_EQ(reopened->assistantState->persistedSessionID(), "conv-7");
}


// Runs git in `root` with a fixed identity; true when it succeeded.
bool git(const fs::path &root, const std::string &arguments)
{
    const std::string command = "git -C '" + root.string() +
                                "' -c user.name=Tamb -c user.email=tamb@example.invalid -c init.defaultBranch=main " +
                                arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// A repository in the folder whose one commit holds `file` as `base`; the
// file is `now` since.
void commitThenChange(const DocumentWorld &docs, const fs::path &file, const std::string &base, const std::string &now)
{
    writeText(file, base);
    ASSERT_TRUE(git(docs.root, "init -q"));
    ASSERT_TRUE(git(docs.root, "add " + file.filename().string()));
    ASSERT_TRUE(git(docs.root, "commit -q -m base"));
    writeText(file, now);
}

TEST(ClosedTabs, AReopenedDiffIsBuiltAndColouredThenShownOrTheFileWhenNothingDiffers)
{
    DocumentWorld docs("diffreopen");
    const fs::path file = docs.root / "main.c";
    ASSERT_NO_FATAL_FAILURE(commitThenChange(docs, file, "int a;\nint b;\n", "int a;\nint c;\n"));

    auto model = docs.model();
    const std::string url = AppModel::canonicalURL(file.string());
    // Unsaved edits of the file in another tab come along into the diff's buffer.
    auto document = docs.open(file);
    document->setText("int a;\nint c; // mine\n");
    const DiffSpec compared{url, DiffBase::head()};
    auto diff = model->diffFiles().openDiff(compared, model->activePane());
    ASSERT_TRUE(diff);
    model->documents().closeTab(diff);
    ASSERT_FALSE(model->documents().closedTabs().empty());
    EXPECT_EQ(model->documents().closedTabs().back().diffSpec, compared);

    model->documents().reopenClosedTab();
    EXPECT_NE(model->panesAndTabs().activeTab()->kind, TabKind::Diff) << "built off the main thread first";
    docs.world.settle();
    auto reopened = model->panesAndTabs().activeTab();
    ASSERT_TRUE(reopened);
    ASSERT_EQ(reopened->kind, TabKind::Diff);
    EXPECT_EQ(reopened->diffSpec, compared);
    EXPECT_EQ(reopened->diffLoadedSpec, compared);
    ASSERT_TRUE(reopened->diffDocument());
    EXPECT_FALSE(reopened->diffDocument()->rows.empty());
    EXPECT_TRUE(reopened->diffSpans);
    if (reopened->diffDocument()->editable) {
        EXPECT_TRUE(reopened->documentBufferLoaded);
        EXPECT_EQ(reopened->savedText, "int a;\nint c;\n");
        EXPECT_EQ(reopened->text, "int a;\nint c; // mine\n");
        EXPECT_TRUE(reopened->lastModDate);
    }

    // Once the file matches its base again, the reopened diff is the file.
    model->documents().closeTab(reopened);
    writeText(file, "int a;\nint b;\n");
    const size_t tabsBefore = model->activePane()->tabs().size();
    model->documents().reopenClosedTab();
    docs.world.settle();
    auto plain = model->panesAndTabs().activeTab();
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->kind, TabKind::Document);
    EXPECT_EQ(model->activePane()->urlForTab(*plain), url);
    EXPECT_LE(model->activePane()->tabs().size(), tabsBefore + 1);
}

TEST(ClosedTabs, AReopenedDiffWhosePaneWentMeanwhileDoesNothing)
{
    DocumentWorld docs("diffreopengone");
    const fs::path file = docs.root / "x.txt";
    ASSERT_NO_FATAL_FAILURE(commitThenChange(docs, file, "one\n", "two\n"));
    auto model = docs.model();
    auto first = model->activePane();
    auto second = model->panesAndTabs().splitPane(first, SplitOrientation::Horizontal, false);
    ASSERT_TRUE(second);
    model->openFile(file.string(), AppModel::OpenRequest{true, false, false, second});
    docs.world.settle();
    auto diff = model->diffFiles().openDiff(DiffSpec{AppModel::canonicalURL(file.string()), DiffBase::head()}, second);
    model->documents().closeTab(diff);
    ASSERT_TRUE(model->panesAndTabs().pane(second->id));
    model->documents().reopenClosedTab();
    // The pane goes while the diff is built.
    model->setPanes({first});
    model->setLayout(PaneLayout::leaf(first->id));
    ASSERT_FALSE(model->panesAndTabs().pane(second->id));
    docs.world.settle();
    for (const auto &pane : model->panes())
        for (const auto &tab : pane->tabs()) EXPECT_NE(tab->kind, TabKind::Diff);
}


// m.txt ("one\n") open in a first pane, A, and again, as a mirror tab, in
// a pane B split off it; other.txt written beside it. `b` or `mirror` is
// empty when the split or the mirror failed.
struct MirroredFile {
    explicit MirroredFile(DocumentWorld &docs) : file(docs.root / "m.txt")
    {
        writeText(file, "one\n");
        writeText(docs.root / "other.txt", "other\n");
        a = docs.open(file);
        source = a->activeTab();
        b = docs.model()->panesAndTabs().splitPane(a, SplitOrientation::Horizontal, false);
        if (b) mirror = docs.model()->makeMirrorTab(source, a, b);
    }
    fs::path file;
    std::shared_ptr<EditorPane> a;
    std::shared_ptr<EditorTab> source;
    std::shared_ptr<EditorPane> b;
    std::shared_ptr<EditorTab> mirror;
};

// Save All writes a file open twice once: the other copy takes the saved
// state instead of finding the new date a change on disk. A diff tab's own
// buffer is written too, and its diff asked for again.
TEST(MirroredSaves, SaveAllWritesAFileOpenTwiceOnceAndDiffBuffersToo)
{
    DocumentWorld docs("mirrorsaveall");
    const fs::path diffed = docs.written("d.txt", "base\n");
    auto model = docs.model();
    std::vector<std::shared_ptr<EditorTab>> &diffsAsked = docs.recordDiffLoads();
    const auto [file, a, source, b, copy] = MirroredFile(docs);
    ASSERT_TRUE(b && copy);
    auto buffer = diffTabWithBuffer(diffed, "base\n");
    model->documents().insertTab(b, buffer);
    model->openFile((docs.root / "other.txt").string(), AppModel::OpenRequest{true, false, false, b});
    docs.world.settle();
    ASSERT_FALSE(b->isActive(*copy));
    // An edit both copies carry (as the editors pass it along), in the
    // background of the window's active document.
    a->setText("two\n");
    copy->setText("two\n");
    buffer->text = "edited\n";
    diffsAsked.clear();
    DocumentWorld::backdate(file, *a, *copy);
    model->documents().saveAll();
    docs.world.settle();
    EXPECT_EQ(readText(file), "two\n");
    EXPECT_FALSE(copy->externalConflict) << "its own file saved is no change on disk";
    EXPECT_FALSE(copy->isDirty());
    EXPECT_EQ(copy->lastModDate, fileModificationDate(file.string()));
    EXPECT_FALSE(a->externalConflict());
    EXPECT_EQ(readText(diffed), "edited\n");
    EXPECT_FALSE(buffer->isDirty());
    EXPECT_EQ(diffsAsked, std::vector{buffer});
}

// Save All reaches a file's background copy before the pane that shows it
// live: the live pane takes the saved state from that write, and its own
// turn finds nothing to write and no change on disk.
TEST(MirroredSaves, SaveAllWritingABackgroundCopyFirstLeavesTheLivePaneClean)
{
    DocumentWorld docs("mirrorsaveallorder");
    auto model = docs.model();
    const auto [file, a, source, b, live] = MirroredFile(docs); // the mirror active in B
    ASSERT_TRUE(b && live);
    // A, the first pane, shows another file: the file waits there in the
    // background while B, the later pane, shows it.
    model->openFile((docs.root / "other.txt").string(), AppModel::OpenRequest{true, false, false, a});
    docs.world.settle();
    ASSERT_FALSE(a->isActive(*source));
    ASSERT_TRUE(b->isActive(*live));
    ASSERT_EQ(model->activeDocumentPane(), a);

    b->setText("two\n");
    source->setText("two\n");
    DocumentWorld::backdate(file, *b, *source);
    model->documents().saveAll();
    docs.world.settle();
    EXPECT_EQ(readText(file), "two\n");
    EXPECT_FALSE(b->externalConflict()) << "its own file saved is no change on disk";
    EXPECT_FALSE(live->externalConflict);
    EXPECT_FALSE(b->isDirty());
    EXPECT_EQ(b->lastModDate(), fileModificationDate(file.string()));
    EXPECT_FALSE(source->isDirty());
    EXPECT_FALSE(source->externalConflict);
}

TEST(MirroredSaves, SavingInOnePaneLeavesEveryOtherTabOfTheFileCleanWithTheSameState)
{
    DocumentWorld docs("mirrorsave");
    auto model = docs.model();
    const auto [file, a, source, b, live] = MirroredFile(docs); // the mirror active in B
    ASSERT_TRUE(b && live);
    auto c = model->panesAndTabs().splitPane(b, SplitOrientation::Horizontal, false);
    ASSERT_TRUE(c);
    auto background = model->makeMirrorTab(source, a, c);
    ASSERT_TRUE(background);
    model->openFile((docs.root / "other.txt").string(), AppModel::OpenRequest{true, false, false, c});
    docs.world.settle();
    ASSERT_FALSE(c->isActive(*background)) << "the third copy waits in the background";

    // The edit reaches every copy (as the editors pass it along), then A saves.
    model->activatePane(a);
    a->setText("two\n");
    b->setText("two\n");
    background->setText("two\n");
    ASSERT_TRUE(b->isDirty());
    const uint64_t backgroundVersion = background->textVersion;
    model->saveActiveDocument();
    docs.world.settle();
    ASSERT_EQ(readText(file), "two\n");
    EXPECT_FALSE(b->isDirty()) << "the live copy is saved too";
    EXPECT_EQ(b->savedText(), "two\n");
    EXPECT_EQ(b->lastModDate(), a->lastModDate());
    EXPECT_FALSE(background->isDirty());
    EXPECT_EQ(background->savedText, "two\n");
    // One set of bytes: the saved text's, shared by the copy's text and its
    // saved text rather than copied into each.
    EXPECT_TRUE(background->text.sharesBytesWith(a->sharedSavedText())) << "the background copy copied the saved text";
    EXPECT_TRUE(background->savedText.sharesBytesWith(a->sharedSavedText()));
    EXPECT_EQ(background->lastModDate, a->lastModDate());
    EXPECT_GT(background->textVersion, backgroundVersion);

    // Read again from disk in A: the copies take the new text.
    writeText(file, "three\n");
    shiftTime(file, 40);
    model->documents().reloadFromDisk(a, false);
    docs.world.settle();
    EXPECT_EQ(a->text(), "three\n");
    EXPECT_EQ(b->text(), "three\n");
    EXPECT_FALSE(b->isDirty());
    EXPECT_EQ(background->text, "three\n");
    EXPECT_EQ(background->lastModDate, a->lastModDate());
}


// "Ask Assistant" from a pane that shows no chat quotes into the chat the
// user selected last, though another pane's chat came forward since (its
// pane's document closed); with no chat in the window it opens one in the
// active pane. Either way the quote lands and the composer takes the keys.
TEST(AskAboutSelection, TheQuoteGoesToTheChatSelectedLast)
{
    DocumentWorld docs("askchat");
    writeText(docs.root / "a.txt", "a");
    writeText(docs.root / "b.txt", "b");
    auto model = docs.model();
    auto chats = std::make_shared<RecordedChats>();
    model->chats = chats;
    auto left = docs.open(docs.root / "a.txt");
    const std::shared_ptr<EditorTab> document = left->activeTab();
    const SelectionAskContext asked{"a.txt", "txt", std::pair(1, 1), "a"};
    model->chatTabs().askAboutSelection(asked, SelectionAskTarget::currentChat, left);
    std::shared_ptr<EditorTab> first = left->activeTab();
    ASSERT_TRUE(first && first->kind == TabKind::Assistant) << "no chat anywhere: one opens in the active pane";
    auto firstChat = std::dynamic_pointer_cast<RecordedChat>(first->assistantState);
    ASSERT_TRUE(firstChat);
    EXPECT_EQ(firstChat->quotes, (std::vector<std::string>{asked.promptBlock()}));
    EXPECT_EQ(firstChat->composerFocuses, 1);
    EXPECT_EQ(model->lastFocusedAssistantTabID(), first->id);

    auto right = std::make_shared<EditorPane>(model);
    model->setPanes({left, right});
    model->setLayout(PaneLayout::makeSplit(Uuid::random(), SplitOrientation::Horizontal, {0.5, 0.5},
                                           {PaneLayout::leaf(left->id), PaneLayout::leaf(right->id)}));
    auto second = model->panesAndTabs().newAssistantTab(right);
    ASSERT_TRUE(second);
    EXPECT_EQ(model->lastFocusedAssistantTabID(), second->id);
    model->selectTab(left, first);
    EXPECT_EQ(model->lastFocusedAssistantTabID(), first->id);
    model->openFile((docs.root / "b.txt").string(), AppModel::OpenRequest{true, false, false, right});
    docs.world.settle();
    ASSERT_NE(right->activeTab(), second);
    model->documents().closeTab(right->activeTab());
    docs.world.settle();
    ASSERT_EQ(right->activeTab(), second) << "the chat comes forward in its pane, unselected";
    model->selectTab(left, document);
    EXPECT_EQ(model->lastFocusedAssistantTabID(), first->id) << "a document selected leaves the mark";

    model->chatTabs().askAboutSelection(asked, SelectionAskTarget::currentChat, left);
    EXPECT_EQ(left->activeTab(), first);
    EXPECT_EQ(firstChat->quotes.size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<RecordedChat>(second->assistantState)->quotes.empty());
}

} // namespace
} // namespace tamb
