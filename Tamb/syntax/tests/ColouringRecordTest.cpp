// The record of documents being coloured, which outlives a crash: what the
// last process left is read, and this process's record holds its disk
// space before a parse writes to it, so a full disk never turns a parse
// into a SIGBUS.

#include "syntax/ColouringRecord.h"

#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>

using namespace tamb::syntax;

namespace {

constexpr size_t kSlotBytes = 4096;
constexpr size_t kSlots = 32;

// One slot as a process leaves it: held, with the document's path.
std::string heldSlot(const std::string &document)
{
    std::string slot(kSlotBytes, '\0');
    const uint32_t state = 2, length = uint32_t(document.size());
    std::memcpy(slot.data(), &state, sizeof state);
    std::memcpy(slot.data() + sizeof state, &length, sizeof length);
    std::memcpy(slot.data() + 2 * sizeof(uint32_t), document.data(), document.size());
    return slot;
}

std::string bytesOf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(ColouringRecord, ReadsWhatTheLastRunLeftAndHoldsItsDiskSpaceBeforeAParseWritesToIt)
{
    const std::string path = tamb::testing::makeTemporaryFolder("colouring-record") + "/colouring-in-progress";
    const std::string crashed = "/work/left/by/a/crash.md", other = "/work/not/left.md";
    std::ofstream(path, std::ios::binary) << std::string(kSlotBytes, '\0') + heldSlot(crashed);

    openColouringRecord(path);
    EXPECT_TRUE(colouringWasInterrupted(crashed)) << "the document the last run died colouring";
    EXPECT_FALSE(colouringWasInterrupted(other));

    // This run's record starts empty, at its whole size, every block of it
    // taken on disk now rather than when a parse first writes to a page.
    struct stat facts {};
    ASSERT_EQ(::stat(path.c_str(), &facts), 0);
    EXPECT_EQ(size_t(facts.st_size), kSlots * kSlotBytes);
    EXPECT_GE(size_t(facts.st_blocks) * 512, kSlots * kSlotBytes) << "a sparse record: a write to it on a full disk is a SIGBUS";
    EXPECT_EQ(bytesOf(path).find(crashed), std::string::npos) << "the last run's documents are not this run's";

    // A parse under way is in the file while it lasts.
    const std::string document = "/work/being/coloured.py";
    {
        const ColouringScope parsing(document);
        EXPECT_NE(bytesOf(path).find(document), std::string::npos);
    }
    closeColouringRecord();
    EXPECT_FALSE(std::ifstream(path).good()) << "an orderly end removes the record";
}
