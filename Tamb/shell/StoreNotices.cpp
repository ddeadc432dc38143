/*
 * Builds the wording shown when the settings store fails to load or write, and the dialog that
 * asks before a quit loses changes. Two notices and the quit reason are plain strings worked out
 * from the store's state or an error; nothing here alters the store. A reason from
 * unwrittenSettings is worded to be set inside the sentence that makeUnsavedSessionAlert writes,
 * so it carries no closing full stop of its own.
 */
#include "shell/StoreNotices.h"

#include "foundation/DefaultsStore.h"
#include "foundation/view/PlainText.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace tamb::shell {

namespace {

// A reason that ends a sentence of ours: without its own full stop.
std::string clause(std::string text)
{
    while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n')) text.pop_back();
    return text;
}

} // namespace

// A file set aside comes with a load error too, so the error is tested first and the kept path
// then picks the wording. Without a path the file is still in place and the error's own message is
// quoted.
std::optional<std::string> settingsReadNotice(const DefaultsStore &defaults)
{
    const std::optional<Error> problem = defaults.loadError();
    if (!problem) return std::nullopt;
    if (const std::optional<std::string> kept = defaults.setAsidePath())
        return "Couldn\u2019t read Tamb\u2019s settings: the settings file was damaged, so Tamb started with fresh settings and "
               "could not bring back the windows it listed. The damaged file was kept as " + *kept + ".";
    return "Couldn\u2019t read Tamb\u2019s settings: " + clause(problem->message) +
           ". Tamb leaves the file as it is, so what changes now is kept only until Tamb quits.";
}

std::string settingsWriteNotice(const Error &failure)
{
    return "Couldn\u2019t save Tamb\u2019s settings: " + clause(failure.message) +
           ". Tamb tries again every few seconds; until then the windows, tabs and settings changed since are not saved.";
}

std::optional<std::string> unwrittenSettings(const DefaultsStore &defaults)
{
    // The order matters: a write that failed gives the most exact reason, and only then does a
    // store that may not write at all explain itself through its load error. Changes that are
    // still waiting, with neither obstacle, also give nothing.
    if (!defaults.hasUnwrittenChanges()) return std::nullopt;
    if (const std::optional<Error> failure = defaults.writeFailure()) return clause(failure->message);
    if (!defaults.isWritable()) {
        const std::optional<Error> problem = defaults.loadError();
        return (problem ? clause(problem->message) : std::string("the settings file could not be read")) +
               ", and Tamb does not replace a file it could not read";
    }
    return std::nullopt;
}

UnsavedSessionAlert makeUnsavedSessionAlert(const std::string &reason, QWidget *parent)
{
    auto *box = new QMessageBox(parent);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Tamb couldn\u2019t save this session"));
    // The reason names a file and carries the system's words: plain text.
    setPlainAlertText(box, QStringLiteral("Tamb couldn\u2019t save this session"),
                      QString::fromStdString("The settings file could not be written: " + reason +
                                             ". If Tamb quits now, the windows, tabs, untitled documents\u2019 text and settings "
                                             "changed since the last save are lost."));
    QPushButton *keep = box->addButton(QStringLiteral("Keep Window Open"), QMessageBox::RejectRole);
    QPushButton *quit = box->addButton(QStringLiteral("Quit Anyway"), QMessageBox::DestructiveRole);
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    // The box deletes itself on closing, so both returned pointers dangle from then on; quit is
    // returned for telling which button was clicked.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Window modality blocks the parent's window, so without a parent the whole application is
    // blocked instead.
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    return {box, quit};
}

} // namespace tamb::shell
