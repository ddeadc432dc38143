/*
 * Runs the workspace's file operations (create, rename, move, copy, paste, trash) on real
 * temporary folders and checks both the outcome they return and what is on disk afterwards. An
 * outcome has two layers: it is false when the operation failed, and warningOf then gives its
 * message; when it is true, its value is an optional that is empty if there was nothing to do.
 * Tests therefore assert the outcome before they read through it with one or two stars. Tests of
 * moves between file systems pair a Workspace with an OtherDevice, and one of them swaps a global
 * hook that it has to put back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/XdgFolders.h"
#include "foundation/testing/TestEnvironment.h"
#include "workspace-tools/FileNode.h"
#include "workspace-tools/FileOperations.h"

namespace tamb {
namespace {

namespace fs = std::filesystem;
namespace ops = FileOperations;

// Makes the parent folders first, so a test can build a tree by naming only its leaves. Writing to
// an existing path replaces its content.
void write(const fs::path &path, const std::string &text = "")
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A file that can't be opened reads as an empty string, so comparing with non-empty text also
// proves that the file exists.
std::string read(const fs::path &path)
{
    std::ifstream in(path);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// Gives an empty string for success, so an EXPECT_EQ with a message checks the failure and its
// wording in one step. It is a template because the operations return outcomes with different
// value types.
template <typename Outcome> std::string warningOf(const Outcome &outcome) { return outcome ? "" : outcome.error().message; }

// The root is canonical because the tests compare returned paths as text: a link somewhere in the
// temporary path would otherwise make at() differ from a resolved path.
struct Workspace {
    fs::path root = fs::canonical(testing::makeTemporaryFolder("ops"));
    std::string at(const std::string &relative) const { return (root / relative).string(); }
};

TEST(FileOperations, CreateNeverReplacesAnExistingItem)
{
    Workspace w;
    write(w.root / "a.txt", "kept");
    auto created = ops::createFile("new.txt", w.root.string());
    ASSERT_TRUE(created);
    // The first star opens the outcome and the second the optional path inside it.
    EXPECT_EQ(**created, w.at("new.txt"));
    EXPECT_EQ(warningOf(ops::createFile("a.txt", w.root.string())), "Couldn\u2019t create a.txt: File exists");
    EXPECT_EQ(read(w.root / "a.txt"), "kept");
    // Both relative names with a file part would land beside the root: a/../../out.txt enters a,
    // leaves it, then goes one level further up. An absolute path and a bare ".." are refused too,
    // and the warning repeats the name just as it was typed.
    for (const char *escaping : {"../out.txt", "a/../../out.txt", "/etc/x", ".."})
        EXPECT_EQ(warningOf(ops::createFile(escaping, w.root.string())),
                  std::string("Couldn\u2019t create ") + escaping + ": Invalid argument");
    // The message alone wouldn't show that the refusal came before anything was written.
    EXPECT_FALSE(fs::exists(w.root.parent_path() / "out.txt"));
    EXPECT_TRUE(ops::createFolder("dir", w.root.string()));
    EXPECT_TRUE(fs::is_directory(w.root / "dir"));
    EXPECT_EQ(warningOf(ops::createFolder("dir", w.root.string())), "Couldn\u2019t create dir: File exists");
}

TEST(FileOperations, RenameActsOnTheItemItselfAndNeverReplaces)
{
    Workspace w;
    write(w.root / "a.txt", "a");
    write(w.root / "b.txt", "b");
    write(w.root / "target.txt", "t");
    fs::create_symlink("target.txt", w.root / "link");
    // The byte 0xFF never occurs in UTF-8, yet Linux accepts it in a file name. This item tests
    // that the operations work on raw bytes and not on decoded text.
    const std::string raw = std::string("n\xFF") + "me";
    write(w.root / raw, "raw");

    // White space around the typed name is trimmed, so this is a.txt again: a success whose
    // optional is empty, not a "File exists" failure against itself.
    auto same = ops::renameItem(w.at("a.txt"), "  a.txt \n");
    ASSERT_TRUE(same);
    EXPECT_FALSE(*same) << "an unchanged name does nothing";
    EXPECT_EQ(warningOf(ops::renameItem(w.at("a.txt"), "b.txt")), "Couldn\u2019t rename a.txt: File exists");
    EXPECT_EQ(read(w.root / "b.txt"), "b");
    EXPECT_EQ(warningOf(ops::renameItem(w.at("a.txt"), "../escape.txt")), "Couldn\u2019t rename a.txt: Invalid argument");

    // The link has a relative target and stays in its folder, so it still resolves after the
    // rename. An operation that followed the link would have renamed target.txt instead.
    auto renamedLink = ops::renameItem(w.at("link"), "link2");
    ASSERT_TRUE(renamedLink);
    EXPECT_TRUE(fs::is_symlink(w.root / "link2"));
    EXPECT_EQ(read(w.root / "target.txt"), "t") << "the target stays where it is";

    write(w.root / "taken", "t");
    EXPECT_EQ(warningOf(ops::renameItem(w.at(raw), "taken")), "Couldn\u2019t rename n\\x{FF}me: File exists")
        << "the warning is valid text, its bad byte a visible escape";
    // Only the text of a warning is escaped; the rename itself has to find the item by its
    // original bytes.
    auto renamedRaw = ops::renameItem(w.at(raw), "plain");
    ASSERT_TRUE(renamedRaw);
    EXPECT_EQ(read(w.root / "plain"), "raw");
}

TEST(FileOperations, MoveToATypedPath)
{
    Workspace w;
    write(w.root / "a.txt", "a");
    write(w.root / "b.txt", "b");
    write(w.root / "sub" / "item.txt", "i");
    write(w.root / "dir" / "inner" / "x");
    fs::create_directories(w.root / "target");
    const std::optional<std::string> root = w.root.string();

    // A typed path that names an existing file is refused with a sentence of its own, which quotes
    // the path as typed, and not with the system's "File exists" text used for renames and drops.
    EXPECT_EQ(warningOf(ops::moveItemToPath(w.at("a.txt"), "b.txt", root)),
              "Couldn\u2019t move a.txt: \u201cb.txt\u201d already exists.");
    EXPECT_EQ(read(w.root / "b.txt"), "b");
    // The spaces around the typed path are trimmed, and neither new nor new/deeper exists yet.
    auto relative = ops::moveItemToPath(w.at("sub/item.txt"), " new/deeper/moved.txt ", root);
    ASSERT_TRUE(relative);
    EXPECT_EQ((*relative)->path, w.at("new/deeper/moved.txt")) << "relative to the workspace, folders created";
    // The destination is an existing folder, so the item goes inside it under its own name:
    // ./target becomes target/a.txt, and the "./" is gone from the returned path.
    auto intoFolder = ops::moveItemToPath(w.at("a.txt"), "./target", root);
    ASSERT_TRUE(intoFolder);
    EXPECT_EQ((*intoFolder)->path, w.at("target/a.txt"));
    // A leading ~ stands for xdg::homeFolder(). The move can only succeed while that folder has no
    // b-home.txt, because an existing file is refused as above.
    auto home = ops::moveItemToPath(w.at("b.txt"), "~/b-home.txt", root);
    ASSERT_TRUE(home) << warningOf(home);
    EXPECT_EQ((*home)->path, xdg::homeFolder() + "/b-home.txt");
    // The destination lies inside the folder being moved. Only the presence of a warning is
    // checked, not its wording; the next check shows that the tree stayed where it was.
    EXPECT_FALSE(warningOf(ops::moveItemToPath(w.at("dir"), "dir/inner/dir", root)).empty());
    EXPECT_TRUE(fs::exists(w.root / "dir" / "inner" / "x"));
    // This names the folder itself. It must not be taken as "move into an existing folder", which
    // would mean dir/dir; it counts as nothing to do.
    auto onto = ops::moveItemToPath(w.at("dir"), "./dir", root);
    ASSERT_TRUE(onto);
    EXPECT_FALSE(*onto);
}

TEST(FileOperations, DropOntoAFolder)
{
    Workspace w;
    write(w.root / "f" / "sub" / "x");
    write(w.root / "g" / "y");
    write(w.root / "target.txt", "t");
    fs::create_symlink(w.root / "target.txt", w.root / "link");
    // The three drops are onto the folder itself, onto a folder inside it, and onto the folder
    // that already holds it (the empty string stands for the root). Each succeeds with an empty
    // optional, whereas a typed path into the folder itself gives a warning.
    for (const std::string folder : {"f", "f/sub", ""}) {
        auto outcome = ops::moveItem(w.at("f"), folder.empty() ? w.root.string() : w.at(folder));
        ASSERT_TRUE(outcome) << folder;
        EXPECT_FALSE(*outcome) << "nothing to do for " << folder;
    }
    // A true outcome could still mean "nothing to do", so the next check looks for the moved tree
    // on disk.
    EXPECT_TRUE(ops::moveItem(w.at("f"), w.at("g")));
    EXPECT_TRUE(fs::exists(w.root / "g" / "f" / "sub" / "x"));
    EXPECT_TRUE(ops::moveItem(w.at("link"), w.at("g")));
    EXPECT_TRUE(fs::is_symlink(w.root / "g" / "link"));
    EXPECT_TRUE(fs::exists(w.root / "target.txt"));
    // g already has a y, so the drop collides by name although the two files come from different
    // folders.
    write(w.root / "h" / "y", "other");
    EXPECT_EQ(warningOf(ops::moveItem(w.at("h/y"), w.at("g"))), "Couldn\u2019t move y: File exists");
}

TEST(FileOperations, CopyPasteAndDuplicate)
{
    Workspace w;
    write(w.root / "notes.txt", "n");
    write(w.root / "archive.tar.gz");
    write(w.root / "src" / "a.c", "code");
    fs::create_symlink("a.c", w.root / "src" / "alias");

    // Pasting beside the original numbers the name from 2, and the second round skips the "notes
    // 2.txt" made by the first. The paste target is a file here, which stands for the folder that
    // holds it.
    for (const char *expected : {"notes 2.txt", "notes 3.txt"}) {
        auto result = ops::paste({w.at("notes.txt")}, false, w.at("notes.txt"));
        EXPECT_FALSE(result.warning);
        EXPECT_EQ(result.created, (std::vector<std::string>{w.at(expected)}));
    }
    // Duplicating counts separately from pasting: "notes 2.txt" and "notes 3.txt" exist by now,
    // yet the first duplicate is plain " copy" and only the next one gets a number.
    for (const char *expected : {"notes copy.txt", "notes copy 2.txt"}) {
        auto result = ops::duplicateItem(w.at("notes.txt"));
        ASSERT_TRUE(result);
        EXPECT_EQ(**result, w.at(expected));
    }
    // Only the last extension is split off, so the stem is archive.tar and " copy" goes before
    // .gz.
    EXPECT_EQ(**ops::duplicateItem(w.at("archive.tar.gz")), w.at("archive.tar copy.gz"));
    auto folderCopy = ops::duplicateItem(w.at("src"));
    ASSERT_TRUE(folderCopy);
    EXPECT_EQ(**folderCopy, w.at("src copy"));
    EXPECT_EQ(read(w.root / "src copy" / "a.c"), "code");
    // The link's target is the relative a.c, so inside the copy it points to the copied a.c and
    // not to the original.
    EXPECT_TRUE(fs::is_symlink(w.root / "src copy" / "alias")) << "a link is copied as a link";

    auto intoItself = ops::paste({w.at("src")}, false, w.at("src"));
    EXPECT_EQ(intoItself.warning, std::optional<std::string>("Couldn\u2019t copy src: A folder can\u2019t be copied into itself."));
    EXPECT_FALSE(fs::exists(w.root / "src" / "src"));

    fs::create_directories(w.root / "dest");
    // The flag true makes the paste a cut, which reports its items in moved, one pair of old and
    // new path for each, and not in created.
    auto cut = ops::paste({w.at("notes.txt"), w.at("src")}, true, w.at("dest"));
    EXPECT_FALSE(cut.warning);
    EXPECT_EQ(cut.moved.size(), 2u);
    EXPECT_TRUE(fs::exists(w.root / "dest" / "src" / "a.c"));
    // dest/src exists only because the cut above put it there, so this tries to move dest into its
    // own child.
    auto cutIntoItself = ops::paste({w.at("dest")}, true, w.at("dest/src"));
    EXPECT_TRUE(cutIntoItself.moved.empty());
}

// A folder on another file system (a tmpfs), so that a move there is a
// copy and a removal.
struct OtherDevice {
    // Stays empty when no folder could be made. The tests assert on that before using it, and the
    // destructor depends on it to know whether there is anything to remove.
    fs::path root;
    OtherDevice()
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/dev/shm/tamb-ops-XXXXXX";
        if (::mkdtemp(pattern)) root = pattern;
    }
    ~OtherDevice()
    {
        // With an error code remove_all reports a failure through it and doesn't throw a
        // filesystem error out of the destructor.
        std::error_code ignored;
        if (!root.empty()) fs::remove_all(root, ignored);
    }
    std::string at(const std::string &relative) const { return (root / relative).string(); }
};

// Follows links and gives 0 when the path can't be read. If both calls in the assertion below
// failed, they would compare equal and stop the test.
dev_t deviceOf(const fs::path &path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_dev : dev_t(0);
}

// Moving to another file system never replaces or deletes what is at the
// destination, whichever way the move is asked for; a move that works
// there copies and removes the original.
TEST(FileOperations, AMoveToAnotherDiskKeepsWhatIsThere)
{
    Workspace w;
    OtherDevice other;
    ASSERT_FALSE(other.root.empty()) << "a folder in /dev/shm";
    ASSERT_NE(deviceOf(w.root), deviceOf(other.root)) << "the test needs two file systems";
    write(w.root / "notes.txt", "mine");
    write(w.root / "tree" / "a.txt", "mine too");
    write(other.root / "notes.txt", "theirs");
    // The two trees share a name but no file. If the move merged them, a.txt would turn up in
    // their tree, which is checked further down.
    write(other.root / "tree" / "keep" / "b.txt", "their tree");

    // A rename can't cross file systems, so the operation must find the taken name itself: the
    // warning has to be "File exists" and not the system's cross-device error.
    EXPECT_EQ(warningOf(ops::moveItem(w.at("notes.txt"), other.root.string())), "Couldn\u2019t move notes.txt: File exists");
    EXPECT_EQ(warningOf(ops::moveItem(w.at("tree"), other.root.string())), "Couldn\u2019t move tree: File exists");
    // Both items fail but there is room for one warning, and it is the one for the last item,
    // tree.
    const auto cut = ops::paste({w.at("notes.txt"), w.at("tree")}, true, other.root.string());
    EXPECT_TRUE(cut.moved.empty());
    EXPECT_EQ(cut.warning, std::optional<std::string>("Couldn\u2019t move tree: File exists"));
    EXPECT_FALSE(ops::moveItemToPath(w.at("notes.txt"), other.at("notes.txt"), w.root.string()));
    EXPECT_EQ(read(other.root / "notes.txt"), "theirs");
    EXPECT_EQ(read(other.root / "tree" / "keep" / "b.txt"), "their tree");
    EXPECT_FALSE(fs::exists(other.root / "tree" / "a.txt"));
    EXPECT_EQ(read(w.root / "notes.txt"), "mine");
    EXPECT_EQ(read(w.root / "tree" / "a.txt"), "mine too");

    // tree/keep has no item called tree, so this move can go through. The nullopt in the expected
    // Moved says that the original was removed without trouble.
    auto moved = ops::moveItem(w.at("tree"), other.at("tree/keep"));
    ASSERT_TRUE(moved) << warningOf(moved);
    ASSERT_TRUE(*moved);
    EXPECT_EQ(**moved, (ops::Moved{other.at("tree/keep/tree"), std::nullopt}));
    EXPECT_EQ(read(other.root / "tree" / "keep" / "tree" / "a.txt"), "mine too");
    EXPECT_FALSE(fs::exists(w.root / "tree"));
}

// A copy to another disk that cannot be finished removes what it made and
// nothing else: the original stays whole.
TEST(FileOperations, AFailedCopyToAnotherDiskRemovesOnlyItsOwnWork)
{
    Workspace w;
    OtherDevice other;
    ASSERT_FALSE(other.root.empty());
    write(w.root / "tree" / "a.txt", "a");
    ::mkfifo((w.root / "tree" / "z-pipe").c_str(), 0600); // not a file that can be copied
    auto moved = ops::moveItem(w.at("tree"), other.root.string());
    EXPECT_FALSE(moved);
    // Whether or not a.txt had been copied when the pipe stopped the move, nothing of the new tree
    // may remain.
    EXPECT_FALSE(fs::exists(other.root / "tree"));
    EXPECT_EQ(read(w.root / "tree" / "a.txt"), "a");
}

// When the copy is whole but the original cannot be removed, the move
// still happened: the destination is given (tabs follow it) with a warning
// that says the original is left.
TEST(FileOperations, AnOriginalLeftBehindIsReportedAndTheCopyIsTheItem)
{
    Workspace w;
    OtherDevice other;
    ASSERT_FALSE(other.root.empty());
    write(w.root / "notes.txt", "mine");
    write(w.root / "cut.txt", "cut");
    // The hook is global to the process, so the real function is kept here and put back below.
    const auto removal = ops::detail::removeMovedOriginal;
    // The hook returns an errno value; EACCES becomes the "Permission denied" at the end of the
    // expected warning.
    ops::detail::removeMovedOriginal = [](const std::string &) { return EACCES; };
    auto moved = ops::moveItem(w.at("notes.txt"), other.root.string());
    const auto cut = ops::paste({w.at("cut.txt")}, true, other.root.string());
    // Restored before the first assertion, because a failing ASSERT returns from the test at once
    // and would leave the failing hook in place for later tests.
    ops::detail::removeMovedOriginal = removal;
    ASSERT_TRUE(moved && *moved) << warningOf(moved);
    EXPECT_EQ((*moved)->path, other.at("notes.txt"));
    EXPECT_EQ((*moved)->warning, std::optional<std::string>("Couldn\u2019t move notes.txt: it was copied to \u201c" +
                                                            other.at("notes.txt") +
                                                            "\u201d, but the original couldn\u2019t be removed: Permission denied"));
    EXPECT_EQ(read(other.root / "notes.txt"), "mine");
    // The item counts as moved, with its old and new path, although its original is still there.
    // Callers that follow moved therefore go to the copy.
    EXPECT_EQ(cut.moved, (std::vector<std::pair<std::string, std::string>>{{w.at("cut.txt"), other.at("cut.txt")}}));
    EXPECT_TRUE(cut.warning && cut.warning->find("the original couldn\u2019t be removed") != std::string::npos);
}

TEST(FileOperations, NamesAndPaths)
{
    Workspace w;
    write(w.root / "Makefile");
    write(w.root / ".gitignore");
    // A free name is given back unchanged and a taken one gets a number. The leading dot of
    // .gitignore doesn't start an extension, so the number goes at the end and not before the dot.
    EXPECT_EQ(ops::uniqueDestination("Makefile", w.root.string()), w.at("Makefile 2"));
    EXPECT_EQ(ops::uniqueDestination(".gitignore", w.root.string()), w.at(".gitignore 2"));
    EXPECT_EQ(ops::uniqueDestination("free.txt", w.root.string()), w.at("free.txt"));
    EXPECT_EQ(ops::copyName("src"), "src copy");
    // A file gives its parent, but a folder gives itself.
    EXPECT_EQ(ops::containingDirectory(w.at("Makefile")), w.root.string());
    EXPECT_EQ(ops::containingDirectory(w.root.string()), w.root.string());

    struct Remap {
        const char *path, *expected;
    };
    // Matching goes by whole path components: /w/ab.txt begins with the letters of /w/a but isn't
    // inside it. An empty expected text stands for no result.
    for (const Remap &row : {Remap{"/w/a", "/w/c"}, Remap{"/w/a/x/y.txt", "/w/c/x/y.txt"}, Remap{"/w/ab.txt", ""},
                             Remap{"/w", ""}}) {
        const auto remapped = ops::remappedPath(row.path, "/w/a", "/w/c");
        EXPECT_EQ(remapped.value_or(""), row.expected) << row.path;
    }
    EXPECT_EQ(ops::relativePath("/w", "/w"), ".");
    EXPECT_EQ(ops::relativePath("/w", "/w/src/a.c"), "src/a.c");
    // A path outside the root, or any path when there is no root, is shortened to its bare name
    // and not written with "../" steps.
    EXPECT_EQ(ops::relativePath("/w", "/other/b.c"), "b.c");
    EXPECT_EQ(ops::relativePath(std::nullopt, "/w/src/a.c"), "a.c");

    // The first flag picks "contains" or "has", the second adds unsaved edits and the third
    // uncommitted changes. Without either of the last two there is no warning at all.
    EXPECT_EQ(ops::trashWarning(true, true, true), "It contains unsaved edits and uncommitted changes.");
    EXPECT_EQ(ops::trashWarning(true, true, false), "It contains unsaved edits.");
    EXPECT_EQ(ops::trashWarning(false, false, true), "It has uncommitted changes.");
    EXPECT_EQ(ops::trashWarning(false, false, false), std::nullopt);
}

TEST(FileOperations, TrashGoesToTheHomeTrashWithItsRecord)
{
    Workspace w;
    write(w.root / "notes.txt", "first");
    write(w.root / "target.txt", "t");
    fs::create_symlink("target.txt", w.root / "link");
    const fs::path trash = fs::path(xdg::dataHome()) / "Trash";

    auto trashed = ops::trashItem(w.at("notes.txt"));
    ASSERT_TRUE(trashed) << warningOf(trashed);
    EXPECT_FALSE(fs::exists(w.root / "notes.txt"));
    EXPECT_EQ(read(fs::path(**trashed)), "first");
    // The record is found by the name the item has in the Trash, which can differ from its old
    // name when that was taken.
    const std::string record = read(trash / "info" / (fs::path(**trashed).filename().string() + ".trashinfo"));
    // Only the start is compared because the deletion date changes with each run.
    EXPECT_TRUE(record.starts_with("[Trash Info]\nPath=" + w.at("notes.txt") + "\nDeletionDate=")) << record;
    // Only the owner may enter the Trash: the mode is exactly 0700.
    EXPECT_EQ(fs::status(trash).permissions() & fs::perms::all, fs::perms::owner_all);

    write(w.root / "notes.txt", "second");
    auto again = ops::trashItem(w.at("notes.txt"));
    ASSERT_TRUE(again);
    EXPECT_NE(**again, **trashed);
    EXPECT_EQ(read(fs::path(**trashed)), "first") << "nothing in the Trash is replaced";
    EXPECT_EQ(read(fs::path(**again)), "second");

    auto link = ops::trashItem(w.at("link"));
    ASSERT_TRUE(link);
    // The link's relative target doesn't lead to target.txt from inside the Trash; is_symlink
    // looks at the link itself and so doesn't mind.
    EXPECT_TRUE(fs::is_symlink(fs::path(**link)));
    EXPECT_EQ(read(w.root / "target.txt"), "t");

    const std::string raw = std::string("odd \xFF name");
    write(w.root / raw, "r");
    auto odd = ops::trashItem(w.at(raw));
    ASSERT_TRUE(odd);
    const std::string oddRecord = read(trash / "info" / (fs::path(**odd).filename().string() + ".trashinfo"));
    // The record percent-encodes the path byte by byte: the space becomes %20 and the lone byte
    // 0xFF becomes %FF, so a name that isn't valid text can still be recorded.
    EXPECT_NE(oddRecord.find("odd%20%FF%20name"), std::string::npos) << oddRecord;

    EXPECT_EQ(warningOf(ops::trashItem(w.at("missing"))), "Couldn\u2019t delete missing: No such file or directory");
}

TEST(FileOperations, VolumeTrashFolders)
{
    const unsigned uid = ::getuid();
    auto top = fs::canonical(testing::makeTemporaryFolder("volume"));
    // Without a shared .Trash at the top of the volume, each user gets a folder of their own named
    // .Trash-<uid>.
    auto plain = ops::volumeTrashFolder(top.string(), uid);
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, (top / (".Trash-" + std::to_string(uid))).string());

    auto sticky = fs::canonical(testing::makeTemporaryFolder("sticky"));
    // A shared .Trash with the sticky bit takes precedence, and the user's folder is then a child
    // named after the uid. The mode is set with chmod afterwards because the umask limits what
    // creating the folder grants.
    fs::create_directory(sticky / ".Trash");
    ::chmod((sticky / ".Trash").c_str(), 01777);
    EXPECT_EQ(ops::volumeTrashFolder(sticky.string(), uid).valueOr(""),
              (sticky / ".Trash" / std::to_string(uid)).string());

    auto planted = fs::canonical(testing::makeTemporaryFolder("planted"));
    fs::create_directory(planted / "elsewhere");
    fs::create_directory_symlink(planted / "elsewhere", planted / (".Trash-" + std::to_string(uid)));
    EXPECT_FALSE(ops::volumeTrashFolder(planted.string(), uid)) << "a planted link is never used";
}

TEST(FileOperations, SelectionAfterRemoving)
{
    Workspace w;
    for (const char *file : {"a", "b", "c", "sub/only", "f/z.txt", "x"}) write(w.root / "tree" / file);
    // loadChildren reads one level only, so f and sub have to be loaded on their own before
    // anything is looked up inside them.
    auto root = FileNode::makeRoot(w.at("tree"), true);
    root->loadChildren();
    auto path = [&](const std::string &relative) { return w.at("tree/" + relative); };
    // The selection goes to the next sibling. x is the last one, so it falls back to the one
    // before it, c.
    EXPECT_EQ(ops::nextSelectionAfterRemoving(path("b"), root), path("c"));
    EXPECT_EQ(ops::nextSelectionAfterRemoving(path("x"), root), path("c"));
    auto f = root->child("f");
    f->loadChildren();
    f->setExpanded(true);
    auto sub = root->child("sub");
    sub->loadChildren();
    // An only child has no sibling to select, so its parent is chosen, even though sub was never
    // expanded.
    EXPECT_EQ(ops::nextSelectionAfterRemoving(path("sub/only"), root), path("sub"));
    // Asked again now that f is expanded and its z.txt is visible: the answer still comes from x's
    // own siblings.
    EXPECT_EQ(ops::nextSelectionAfterRemoving(path("x"), root), path("c"));
    EXPECT_EQ(ops::parentNode(path("f/z.txt"), root), f);

    auto single = FileNode::makeRoot(w.at("tree/sub"), true);
    single->loadChildren();
    // Here the parent is the root of the tree, which is not offered as a selection.
    EXPECT_EQ(ops::nextSelectionAfterRemoving(path("sub/only"), single), std::nullopt);
}

} // namespace
} // namespace tamb
