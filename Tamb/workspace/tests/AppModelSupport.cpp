/*
 * Builds the world the workspace tests run in: a temporary folder with its own stores, a clock
 * moved by hand and queues that run work only when asked. ModelWorld hands these to each AppModel
 * it makes, so nothing queued there happens until a test drains it. Settling repeats the drains
 * until no work is left, because work on one queue may post to another. The free functions prepare
 * files, file times and git commits for the tests to look at.
 */
#include "workspace/tests/AppModelSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <fstream>
#include <sstream>

#include "foundation/testing/TestEnvironment.h"

namespace tamb::workspace_test {

// Also runs work that is added while it drains. Each item is moved out and removed before it is
// called, so it may add to the queue itself. The count lets settle() see whether anything
// happened.
int StepQueue::drain()
{
    int ran = 0;
    while (!m_work.empty()) {
        auto work = std::move(m_work.front());
        m_work.pop_front();
        work();
        ++ran;
    }
    return ran;
}

// Runs the oldest item alone, for tests that look at the state between two steps; false means the
// queue was empty.
bool StepQueue::runOne()
{
    if (m_work.empty()) return false;
    auto work = std::move(m_work.front());
    m_work.pop_front();
    work();
    return true;
}

ModelWorld::ModelWorld(const std::string &name)
{
    // Resolves links in the temporary path, so paths built from it compare equal to the resolved
    // paths the model reports.
    folder = std::filesystem::canonical(testing::makeTemporaryFolder(name)).string();
    std::filesystem::create_directories(folder + "/state");
    defaults = std::make_unique<DefaultsStore>(folder + "/state/defaults.json",
                                               DefaultsStore::Options{std::chrono::milliseconds(250), &clock, &writeQueue});
    buffers = std::make_unique<UnsavedBufferStore>(folder + "/state/UnsavedBuffers");
    std::filesystem::create_directories(folder + "/state/UnsavedBuffers");
    // The store refers to the defaults and the buffers, so both have to be built before it.
    store = std::make_unique<WorkspaceStore>(*defaults, WorkspaceStore::Options{&clock, &writeQueue, buffers.get(), false});
    perfLog = std::make_unique<PerfLog>(true, folder + "/state/perf.log", false);
}

ModelWorld::~ModelWorld() = default;

// Needs an existing repository, as it runs no init. The message goes between single quotes and the
// name is unquoted, so the message may hold no single quote and the name no space.
std::string commitFile(const std::string &root, const std::string &name, const std::string &text, const std::string &message)
{
    const std::string file = root + "/" + name;
    writeText(file, text);
    runGit(root, "add " + name);
    runGit(root, "commit -q -m '" + message + "'");
    return file;
}

// Commits tool.py (two Python functions) in the repository at `root`, then
// changes the first function's return value on disk; the file's path.
std::string commitToolThenEdit(const std::string &root)
{
    const std::string code = commitFile(root, "tool.py", "def run():\n    return 1\n\n\ndef stop():\n    return 2\n", "Add the tool");
    writeText(code, "def run():\n    return 10\n\n\ndef stop():\n    return 2\n");
    return code;
}

std::shared_ptr<AppModel> ModelWorld::makeModel() { return makeModelWith({}); }

std::shared_ptr<AppModel> ModelWorld::makeDiffLoadingModel()
{
    // Puts diff computation on the background queue too, so settle() runs it.
    auto model = makeModelWith([this](AppModel::Services &services) { services.computeQueue = &backgroundQueue; });
    // The hook is stored in the model itself. A shared pointer captured there would make the model
    // own itself and never go away.
    std::weak_ptr<AppModel> weak = model;
    model->hooks.loadDiff = [weak](const std::shared_ptr<EditorTab> &tab) {
        if (auto strong = weak.lock()) strong->diffFiles().loadDiff(tab);
    };
    return model;
}

std::string ModelWorld::commitNotes(const std::string &root)
{
    std::filesystem::create_directories(root);
    runGit(root, "init -q -b main");
    return commitFile(root, "notes.txt", "alpha\nbeta\ngamma\n", "First notes");
}

// The services are plain pointers into this world, which must outlive the model. The adjustment
// comes last, so it can replace any default set above it; an empty function is skipped.
std::shared_ptr<AppModel> ModelWorld::makeModelWith(const std::function<void(AppModel::Services &)> &adjust)
{
    AppModel::Services services;
    services.defaults = defaults.get();
    services.store = store.get();
    services.buffers = buffers.get();
    services.clock = &clock;
    services.mainQueue = &mainQueue;
    services.backgroundQueue = &backgroundQueue;
    services.perfLog = perfLog.get();
    services.openSizeLimit = openSizeLimit;
    services.scanGitStatus = false;
    services.fileReadQueue = &backgroundQueue;
    services.subprocessQueue = &backgroundQueue;
    services.saveQueue = &saveQueue;
    if (adjust) adjust(services);
    return AppModel::make(services);
}

// One round drains three queues, in no guaranteed order, and the loop ends after a round that ran
// nothing. Background work that posts one result to the main queue may thus need another round.
// The clock does not move, so delayed work stays delayed.
void ModelWorld::settle()
{
    while (mainQueue.drain() + backgroundQueue.drain() + saveQueue.drain() > 0) {
    }
}

void ModelWorld::settleWith(const std::function<bool()> &step)
{
    // The step runs once per turn, after settling, and returns true while it has more to do. The
    // limit of 100 turns ends a step that never finishes.
    for (int turn = 0; turn < 100; ++turn) {
        settle();
        if (!step() && mainQueue.pending() == 0) break;
    }
}

std::vector<std::string> ModelWorld::perfLines() const
{
    std::vector<std::string> lines;
    // If the log was never written the stream fails to open and the list stays empty.
    std::ifstream in(folder + "/state/perf.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> ModelWorld::launchLabels() const
{
    std::vector<std::string> labels;
    for (const auto &line : perfLines()) {
        if (!line.starts_with("[launch]")) continue;
        // "<label> <ms> ms": drop the time.
        const size_t ms = line.rfind(" ms");
        // In "[launch] window 12 ms" the last " ms" is at 18 and the space before the number at
        // 15, which leaves "[launch] window". A line that does not end in " ms" is kept whole.
        const size_t space = ms == std::string::npos ? std::string::npos : line.rfind(' ', ms - 1);
        labels.push_back(ms != std::string::npos && ms + 3 == line.size() && space != std::string::npos
                             ? line.substr(0, space)
                             : line);
    }
    return labels;
}

void writeText(const std::filesystem::path &path, const std::string &text)
{
    std::filesystem::create_directories(path.parent_path());
    // The unnamed stream is closed at the end of this statement, so the whole text can be read on
    // return. Earlier content is replaced.
    std::ofstream(path, std::ios::binary) << text;
}

// Counts from the present moment, not from the file's current time; negative seconds give a time
// in the past. Fractions are dropped, so 1.9 shifts by 1.
void shiftTime(const std::filesystem::path &path, double seconds)
{
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec += time_t(seconds);
    times[1] = times[0];
    // Sets access and modification time alike, and on a symbolic link changes the link, not its
    // target.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string readText(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

} // namespace tamb::workspace_test
