/*
 * Turns the agent's permission settings into the rows of a sheet and carries edits back to the
 * settings files. load() asks a child process for the settings and publishes the reply as the
 * snapshot; permissionSections() and visibleRows() derive rows from it, and the selection helpers
 * walk those rows by id. save() and remove() hand changes to PermissionsStore and only return the
 * outcome, which recordWrite() then publishes. Neither alters the snapshot, so the rows change
 * when a later load answers. Callbacks from the child reach the model on the main thread and only
 * while the shared m_alive flag still holds true.
 */
#include "assistant/config/PermissionsPanelModel.h"
#include "foundation/VisibleEscapes.h"

#include <QtCore/QDir>
#include <QtCore/QString>

#include <type_traits>

#include "agents/AgentCLI.h"
#include "agents/AgentFolderTrust.h"
#include "agents/ChildTimeout.h"
#include "assistant/accounts/AgentLineProbe.h"
#include "foundation/Dispatch.h"
#include "foundation/JSONValue.h"
#include "foundation/PathComponents.h"
#include "foundation/WhiteSpace.h"

namespace tamb {

std::vector<PermissionEditKind> PermissionEditKind::all()
{
    return {rule(PermissionRule::Behavior::Deny), rule(PermissionRule::Behavior::Ask), rule(PermissionRule::Behavior::Allow), folder()};
}

std::string PermissionEditKind::id() const
{
    return behavior ? std::string(rawValue(*behavior)) : std::string("folder");
}

std::string PermissionEditKind::label() const
{
    return behavior ? behaviorTitle(*behavior) : std::string("Folder");
}

PermissionEditResult permissionEditorStart(const PermissionSubject &subject)
{
    // The text is the unescaped display() form, so saving it unchanged names the very entry that
    // save() will remove.
    if (const PermissionRule *rule = subject.rule()) return {rule->display(), PermissionEditKind::rule(rule->behavior), rule->source};
    if (const PermissionDirectory *folder = subject.folder()) return {folder->path, PermissionEditKind::folder(), folder->source};
    return {"", PermissionEditKind::rule(PermissionRule::Behavior::Allow), PermissionRule::Source::LocalSettings};
}

bool permissionCanSave(std::string_view text, const PermissionEditKind &kind)
{
    // Only spaces and tabs go, so a line feed at the end survives the trim: "/srv/a\n" is still
    // refused as a folder below.
    const std::string_view trimmedText = trimmed(text, WhiteSpace::SpacesAndTabs);
    if (trimmedText.empty()) return false;
    if (kind.isFolder()) return trimmedText.find('\n') == std::string_view::npos;
    // The behaviour is set here, since a kind without one has returned above. Only whether the
    // text parses counts; the parsed rule and its source are dropped.
    return PermissionRule::parse(trimmedText, *kind.behavior, PermissionRule::Source::LocalSettings).has_value();
}

std::vector<PermissionRule::Source> permissionEditorScopes()
{
    // Flag and policy settings are left out because they have no file to write. The first scope is
    // also the one a new entry starts with.
    return {PermissionRule::Source::LocalSettings, PermissionRule::Source::ProjectSettings, PermissionRule::Source::UserSettings};
}

std::string_view permissionBadge(PermissionRule::Source source)
{
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when a source is added. The empty text after the switch serves only a value outside the
    // enum.
    switch (source) {
    case PermissionRule::Source::UserSettings: return "Global";
    case PermissionRule::Source::ProjectSettings: return "Shared";
    case PermissionRule::Source::LocalSettings: return "Local";
    case PermissionRule::Source::FlagSettings: return "This chat";
    case PermissionRule::Source::PolicySettings: return "Managed";
    }
    return "";
}

std::string_view permissionBadgeTooltip(PermissionRule::Source source)
{
    switch (source) {
    case PermissionRule::Source::UserSettings: return "You, in every project \u2014 ~/.claude/settings.json";
    case PermissionRule::Source::ProjectSettings: return "Everyone on this repo \u2014 .claude/settings.json";
    case PermissionRule::Source::LocalSettings: return "You, in this checkout only \u2014 .claude/settings.local.json";
    case PermissionRule::Source::FlagSettings: return "This chat only, set at launch";
    case PermissionRule::Source::PolicySettings: return "Set by managed policy \u2014 can't be changed here";
    }
    return "";
}

std::string_view permissionOrigin(PermissionRule::Source source)
{
    switch (source) {
    case PermissionRule::Source::UserSettings: return "~/.claude/settings.json";
    case PermissionRule::Source::ProjectSettings: return ".claude/settings.json";
    case PermissionRule::Source::LocalSettings: return ".claude/settings.local.json";
    case PermissionRule::Source::FlagSettings: return "this session";
    case PermissionRule::Source::PolicySettings: return "managed policy";
    }
    return "";
}

std::string_view permissionReadOnlyNote(PermissionRule::Source source)
{
    // Every source but the policy gets the chat text, so the answer makes sense only for the two
    // sources that have no file.
    return source == PermissionRule::Source::PolicySettings ? "Set by managed policy \u2014 can't be changed here"
                                                            : "This chat only, set at launch";
}

namespace {

// A rule or path as the list shows it: nothing in it may hide or reorder
// what is allowed, so controls (line breaks and tabs too), bidirectional
// and invisible characters show as escapes.
std::string shownText(std::string_view text)
{
    std::string shown;
    // Adds the two controls that the loop still looks for after visibleEscapes(). Going byte by
    // byte is sound in UTF-8, where no part of a longer character equals a line feed or a tab.
    for (char c : visibleEscapes(text)) {
        if (c == '\n') shown += "\\u{A}";
        else if (c == '\t') shown += "\\u{9}";
        else shown += c;
    }
    return shown;
}

std::string rowTooltip(const std::string &text, PermissionRule::Source source)
{
    return text + " \u2014 " + std::string(permissionOrigin(source));
}

std::string lowercased(std::string_view text)
{
    // Goes through QString to change the case of whole characters; a bytewise tolower would not
    // bring "É" and "é" together.
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toLower().toStdString();
}

} // namespace

std::vector<PermissionSection> permissionSections(const PermissionsSnapshot &snapshot, std::string_view filter)
{
    const std::string query = lowercased(trimmed(filter, WhiteSpace::SpacesAndTabs));
    // Matches against the escaped row text, so what the user sees is what can be found. An empty
    // query, also from a filter of blanks alone, keeps every row.
    const auto matching = [&](std::vector<PermissionRow> rows) {
        if (!query.empty()) std::erase_if(rows, [&](const PermissionRow &row) { return lowercased(row.text).find(query) == std::string::npos; });
        return rows;
    };
    std::vector<PermissionSection> sections;
    // One pass over the rules per behaviour groups them without sorting: inside a section they
    // keep the snapshot's order.
    for (PermissionRule::Behavior behavior : PermissionRule::allBehaviors) {
        std::vector<PermissionRow> rows;
        for (const PermissionRule &rule : snapshot.rules) {
            if (rule.behavior != behavior) continue;
            const std::string text = shownText(rule.display());
            // The subject holds the rule itself, while the text may contain escapes. Edits and
            // removals must start from the subject, or the text would not match the entry in the
            // file.
            rows.push_back({rule.id(), text, behavior, rule.source, rowTooltip(text, rule.source), {rule}});
        }
        rows = matching(std::move(rows));
        if (!rows.empty()) sections.push_back({behaviorTitle(behavior), std::move(rows)});
    }
    std::vector<PermissionRow> folders;
    for (const PermissionDirectory &folder : snapshot.additionalDirectories)
        folders.push_back({folder.id(), shownText(folder.path), std::nullopt, folder.source, rowTooltip(shownText(folder.path), folder.source), {folder}});
    folders = matching(std::move(folders));
    if (!folders.empty()) sections.push_back({"Folders", std::move(folders)});
    return sections;
}

// Joins the sections in display order, which lets the selection cross them: Down from the last
// Deny row lands on the first row of the next section.
std::vector<PermissionRow> visibleRows(const std::vector<PermissionSection> &sections)
{
    std::vector<PermissionRow> rows;
    for (const PermissionSection &section : sections) rows.insert(rows.end(), section.rows.begin(), section.rows.end());
    return rows;
}

namespace {

// None covers both no selection and one the filter has hidden, so movedSelection() treats the two
// alike.
std::optional<size_t> indexOf(const std::vector<PermissionRow> &rows, const std::optional<std::string> &id)
{
    if (!id) return std::nullopt;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == *id) return i;
    return std::nullopt;
}

} // namespace

std::optional<std::string> movedSelection(const std::vector<PermissionRow> &rows, const std::optional<std::string> &selection, int delta)
{
    if (rows.empty()) return selection;
    const std::optional<size_t> at = indexOf(rows, selection);
    size_t next;
    // The sum is signed because size_t would wrap at 0 - 1. With three rows, index 2 and delta 1
    // give 3, clamped to 2. The early return for no rows keeps the upper bound from falling below
    // 0.
    if (at)
        next = size_t(std::clamp<long>(long(*at) + delta, 0, long(rows.size()) - 1));
    else
        next = delta < 0 ? rows.size() - 1 : 0;
    return rows[next].id;
}

std::optional<std::string> selectionAfterDeleting(const std::vector<PermissionRow> &rows, const std::string &deleted,
                                                  const std::optional<std::string> &selection)
{
    // Needs the rows as they were before the deletion. Of a, b, c, deleting b selects c, deleting
    // c selects b, and deleting a lone row selects none. A shown row's neighbour is chosen even if
    // another row was selected.
    const std::optional<size_t> at = indexOf(rows, deleted);
    if (!at) return selection;
    if (*at + 1 < rows.size()) return rows[*at + 1].id;
    if (*at > 0) return rows[*at - 1].id;
    return std::nullopt;
}

std::string_view PermissionsPanelModel::untrustedFolderNote()
{
    return "This workspace isn\u2019t trusted: the agent ignores its Shared and Local rules, and the rest of its settings, "
           "until you trust it.";
}

PermissionsSnapshot PermissionsPanelModel::withFolderFiles(PermissionsSnapshot reported, const std::optional<std::string> &root,
                                                           std::string_view home)
{
    using Source = PermissionRule::Source;
    // Tells whether the answer already has a rule or folder of this source; reading its file as
    // well would list those entries twice.
    const auto reports = [&](Source source) {
        for (const PermissionRule &rule : reported.rules)
            if (rule.source == source) return true;
        for (const PermissionDirectory &folder : reported.additionalDirectories)
            if (folder.source == source) return true;
        return false;
    };
    // The files as the agent would report them.
    JSONValue sources = JSONValue::array();
    JSONValue errors = JSONValue::array();
    bool filesPresent = false;
    for (const auto &[source, name] : {std::pair{Source::ProjectSettings, "projectSettings"}, std::pair{Source::LocalSettings, "localSettings"}}) {
        if (reports(source)) continue;
        // The path only labels errors here. Without a root it is empty, and the read below finds
        // no file.
        const std::string file = PermissionsStore::fileURL(source, root).value_or("");
        Result<std::optional<std::string>> bytes = PermissionsStore::readWorkspaceFile(source, root);
        // A failed read counts as present, and so does an empty file; only a missing one leaves
        // the flag alone.
        filesPresent |= !bytes || bytes->has_value();
        if (!bytes) {
            errors.push(JSONValue::object({{"file", file}, {"message", bytes.error().message}}));
            continue;
        }
        // An empty file means no settings, not broken JSON, just as PermissionsStore::apply()
        // takes it.
        if (!*bytes || (*bytes)->empty()) continue;
        Result<JSONValue> parsed = JSONValue::parseStrict(**bytes);
        if (!parsed || !parsed->isObject()) {
            errors.push(JSONValue::object({{"file", file}, {"message", "Invalid or malformed JSON"}}));
            continue;
        }
        // The whole document goes in, so that fromPayload() picks out the permissions by the same
        // code that handles the agent's own reply.
        sources.push(JSONValue::object({{"source", name}, {"settings", std::move(parsed).value()}}));
    }
    const PermissionsSnapshot read =
        PermissionsSnapshot::fromPayload(JSONValue::object({{"sources", std::move(sources)}, {"errors", std::move(errors)}}), home);

    // Each in its place: after the user's entries, before this session's
    // and the policy's.
    const auto placed = [](const auto &reportedEntries, const auto &readEntries) {
        // Both vector types pass through this one lambda. With reported entries user U and policy
        // P, and read entries project J and local L, the result is U, J, L, P.
        std::decay_t<decltype(reportedEntries)> entries;
        for (const auto &entry : reportedEntries)
            if (entry.source == Source::UserSettings) entries.push_back(entry);
        entries.insert(entries.end(), readEntries.begin(), readEntries.end());
        for (const auto &entry : reportedEntries)
            if (entry.source != Source::UserSettings) entries.push_back(entry);
        return entries;
    };
    PermissionsSnapshot merged;
    merged.rules = placed(reported.rules, read.rules);
    merged.additionalDirectories = placed(reported.additionalDirectories, read.additionalDirectories);
    // A checkout without files of its own has nothing left aside.
    if (filesPresent) merged.errors.emplace_back(untrustedFolderNote());
    // The agent's own errors come before those of the files read here, both after the note if
    // there is one.
    merged.errors.insert(merged.errors.end(), reported.errors.begin(), reported.errors.end());
    merged.errors.insert(merged.errors.end(), read.errors.begin(), read.errors.end());
    return merged;
}

PermissionsPanelModel::PermissionsPanelModel(const AgentCLI *cli) : m_cli(cli)
{
    // The root is looked up when the signal fires, so one set after construction counts.
    m_trustDecided = AgentFolderTrust::decided().connect([this](const std::string &folder) {
        // For the root /w/app, an answer about /w loads again, while one about /w/app/sub does
        // not. Both paths are standardized first so that two spellings of a folder compare alike.
        if (root && isPathAtOrBelow(standardizedPath(*root), standardizedPath(folder))) load();
    });
}

PermissionsPanelModel::~PermissionsPanelModel()
{
    *m_alive = false;
    // The flag is cleared before any cancel, so a callback that a cancel sets off finds it false
    // and leaves the half-destroyed model alone.
    for (const std::shared_ptr<ChildTimeout> &probe : m_probes)
        if (probe) probe->cancel();
}

std::string PermissionsPanelModel::settingsRequest()
{
    // The line feed ends the request in a line-based stream. It needs its own literal because a
    // raw string would keep the backslash and the n as two characters.
    return R"({"type":"control_request","request_id":"tamb-perms","request":{"subtype":"get_settings"}})" "\n";
}

void PermissionsPanelModel::load(std::function<void()> done)
{
    // Only a list without rules shows as loading; a reload keeps the present rows up until the
    // answer replaces them.
    loading.set(snapshot.get().rules.empty());
    AgentCLI::Launch launch;
    launch.arguments = {"-p", "--verbose", "--input-format", "stream-json", "--output-format", "stream-json", "--strict-mcp-config"};
    // The agent's own sign-in: no token reaches this child at all.
    launch.credential = AssistantCredential::defaultLogin();
    // The project and local settings depend on the folder the agent runs in.
    launch.cwd = root;
    launch.purpose = "permissions";
    const std::string home = QDir::homePath().toStdString();
    const AgentCLI &cli = m_cli ? *m_cli : AgentCLI::claude();
    // In a folder not trusted the agent reads the user's settings only: the
    // checkout's own files are read here (reading them runs nothing), so the
    // sheet shows what it edits, and says the agent leaves them aside.
    const bool folderUnread = root && !cli.readsFolderConfiguration(launch);
    // The parser fills this and the completion reads it, so the reply is parsed once. It is shared
    // because both closures outlive this call.
    auto answer = std::make_shared<std::optional<PermissionsSnapshot>>();
    std::weak_ptr<bool> alive = m_alive;
    // Finished probes are dropped at each load, or the list would grow for as long as the sheet is
    // open.
    std::erase_if(m_probes, [](const std::shared_ptr<ChildTimeout> &probe) { return !probe || probe->isSettled(); });
    m_probes.push_back(firstParsedLine(
        cli, launch, settingsRequest(), probeTimeout,
        [answer, home](std::string_view line) {
            *answer = PermissionsSnapshot::parseReply(line, home);
            // False for a line that is not the settings reply, such as another message of the
            // stream.
            return answer->has_value();
        },
        [this, alive, answer, folderUnread, home, done = std::move(done)](std::optional<std::string> line) mutable {
            // The observed values belong to the main thread, so nothing of the model is touched
            // before this hop.
            runOnMain([this, alive, answer, folderUnread, home, line = std::move(line), done = std::move(done)] {
                // The check runs on the thread that also destroys the model, so the model cannot
                // go away between the check and its use.
                const std::shared_ptr<bool> living = alive.lock();
                if (!living || !*living) return;
                // Without a line or a parsed answer the old snapshot stays, yet loading still ends
                // and the caller's function still runs.
                if (line && *answer) snapshot.set(folderUnread ? withFolderFiles(std::move(**answer), root, home) : std::move(**answer));
                // Comes after the snapshot, so whoever watches loading finds the new rows in
                // place.
                loading.set(false);
                if (done) done();
            });
        }));
}

PermissionsStore::Outcome PermissionsPanelModel::remove(const PermissionSubject &subject)
{
    if (const PermissionRule *rule = subject.rule()) return PermissionsStore::removeRule(rule->source, root, rule->behavior, rule->display());
    if (const PermissionDirectory *folder = subject.folder()) return PermissionsStore::removeDirectory(folder->source, root, folder->path);
    // A new entry has nothing in a file, and none is the outcome of success.
    return std::nullopt;
}

PermissionsStore::Outcome PermissionsPanelModel::save(const PermissionSubject &subject, const PermissionEditResult &result)
{
    using Change = PermissionsStore::Change;
    // Nothing here parses the text; whether it can be saved is what permissionCanSave() answers.
    // The kind may differ from the old entry's, so a rule can become a folder.
    const Change added = result.kind.isFolder() ? Change::addDirectory(result.text) : Change::addRule(*result.kind.behavior, result.text);
    std::optional<PermissionRule::Source> oldSource;
    std::optional<Change> removed;
    if (const PermissionRule *rule = subject.rule()) {
        oldSource = rule->source;
        removed = Change::removeRule(rule->behavior, rule->display());
    } else if (const PermissionDirectory *folder = subject.folder()) {
        oldSource = folder->source;
        removed = Change::removeDirectory(folder->path);
    }
    if (!removed) return PermissionsStore::apply(result.scope, root, {added});
    // An edit never widens what is allowed, whatever fails: within one file
    // the old entry goes and the new one comes in one write; across files
    // the new one is written first, so a failed add loses no deny.
    if (*oldSource == result.scope) return PermissionsStore::apply(result.scope, root, {*removed, added});
    // Checked before the add: an old entry without a file could not be removed afterwards, and the
    // new one would already be written beside it.
    if (!PermissionsStore::fileURL(*oldSource, root)) return PermissionsStore::WriteError{PermissionsStore::WriteError::Kind::NoWorkspace, {}};
    if (PermissionsStore::Outcome failure = PermissionsStore::apply(result.scope, root, {added})) return failure;
    // If this second write fails, the new entry is already in its file and the old one is still in
    // place; the caller gets this error.
    return PermissionsStore::apply(*oldSource, root, {*removed});
}

void PermissionsPanelModel::recordWrite(const PermissionsStore::Outcome &outcome)
{
    if (outcome) {
        writeError.set(outcome->description());
        return;
    }
    // The old error goes first, then the revision tells others that the files have changed. A
    // failed write leaves the revision as it was.
    writeError.set(std::nullopt);
    PermissionsStore::raiseRevision();
}

std::vector<std::string> PermissionsPanelModel::problems() const
{
    std::vector<std::string> all;
    // Error texts can quote names and contents from outside, so hidden characters are made visible
    // here too.
    for (const std::string &error : snapshot.get().errors) all.push_back(visibleEscapes(error));
    if (writeError.get()) all.push_back(visibleEscapes(*writeError.get()));
    return all;
}

} // namespace tamb
