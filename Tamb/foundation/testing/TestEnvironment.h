#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace tamb::testing {

// Every test executable runs in a private world: before main() reaches the
// tests, HOME and the XDG folders point into a fresh temporary tree that is
// removed at exit, and TAMB_ISOLATED_DEFAULTS is set. Nothing a test does
// can touch the user's real state.
const std::string &testRoot();

// A new empty folder under testRoot(), for one test's files.
std::string makeTemporaryFolder(const std::string &prefix = "t");

// Writes `text` to the file at `path`, making the folders it needs; the
// owner may run it when `executable`.
void writeTextFile(const std::string &path, const std::string &text, bool executable = false);

// The source tree (for testdata/ fixtures) and the build tree (for helper
// executables built alongside the tests).
std::string sourceDir();
std::string binaryDir();

void installRootCleanup();

// Runs `work` while the process can open no more files (its descriptor limit
// lowered to the lowest free one), then puts the limit back. False, with
// nothing run, when the limit cannot be lowered.
bool withNoFreeDescriptor(const std::function<void()> &work);

// Whether a process still runs. A killed process whose new parent has not
// reaped it yet (a container's first process may take seconds, or never)
// has ended: a zombie counts as gone. A test's own children are checked for
// being reaped apart from this.
bool processRuns(int pid);

// The fields of /proc/<pid>/stat after the command's name, the state letter
// first; none once the pid is gone.
std::optional<std::string> processStatFields(int pid);

// This process's resident memory, in bytes (0 when it cannot be read).
size_t residentBytes();

// What `descriptor` gives until it has given `needle`, the end of its
// input, or `timeout` has passed: all of it, `needle` and what came with it
// included.
std::string readUntil(int descriptor, const std::string &needle, std::chrono::milliseconds timeout = std::chrono::seconds(5));
// The first line `descriptor` gives within `timeout`, without its newline;
// none when no whole line came by then or the input ended first. Read a
// byte at a time: what follows the line stays unread.
std::optional<std::string> readLine(int descriptor, std::chrono::milliseconds timeout = std::chrono::seconds(5));

} // namespace tamb::testing

// The test main (in tamb_testsupport) calls this before running the tests
// when a test file defines it. A test executable that needs a Qt
// application object writes, in exactly one source file:
//     TAMB_TEST_APPLICATION(QCoreApplication)   // or QGuiApplication, QApplication
extern "C" void tambTestCreateApplication(int &argc, char **argv) __attribute__((weak));
#define TAMB_TEST_APPLICATION(Type) \
    extern "C" void tambTestCreateApplication(int &argc, char **argv) { (void)new Type(argc, argv); }
