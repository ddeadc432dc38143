#include "git/pane/view/CommitTextField.h"

#include "foundation/testing/PasteChecks.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

// A paste from a clipboard that holds nothing at all (nothing copied yet,
// or the program that copied has quit) leaves the message as typed;
// something copied is pasted as plain text.
TEST(CommitTextFieldTest, TakesAPasteFromAClipboardThatHoldsNothingOrText)
{
    QWidget window;
    auto *field = new CommitTextField(QStringLiteral("Message"), &window);
    tamb::testing::showFieldAlone(window, *field, 60);
    tamb::testing::checkPasteOfNothingThenText(field, QStringLiteral("Fix"), QStringLiteral(" the parser"));
}

} // namespace
} // namespace tamb
