/*
 * Covers the record a dragged tab carries and the choice between copying and moving it. The record
 * is taken through its JSON text first and then through QMimeData, where it can travel beside a
 * list of files. Reading is held to be strict: a record with a missing or mistyped field, or
 * without this process's token, gives no value at all. The drag operation tests also watch
 * TabDragImage::dropCanCopy, a static that outlives each row.
 */
#include "foundation/panes/TabTransfer.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QUrl>

#include <cmath>
#include <limits>

namespace tamb {
namespace {

const Uuid kTab = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
const Uuid kPane = *Uuid::parse("0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9");

// Closes the body with the right token, so a row that fails to read does so for its own fields.
// The body must hold at least one field and no trailing comma, as a comma is added here.
std::string payload(std::string_view body)
{
    return "{" + std::string(body) + ",\"processToken\":\"" + TabTransfer::processToken() + "\"}";
}

TEST(TabTransfer, RoundTripsThroughItsJSONWithUpperCaseIdsAndNoWhiteSpace)
{
    // 132.5 has an exact binary form, so the round trip can be compared for equality.
    const TabTransfer transfer{kTab, kPane, 132.5};
    const std::string json = transfer.toJSON();
    EXPECT_EQ(json.find(' '), std::string::npos) << json;
    EXPECT_NE(json.find("\"tabID\":\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"paneID\":\"0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9\""), std::string::npos) << json;
    EXPECT_EQ(TabTransfer::fromJSON(json), transfer);
}

TEST(TabTransfer, AWidthThatIsNoNumberIsWrittenAsZero)
{
    // JSON has no way to write NaN, and NaN is unequal even to itself, so the width is checked
    // against zero instead of comparing whole records.
    const TabTransfer odd{kTab, kPane, std::numeric_limits<double>::quiet_NaN()};
    auto back = TabTransfer::fromJSON(odd.toJSON());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 0);
}

struct ReadCase {
    // Used unchanged as the GoogleTest parameter name, so it may hold only letters, digits and
    // underscores and must be unique in the table.
    const char *name;
    std::string json;
    bool readable;
};

void PrintTo(const ReadCase &row, std::ostream *os) { *os << row.name; }

class TabTransferReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TabTransferReading, AcceptsOnlyWholeRecordsOfThisProcess)
{
    const auto &row = GetParam();
    auto read = TabTransfer::fromJSON(row.json);
    EXPECT_EQ(read.has_value(), row.readable) << row.json;
    if (read) {
        // Each readable row must therefore describe these ids and a width of 80. The outer
        // parentheses keep the macro from splitting its arguments at the commas inside the braces.
        EXPECT_EQ(*read, (TabTransfer{kTab, kPane, 80}));
    }
}

// The same ids as kTab and kPane, written out as JSON fields; change them together, or the
// readable rows no longer compare equal.
const std::string kTabText = "\"tabID\":\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\"";
const std::string kPaneText = "\"paneID\":\"0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9\"";

// The token rows build their braces by hand, because payload() would add the valid token. The
// foreign token is a well-formed Uuid, so it can only be refused by comparing it with this
// process's own, not by its form.
INSTANTIATE_TEST_SUITE_P(
    Rows, TabTransferReading,
    ::testing::Values(
        ReadCase{"keysInAnotherOrder", payload("\"width\":80," + kPaneText + "," + kTabText), true},
        ReadCase{"extraKeyIgnored", payload(kTabText + "," + kPaneText + ",\"width\":80,\"title\":\"x\""), true},
        ReadCase{"lowerCaseIds", payload("\"tabID\":\"e621e1f8-c36c-495a-93fc-0c247a3e6e5f\"," + kPaneText +
                                         ",\"width\":80"),
                 true},
        ReadCase{"integerWidth", payload(kTabText + "," + kPaneText + ",\"width\":80"), true},
        ReadCase{"noWidth", payload(kTabText + "," + kPaneText), false},
        ReadCase{"noPane", payload(kTabText + ",\"width\":80"), false},
        ReadCase{"widthAsText", payload(kTabText + "," + kPaneText + ",\"width\":\"80\""), false},
        ReadCase{"idNotAUuid", payload("\"tabID\":\"tab-1\"," + kPaneText + ",\"width\":80"), false},
        ReadCase{"idAsNumber", payload("\"tabID\":7," + kPaneText + ",\"width\":80"), false},
        // Dragged out of another process (or made up): never ours to move.
        ReadCase{"noToken", "{" + kTabText + "," + kPaneText + ",\"width\":80}", false},
        ReadCase{"foreignToken",
                 "{" + kTabText + "," + kPaneText + ",\"width\":80,\"processToken\":\"" + Uuid::random().toString() +
                     "\"}",
                 false},
        ReadCase{"tokenAsNumber", "{" + kTabText + "," + kPaneText + ",\"width\":80,\"processToken\":1}", false},
        ReadCase{"notAnObject", "[1,2]", false},
        ReadCase{"malformed", "{\"tabID\":", false},
        ReadCase{"empty", "", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TabTransfer, TheProcessTokenStaysTheSameForTheWholeProcess)
{
    // A token made anew on each call would make a process refuse its own tabs.
    EXPECT_EQ(TabTransfer::processToken(), TabTransfer::processToken());
    EXPECT_TRUE(Uuid::parse(TabTransfer::processToken()));
}

TEST(TabTransferMime, ADropCarryingFilesAndATabGivesBoth)
{
    const TabTransfer transfer{kTab, kPane, 64};
    auto data = transfer.mimeData();
    // Adds the file list to the same object under its own format, so neither reading may disturb
    // the other.
    data->setUrls({QUrl::fromLocalFile("/w/a.txt"), QUrl::fromLocalFile("/w/b c.txt")});
    EXPECT_EQ(TabTransfer::fromMimeData(*data), transfer);
    // The space in the second path comes back as a space, not in its URL-encoded form.
    EXPECT_EQ(fileURLsFromMimeData(*data), (std::vector<std::string>{"/w/a.txt", "/w/b c.txt"}));
}

TEST(TabTransferMime, FileListsAreTakenWholeOrNotAtAll)
{
    QMimeData mixed;
    // One address that is not a local file empties the whole list, the good path included.
    mixed.setUrls({QUrl::fromLocalFile("/w/a.txt"), QUrl("https://example.com/b")});
    EXPECT_TRUE(fileURLsFromMimeData(mixed).empty());
    QMimeData text;
    text.setText("/w/a.txt");
    EXPECT_TRUE(fileURLsFromMimeData(text).empty());
    EXPECT_FALSE(TabTransfer::fromMimeData(text));
    QMimeData garbage;
    // The right format with unreadable content gives no record, just as an absent format does.
    garbage.setData(TabTransfer::mimeType(), "not json");
    EXPECT_FALSE(TabTransfer::fromMimeData(garbage));
}

struct OperationCase {
    const char *name;
    bool copyAllowed;
    bool modifier;
    unsigned source;
    DragOperation expected;
};

void PrintTo(const OperationCase &row, std::ostream *os) { *os << row.name; }

class TabDragOperation : public ::testing::TestWithParam<OperationCase> {};

TEST_P(TabDragOperation, CopiesOnlyWhenAllowedHeldAndOffered)
{
    const auto &row = GetParam();
    // Set to the opposite first, so the check below passes only if the call itself wrote the
    // value.
    TabDragImage::dropCanCopy = !row.copyAllowed;
    EXPECT_EQ(tabDragOperation(row.copyAllowed, row.source, row.modifier), row.expected);
    // Follows copyAllowed alone: in the copyNotHeld row it is true although the operation is a
    // move.
    EXPECT_EQ(TabDragImage::dropCanCopy, row.copyAllowed);
}

// The operations are bits of a mask; this is a source that offers both.
constexpr unsigned kBoth = unsigned(DragOperation::Copy) | unsigned(DragOperation::Move);

// What the source offers can outweigh the rest: a source that only copies gives Copy even with
// copying neither allowed nor held. An empty mask does not rule out a copy, so with both
// conditions met it still gives Copy.
INSTANTIATE_TEST_SUITE_P(
    Rows, TabDragOperation,
    ::testing::Values(OperationCase{"copyHeld", true, true, kBoth, DragOperation::Copy},
                      OperationCase{"copyNotHeld", true, false, kBoth, DragOperation::Move},
                      OperationCase{"copyNotAllowed", false, true, kBoth, DragOperation::Move},
                      OperationCase{"sourceMovesOnly", true, true, unsigned(DragOperation::Move), DragOperation::Move},
                      OperationCase{"sourceOffersNothing", true, true, 0, DragOperation::Copy},
                      OperationCase{"sourceCopiesOnly", false, false, unsigned(DragOperation::Copy),
                                    DragOperation::Copy}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace tamb
