/*
 * Checks TreeDialog's three kinds (new file, new folder, move) through the texts and width that
 * NameEntrySheetModel derives from them, then the rules for enabling and committing a typed name.
 */
#include <gtest/gtest.h>

#include "workspace-tools/TreeDialog.h"

namespace tamb {
namespace {

TEST(TreeDialog, IdentityTitlesAndSizes)
{
    EXPECT_EQ(TreeDialog::newFile("/w/src").identity(), TreeDialog::newFile("/w/src").identity());
    EXPECT_NE(TreeDialog::newFile("/w/src").identity(), TreeDialog::newFolder("/w/src").identity());
    // The identity is built from the kind and the item's path; the suggested destination
    // "./notes.md" is not part of it.
    EXPECT_EQ(TreeDialog::move("/w/notes.md", "./notes.md").identity(), "move:/w/notes.md");

    const NameEntrySheetModel move(TreeDialog::move("/w/notes.md", "./notes.md"));
    EXPECT_EQ(move.title(), "Move \u201cnotes.md\u201d");
    EXPECT_EQ(move.width(), 480);
    EXPECT_EQ(move.initialName(), "./notes.md");
    EXPECT_EQ(move.confirmTitle(), "Move");
    EXPECT_EQ(move.placeholder(), "Destination path");
    const NameEntrySheetModel file(TreeDialog::newFile("/w"));
    EXPECT_EQ(file.title(), "New File");
    EXPECT_EQ(file.width(), 320);
    EXPECT_EQ(file.initialName(), "");
    EXPECT_EQ(file.confirmTitle(), "Create");
    EXPECT_EQ(NameEntrySheetModel(TreeDialog::newFolder("/w")).placeholder(), "Folder name");
}

TEST(TreeDialog, NameEntryRules)
{
    struct Row {
        const char *typed;
        bool enabled;
        std::optional<std::string> committed;
    };
    for (const Row &row : {Row{"   ", false, std::nullopt}, Row{"\n\n", true, std::nullopt},
                           Row{" \ta.txt \n", true, "a.txt"}, Row{"\u00a0b c\u2003", true, "b c"},
                           Row{"", false, std::nullopt}, Row{"caf\u00e9", true, "caf\u00e9"}}) {
        EXPECT_EQ(NameEntrySheetModel::isConfirmEnabled(row.typed), row.enabled) << row.typed;
        EXPECT_EQ(NameEntrySheetModel::commit(row.typed), row.committed) << row.typed;
    }
}

} // namespace
} // namespace tamb
