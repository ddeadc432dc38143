// The handlers of the slash commands that take an argument: each reports on
// the chat's error line and leaves every setting as it was when it refuses.

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "assistant/chat/AssistantState.h"
#include "assistant/chat/AssistantStatePrivate.h"
#include "foundation/AsciiCase.h"
#include "foundation/Graphemes.h"
#include "foundation/JoinedText.h"
#include "foundation/WhiteSpace.h"
#include "assistant/chat/WorkspaceContext.h"
#include "assistant/config/AssistantSettings.h"

namespace tamb {

using namespace chat_detail;

namespace {

// Both caps count graphemes, not bytes, so a cut never splits a visible character.
constexpr std::size_t kRenameCap = 200;
constexpr std::size_t kShownTitleCap = 80;

// Removes every byte listed in dropped, so the list should hold only ASCII characters; part of a
// multi-byte one would damage other text.
std::string withoutCharacters(std::string text, std::string_view dropped)
{
    std::erase_if(text, [&](char c) { return dropped.find(c) != std::string_view::npos; });
    return text;
}

// The word the options list shows for a mode: its display name lowercased,
// spaces as "-".
std::string optionWord(AssistantPermissionMode mode)
{
    std::string word = asciiLowercased(displayName(mode));
    std::replace(word.begin(), word.end(), ' ', '-');
    return word;
}

} // namespace

// The last step of a successful change: it clears the error line, which also serves for the
// commands' replies, and persists the chat unless it is still loading.
void AssistantState::slashChangeApplied()
{
    setErrorText(std::nullopt);
    if (!loading && m_links.onPersist) m_links.onPersist();
}

void AssistantState::runModeCommand(const std::string &argument)
{
    using M = AssistantPermissionMode;
    // The order here is the order in which the options are shown, and it differs between the
    // providers.
    std::vector<M> offered;
    switch (providerKind()) {
    case ProviderKind::ClaudeCodeStreaming: offered = {M::Manual, M::AcceptEdits, M::Plan, M::Auto}; break;
    case ProviderKind::Codex: offered = {M::Manual, M::AcceptEdits, M::Auto, M::Plan}; break;
    case ProviderKind::Claude: break;
    }
    const bool autoOffered = currentModel().supportsAutoMode;
    // Auto depends on the model as well as the provider, so it is dropped before the options text
    // is built.
    if (!autoOffered) std::erase(offered, M::Auto);
    std::vector<std::string> words;
    for (M mode : offered) words.push_back(optionWord(mode));
    const std::string options = joined(words, ", ");
    if (argument.empty()) {
        setErrorText("Current mode: " + std::string(displayName(effectivePermissionMode())) + ". Options: " + options + ".");
        return;
    }
    // Spaces and hyphens are dropped so that the words from the options list can be typed back:
    // "Accept-Edits" and "accept edits" both become "acceptedits".
    const std::string key = withoutCharacters(asciiLowercased(argument), " -");
    // Caught before the lookup, so this command never turns bypass on and the mode stays as it
    // was.
    if (key == "bypass" || key == "bypasspermissions") {
        setErrorText(std::string("Enable Bypass Permissions from the mode selector (it needs confirmation)."));
        return;
    }
    std::optional<M> chosen;
    for (M mode : offered)
        if (key == asciiLowercased(rawValue(mode)) || key == withoutCharacters(asciiLowercased(displayName(mode)), " ")) {
            chosen = mode;
            break;
        }
    if (!chosen) {
        // Reached only when no offered mode matched. "edits" is a short form, and "auto" gets a
        // reply naming the model instead of being called unknown.
        if (key == "edits") {
            chosen = M::AcceptEdits;
        } else if (key == "auto") {
            setErrorText(availableModelLabel(currentModel().id) + " doesn't offer Auto mode.");
            return;
        } else {
            setErrorText("Unknown mode '" + argument + "'. Options: " + options + ".");
            return;
        }
    }
    setPermissionMode(*chosen, true);
    slashChangeApplied();
}

void AssistantState::runModelCommand(const std::string &argument)
{
    const std::vector<AssistantModel> models = availableModels();
    std::vector<std::string> ids;
    for (const AssistantModel &model : models) ids.push_back(model.id);
    const std::string options = joined(ids, ", ");
    if (argument.empty()) {
        const std::string current = currentModel().id;
        auto found = std::find_if(models.begin(), models.end(), [&](const AssistantModel &m) { return m.id == current; });
        // The current model may be absent from the available ones, in which case its id stands in
        // for the name.
        setErrorText("Current model: " + (found != models.end() ? found->name : current) + ". Options: " + options + ".");
        return;
    }
    const std::string key = asciiLowercased(argument);
    // The first match in list order wins. If two models were named "Foo Large" and "Foo Small",
    // "foo" would choose whichever is listed first, while the id or full name picks one exactly.
    for (const AssistantModel &model : models) {
        const std::string name = asciiLowercased(model.name);
        // Trimmed first, since a leading space would make the first word empty. A name without a
        // space is kept whole, because find then gives npos.
        std::string firstWord = std::string(trimmed(name, WhiteSpace::Unicode));
        firstWord = firstWord.substr(0, firstWord.find(' '));
        if (key == asciiLowercased(model.id) || key == name || (!firstWord.empty() && key == firstWord)) {
            chooseModel(model.id);
            slashChangeApplied();
            return;
        }
    }
    setErrorText("Unknown model '" + argument + "'. Options: " + options + ".");
}

void AssistantState::runEffortCommand(const std::string &argument)
{
    const std::vector<AssistantEffort> efforts = currentModel().offeredEfforts();
    // A model without effort levels is answered before the argument is looked at, so even a bare
    // command gets this reply.
    if (efforts.empty()) {
        setErrorText(availableModelLabel(currentModel().id) + " has no effort levels.");
        return;
    }
    std::vector<std::string> names;
    for (AssistantEffort effort : efforts) names.emplace_back(rawValue(effort));
    const std::string options = joined(names, ", ");
    if (argument.empty()) {
        setErrorText("Current effort: " + std::string(effortLabel(effectiveEffort())) + ". Options: " + options + ".");
        return;
    }
    // Spaces are dropped on both sides of the label comparison, so "extra high" is compared as
    // "extrahigh", which is also accepted outright for XHigh.
    const std::string key = withoutCharacters(asciiLowercased(argument), " ");
    for (AssistantEffort effort : efforts)
        if (key == rawValue(effort) || key == withoutCharacters(asciiLowercased(effortLabel(effort)), " ")
            || (effort == AssistantEffort::XHigh && key == "extrahigh")) {
            setEffort(effort);
            slashChangeApplied();
            return;
        }
    setErrorText("Unknown effort '" + argument + "'. Options: " + options + ".");
}

void AssistantState::runFastCommand(const std::string &argument)
{
    if (!currentModel().supportsFastMode) {
        setErrorText(availableModelLabel(currentModel().id) + " doesn't offer fast mode.");
        return;
    }
    const std::string key = asciiLowercased(argument);
    // A bare command toggles: this default stands when the argument is empty, and an unknown word
    // returns before anything is set.
    bool on = !m_choices.fastMode;
    if (key == "on" || key == "true" || key == "yes" || key == "1") on = true;
    else if (key == "off" || key == "false" || key == "0") on = false;
    else if (!key.empty()) {
        setErrorText("Unknown fast mode '" + argument + "'. Options: on, off.");
        return;
    }
    setFastMode(on);
    // The reply reads the field back after the setter, so it reports the state the chat really
    // holds.
    setErrorText(std::string(m_choices.fastMode ? "Fast mode on." : "Fast mode off."));
}

void AssistantState::runRenameCommand(const std::string &argument)
{
    if (argument.empty()) {
        std::string shown = title();
        if (shown.empty()) shown = "Assistant";
        // Comparing byte sizes shows whether the cap cut anything. Blanks at the cut are trimmed
        // so that the ellipsis sits right after the last word.
        const std::string kept = leadingGraphemes(shown, kShownTitleCap);
        if (kept.size() < shown.size()) shown = std::string(trimmed(kept, WhiteSpace::SpacesAndTabs)) + "\xE2\x80\xA6";
        setErrorText("Current name: " + shown + ". Type /rename <name>, or /rename - for the automatic one.");
        return;
    }
    // "-" becomes an empty name, and an empty name clears the stored title. A longer name is cut
    // to the cap without a message.
    const std::string name = argument == "-" ? std::string() : leadingGraphemes(std::string(trimmed(argument, WhiteSpace::Unicode)), kRenameCap);
    setGeneratedTitle(name.empty() ? std::nullopt : std::optional<std::string>(name));
    if (!loading && m_links.onPersist) m_links.onPersist();
    setErrorText(std::nullopt);
}

void AssistantState::runMemoryCommand(const std::string &argument)
{
    const std::string key = asciiLowercased(argument);
    // The workspace is held weakly; one that is gone is treated like one with no folder open.
    const auto place = m_links.workspace.lock();
    const std::optional<std::string> root = place ? place->rootFolder() : std::nullopt;
    std::string file;
    // A bare command means the project file.
    if (key.empty() || key == "project") {
        if (!root) {
            setErrorText(std::string("No folder open \xE2\x80\x94 /memory user edits ~/.claude/CLAUDE.md."));
            return;
        }
        file = *root + "/CLAUDE.md";
    } else if (key == "user" || key == "global") {
        const char *home = std::getenv("HOME");
        // An empty HOME is refused like a missing one, since the path would otherwise start at the
        // file system root.
        if (!home || !*home) {
            setErrorText(std::string("Couldn't create CLAUDE.md: no home folder is set."));
            return;
        }
        file = std::string(home) + "/.claude/CLAUDE.md";
    } else if (key == "local") {
        if (!root) {
            setErrorText(std::string("No folder open \xE2\x80\x94 /memory local needs a workspace."));
            return;
        }
        file = *root + "/CLAUDE.local.md";
    } else {
        setErrorText("Unknown memory '" + argument + "'. Options: project, local, user.");
        return;
    }
    // lstat looks at the link itself, so a dangling link counts as something present and is not
    // mistaken for a missing file.
    struct stat existing {};
    if (::lstat(file.c_str(), &existing) != 0) {
        std::error_code folderError;
        // The error_code form does not throw, and its result matters only if the open below fails;
        // it then explains the failure better than the open's own error.
        std::filesystem::create_directories(std::filesystem::path(file).parent_path(), folderError);
        // Never through a link and never over a file: a dangling link in the
        // file's place is refused, a file that appeared meanwhile is kept.
        const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        // Saved at once, because the lstat below may overwrite errno.
        const int openError = errno;
        if (descriptor >= 0) {
            ::close(descriptor);
        } else if (::lstat(file.c_str(), &existing) != 0 || S_ISLNK(existing.st_mode)) {
            // Reached when the open failed and there is still no file, or a link stands in its
            // place. An ordinary file that appeared between the two checks skips this and is
            // opened as it is.
            const std::string reason = folderError ? folderError.message() : std::string(std::strerror(openError));
            setErrorText("Couldn't create " + std::filesystem::path(file).filename().string() + ": " + reason);
            return;
        }
    } else if (S_ISLNK(existing.st_mode) && ::access(file.c_str(), F_OK) != 0) {
        // access follows the link, so only a link whose target cannot be reached is refused; one
        // that leads to a file is opened like any other.
        setErrorText("Couldn't create " + std::filesystem::path(file).filename().string() + ": it is a dangling link.");
        return;
    }
    // By now the file existed already or has been created empty, so the handler is given a path
    // that is there to open.
    setErrorText(std::nullopt);
    if (m_links.onOpenFile) m_links.onOpenFile(file);
}

} // namespace tamb
