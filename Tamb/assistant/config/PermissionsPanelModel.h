#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "assistant/config/PermissionRule.h"
#include "assistant/config/PermissionsStore.h"
#include "foundation/Observable.h"

namespace tamb {

class ChildTimeout;
struct AgentCLI;

// What the rule editor was opened for: a rule, a folder, or a new entry.
struct PermissionSubject {
    std::variant<std::monostate, PermissionRule, PermissionDirectory> entry;

    bool isNew() const { return std::holds_alternative<std::monostate>(entry); }
    const PermissionRule *rule() const { return std::get_if<PermissionRule>(&entry); }
    const PermissionDirectory *folder() const { return std::get_if<PermissionDirectory>(&entry); }
    friend bool operator==(const PermissionSubject &, const PermissionSubject &) = default;
};

// What an edited text is: a rule of one behaviour, or a folder.
struct PermissionEditKind {
    std::optional<PermissionRule::Behavior> behavior; // none: a folder

    static PermissionEditKind folder() { return {}; }
    static PermissionEditKind rule(PermissionRule::Behavior behavior) { return {behavior}; }
    bool isFolder() const { return !behavior; }
    // Deny, Ask, Allow, Folder, in the editor's order.
    static std::vector<PermissionEditKind> all();
    // "deny", "ask", "allow", "folder".
    std::string id() const;
    // "Deny", "Ask", "Allow", "Folder".
    std::string label() const;
    friend bool operator==(const PermissionEditKind &, const PermissionEditKind &) = default;
};

// The editor's answer: the text (blanks trimmed), its kind and the file
// (scope) it goes to.
struct PermissionEditResult {
    std::string text;
    PermissionEditKind kind;
    PermissionRule::Source scope = PermissionRule::Source::LocalSettings;
    friend bool operator==(const PermissionEditResult &, const PermissionEditResult &) = default;
};

// The editor's fields when it opens for `subject` (text untrimmed).
PermissionEditResult permissionEditorStart(const PermissionSubject &subject);
// Whether `text` can be saved as `kind`: a folder is any text without a
// line feed, a rule must follow the rule grammar; blanks alone never.
bool permissionCanSave(std::string_view text, const PermissionEditKind &kind);
// The scopes the editor offers, in order: local, shared, global.
std::vector<PermissionRule::Source> permissionEditorScopes();

// One line of the permissions list, made from the snapshot on every pass.
struct PermissionRow {
    std::string id;
    std::string text;
    std::optional<PermissionRule::Behavior> behavior; // none: a folder
    PermissionRule::Source source = PermissionRule::Source::UserSettings;
    std::string tooltip; // the text, " — ", where the source lives
    PermissionSubject subject;
};

struct PermissionSection {
    std::string title; // Deny, Ask, Allow, Folders
    std::vector<PermissionRow> rows;
};

// The list's sections for a filter (blanks at its ends ignored, letter case
// ignored, matched against the row text only): rules by behaviour, deny
// first, then the folders; never sorted; a section with no row is left out.
std::vector<PermissionSection> permissionSections(const PermissionsSnapshot &snapshot, std::string_view filter);
std::vector<PermissionRow> visibleRows(const std::vector<PermissionSection> &sections);
// The selection after Up (-1) or Down (+1): clamped at the ends; from no
// selection (or a hidden one) Up picks the last row, Down the first. None
// changes nothing (no rows).
std::optional<std::string> movedSelection(const std::vector<PermissionRow> &rows, const std::optional<std::string> &selection,
                                          int delta);
// The row selected once `deleted` goes: its next neighbour, else the one
// before, else none; the selection unchanged when `deleted` is not shown.
std::optional<std::string> selectionAfterDeleting(const std::vector<PermissionRow> &rows, const std::string &deleted,
                                                  const std::optional<std::string> &selection);

// A source's badge ("Global", "Shared", "Local", "This chat", "Managed"),
// the badge's tooltip, and where its rules live for a row's tooltip.
std::string_view permissionBadge(PermissionRule::Source source);
std::string_view permissionBadgeTooltip(PermissionRule::Source source);
std::string_view permissionOrigin(PermissionRule::Source source);
// What a read-only row's menu says instead of its edits.
std::string_view permissionReadOnlyNote(PermissionRule::Source source);

// The permissions sheet's model: the agent's merged rules, asked of a
// short-lived `claude` with its `get_settings` request, and the outcome of
// the sheet's last write. One per open sheet; main thread. Destroying it
// ends a probe still running.
class PermissionsPanelModel {
public:
    static constexpr std::chrono::seconds probeTimeout{30};

    // `cli` (may be null: the installed `claude`) is the agent asked.
    explicit PermissionsPanelModel(const AgentCLI *cli = nullptr);
    ~PermissionsPanelModel();
    PermissionsPanelModel(const PermissionsPanelModel &) = delete;
    PermissionsPanelModel &operator=(const PermissionsPanelModel &) = delete;

    ObservedValue<PermissionsSnapshot> snapshot;
    ObservedValue<bool> loading{true};
    ObservedValue<std::optional<std::string>> writeError;
    ObservedValue<std::optional<std::string>> selection;
    // The workspace root; set before the first load.
    std::optional<std::string> root;

    // Asks the agent (in `root`) for its settings; an answer replaces the
    // snapshot whole, no answer keeps it. `done` follows on the main thread
    // (not after the model is gone). Loads may overlap. The user's trust
    // answer for the root, or a folder above it, loads again.
    void load(std::function<void()> done = {});

    // Replaces `subject` (nothing for a new one) by `result`, never widening
    // what is allowed: in one file, one write that removes the old entry and
    // adds the new; across files, the add first, then the remove (the first
    // failure ends it). A flag or policy rule cannot be saved.
    PermissionsStore::Outcome save(const PermissionSubject &subject, const PermissionEditResult &result);
    // Removes a row's rule or folder from its file.
    PermissionsStore::Outcome remove(const PermissionSubject &subject);
    // A write's outcome: its error shown, or the error cleared and the
    // permissions revision raised.
    void recordWrite(const PermissionsStore::Outcome &outcome);
    // The snapshot's errors, then the last write error.
    std::vector<std::string> problems() const;

    // The stream-json request line the agent is sent.
    static std::string settingsRequest();
    // The agent's answer in a folder not trusted (the user's settings and
    // what else it reports) with the rules and folders of the checkout's
    // shared and local files, read here, in their place after the user's,
    // and, when the checkout has either file, a note first among the
    // problems that the agent ignores them.
    // A file the agent reported already is not read again.
    static PermissionsSnapshot withFolderFiles(PermissionsSnapshot reported, const std::optional<std::string> &root, std::string_view home);
    static std::string_view untrustedFolderNote();

private:
    const AgentCLI *m_cli;
    std::vector<std::shared_ptr<ChildTimeout>> m_probes;
    // A trust answer for the root (or a folder above it) changes what the
    // agent reads: the rules are asked for again.
    Connection m_trustDecided;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tamb
