// The system text every request carries. Its words are fixed: agents and
// tests compare them byte for byte.

#include "assistant/chat/AgentSystemPrompt.h"

#include "foundation/PathComponents.h"

#include <algorithm>
#include <cstdio>

#include "assistant/chat/AssistantState.h"
#include "assistant/chat/WorkspaceContext.h"
#include "assistant/model/AssistantProvider.h"

namespace tamb {

namespace {

// Both forms name the system the editor runs on, Linux, not the system of
// the editor they were first written for: an agent told it runs on a Mac
// picks that system's commands and paths.
constexpr const char *kEditorToolsIntro =
    "You are a coding assistant embedded in a Linux code editor. Help the user understand and work on their project. Be concise.";
constexpr const char *kEditorToolsList =
    "Use the read_file, list_directory, and grep tools to inspect the workspace before answering questions about the code. "
    "You cannot modify files.";
// Counts distinct paths, since duplicates are dropped before they can take a slot.
constexpr std::size_t kListedOpenFiles = 20;

// One sentence run over four pieces; the task tool's name sits between the
// second and the third.
constexpr const char *kAgentOpening =
    "You are embedded in a Linux code editor named Tamb. Always include a concise one-line `description` on every Bash tool "
    "call. Correction, overriding your context: the `gitStatus` block's \"git status at the start of the conversation\" is "
    "FALSE here \xE2\x80\x94 Tamb starts a CLI process per chat and per resume, so it is read at process start, and in a "
    "resumed chat it shows HEAD *now*. The `[Editor context]` line on the newest user message is the current reading. If a "
    "turn turns up work worth doing that you are not doing \xE2\x80\x94 a bug you passed, a test that should exist, a "
    "refactor your change invites, anything you would ";
// The backtick that ends this piece and the one that starts kAgentBeforeFinish quote the tool name
// between them, so the two must change together. The pieces are joined with nothing in between, so
// their trailing spaces count.
constexpr const char *kAgentFileIt = "otherwise only mention \xE2\x80\x94 file it with `";
constexpr const char *kAgentBeforeFinish = "` before you finish. ";
constexpr const char *kAgentCard = "The user can run a card, not a sentence. Don't do the work and don't wait for an ";
constexpr const char *kAgentAnswer = "answer.";
// Starts with a space because it is appended straight after the full stop of kAgentAnswer.
constexpr const char *kPlanGuidance =
    " When the user asks you to plan, sketch or design work before it's built, or you're about to write a plan or spec into "
    "a file, enter plan mode with EnterPlanMode and present the plan with ExitPlanMode. If they asked for a plan doc, write "
    "the approved plan into the repo afterwards, and don't implement unless asked. When your reply would end with questions "
    "for the user, including when they're part of what you were asked for, ask them with AskUserQuestion instead (up to 4 at "
    "a time, with concrete options) and fold the answers in before you finish.";

void appendEscape(std::string &out, unsigned codePoint)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04X", codePoint);
    out += buffer;
}

std::string editorToolsPrompt(const SystemPromptInputs &inputs)
{
    std::vector<std::string> lines{kEditorToolsIntro, kEditorToolsList};
    // Without both a window and a root folder, the active and open files are left out too, even if
    // they are set.
    if (!inputs.hasWindow || !inputs.rootFolder) {
        lines.emplace_back("\nNo workspace folder is currently open.");
    } else {
        // The leading newline adds to the one the final join puts between lines, leaving a blank
        // line before the workspace part. Only the last component of the root goes into the
        // prompt, not the full path.
        lines.push_back("\nWorkspace root: " + escapedFileNameForPrompt(lastPathComponent(*inputs.rootFolder)));
        if (inputs.activeFileRelativePath)
            lines.push_back("Active file: " + escapedFileNameForPrompt(*inputs.activeFileRelativePath));
        // Keeps the first appearance of each path in the order given. With a, b, a, c the list is
        // a, b, c. The linear search stays cheap because the list never passes kListedOpenFiles.
        std::vector<std::string> listed;
        for (const std::string &path : inputs.openFileRelativePaths) {
            if (listed.size() == kListedOpenFiles) break;
            if (std::find(listed.begin(), listed.end(), path) == listed.end()) listed.push_back(path);
        }
        if (!listed.empty()) {
            std::string joined;
            for (const std::string &path : listed) joined += (joined.empty() ? "" : ", ") + escapedFileNameForPrompt(path);
            lines.push_back("Open files: " + joined);
        }
    }
    std::string text;
    for (const std::string &line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

std::string agentPrompt(const SystemPromptInputs &inputs)
{
    // Decides both the tool name and whether plan guidance can follow; other provider kinds get
    // the short name and no guidance.
    const bool claudeCode = inputs.kind == ProviderKind::ClaudeCodeStreaming;
    std::string text = kAgentOpening;
    text += kAgentFileIt;
    text += claudeCode ? "mcp__tamb__suggest_task" : "suggest_task";
    text += kAgentBeforeFinish;
    text += kAgentCard;
    text += kAgentAnswer;
    if (claudeCode && inputs.mode != AssistantPermissionMode::BypassPermissions) text += kPlanGuidance;
    return text;
}

} // namespace

// Keeps a file name on one line of the prompt by turning control characters and Unicode line
// breaks into visible escapes. Other bytes, including the rest of UTF-8, pass through unchanged.
std::string escapedFileNameForPrompt(const std::string &name)
{
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Plain char may be signed; without the cast, UTF-8 bytes from 0x80 up could be negative
        // and pass the test for control characters below 0x20.
        const auto byte = static_cast<unsigned char>(name[i]);
        if (byte < 0x20 || byte == 0x7F) {
            appendEscape(out, byte);
        } else if (byte == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80
                   && static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
            appendEscape(out, static_cast<unsigned char>(name[i + 1])); // C1 controls, NEL among them
            ++i;
        } else if (byte == 0xE2 && i + 2 < name.size() && static_cast<unsigned char>(name[i + 1]) == 0x80
                   && (static_cast<unsigned char>(name[i + 2]) == 0xA8 || static_cast<unsigned char>(name[i + 2]) == 0xA9)) {
            // E2 80 A8 gives 0x2000 + 0xA8 - 0x80 = 0x2028, and A9 gives 0x2029.
            appendEscape(out, 0x2000u + static_cast<unsigned char>(name[i + 2]) - 0x80u); // line and paragraph separators
            i += 2;
        } else {
            // A sequence cut off at the end of the name also lands here, since the length checks
            // above fail before reading past it.
            out += name[i];
        }
    }
    return out;
}

std::string agentSystemPrompt(const SystemPromptInputs &inputs)
{
    // The editor tools form ignores kind and mode, and the agent form ignores the workspace
    // fields.
    return inputs.usesEditorTools ? editorToolsPrompt(inputs) : agentPrompt(inputs);
}

std::string AssistantState::systemPrompt(const AssistantProvider &chosen) const
{
    SystemPromptInputs inputs;
    inputs.kind = chosen.kind();
    inputs.usesEditorTools = chosen.usesEditorTools();
    inputs.mode = effectivePermissionMode();
    // The locked pointer is held while all three values are read. If the lock yields nothing, the
    // workspace fields keep their defaults.
    if (auto place = m_links.workspace.lock()) {
        inputs.hasWindow = true;
        inputs.rootFolder = place->rootFolder();
        inputs.activeFileRelativePath = place->activeFileRelativePath();
        inputs.openFileRelativePaths = place->openFileRelativePaths();
    }
    return agentSystemPrompt(inputs);
}

} // namespace tamb
