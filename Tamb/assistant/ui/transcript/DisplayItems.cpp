/*
 * Turns the content blocks of a chat message into the items a transcript shows. The Summariser's
 * constructor first indexes the results by tool use ID, so that run() can walk the blocks in order
 * and pair a call with a result that comes after it. Calls pass through addKeptToolUse, which
 * shows a remembered item again or hands over to addToolUse; there some tools get item kinds of
 * their own and the rest fall through to toolItem. The memo is shared between summaries: the
 * constructor empties it when it no longer holds, and run() writes it back. run() moves the
 * members out, so a Summariser serves one run.
 */
#include "assistant/ui/transcript/DisplayItems.h"

#include "assistant/config/FileURL.h"
#include "assistant/model/ChatMessage.h"
#include "assistant/ui/transcript/TodoPlan.h"
#include "assistant/ui/transcript/ToolPhrases.h"
#include "foundation/JoinedText.h"
#include "foundation/PathComponents.h"
#include "foundation/WhiteSpace.h"

#include <algorithm>
#include <span>
#include <unordered_map>
#include <unordered_set>

namespace tamb {

namespace {

// Matched as a prefix in toolItem, so whatever follows these words in the result makes no
// difference.
constexpr std::string_view declinedToolUse = "The user doesn't want to proceed with this tool use";

// A result as the message holds it: the summary reads it in place, for the
// message outlives the summary, and an item that shows it as it came shares
// the message's bytes.
struct ToolOutcome {
    const SharedString *result = nullptr;
    std::string_view content;
    bool isError = false;
    size_t index = 0; // of the result block
};

bool hasLineBreak(std::string_view text)
{
    for (size_t index = 0; index < text.size(); ++index)
        if (lineTerminatorLength(text, index, text.size())) return true;
    return false;
}

// Only an absolute path names a file a link can open.
std::optional<std::string> fileURLOfPath(const std::optional<std::string> &path)
{
    if (!path || path->empty() || path->front() != '/') return std::nullopt;
    return fileURLText(*path);
}

class Summariser {
public:
    // From content block `from` on; a later start reads only the blocks
    // from there and shows no plan.
    Summariser(const ChatMessage &message, TranscriptMode mode, size_t from = 0, ToolItemMemo *memo = nullptr)
        : m_message(message)
        , m_mode(mode)
        , m_from(std::min(from, message.content().size()))
        , m_memo(memo)
    {
        const auto &content = message.content();
        // Indices are those of the whole content, not of the part from `m_from`, since memo
        // entries are matched between summaries with different starts. When two results answer one
        // ID, the later one wins.
        for (size_t index = m_from; index < content.size(); ++index) {
            if (const auto *use = content[index].as<ContentBlock::ToolUse>()) m_toolUseIDs.insert(use->id);
            if (const auto *result = content[index].as<ContentBlock::ToolResult>())
                m_results[result->toolUseID] = {&result->content, result->content, result->isError, index};
        }
        // The message's own plan goes before one pieced together from its tool uses. A later start
        // leaves `m_plan` unset, so plan calls add nothing there.
        if (m_from == 0) m_plan = message.plan() ? message.plan() : planFromToolUses(message.content());
        m_cutOff = cutOff(message);
        // The cut-off state counts as well as the content: toolItem phrases a declined call by it,
        // though the call's result block stays the same.
        if (m_memo && (m_memo->contentReplacements != message.contentReplacements() || m_memo->cutOff != m_cutOff)) m_memo->items.clear();
    }

    std::vector<DisplayItem> run()
    {
        const auto blocks = std::span(m_message.content()).subspan(m_from);
        m_items.reserve(blocks.size());
        if (m_from == 0 && m_message.plan() && !m_message.plan()->empty()) {
            m_items.push_back({DisplayItem::Todos{*m_message.plan()}});
            m_planShown = true;
        }
        for (size_t at = 0; at < blocks.size(); ++at) {
            const ContentBlock &block = blocks[at];
            if (const auto *text = block.as<ContentBlock::Text>()) {
                for (DisplayItem &item : splitFindings(text->text)) m_items.push_back(std::move(item));
            } else if (const auto *thinking = block.as<ContentBlock::Thinking>()) {
                // Thinking that is only white space gets no item in any mode.
                if (m_mode != TranscriptMode::Normal && !trimmed(thinking->text, WhiteSpace::Unicode).empty())
                    m_items.push_back({DisplayItem::Thinking{thinking->text}});
            } else if (const auto *result = block.as<ContentBlock::ToolResult>()) {
                // The call's own item shows this result. IDs are gathered from `m_from` on, so a
                // start between a call and its result would show that result as an orphan.
                if (m_toolUseIDs.count(result->toolUseID)) continue;
                DisplayItem::Tool orphan;
                orphan.title = "Result";
                orphan.result = SharedText(result->content);
                orphan.isError = result->isError;
                m_items.push_back({std::move(orphan)});
            } else if (const auto *image = block.as<ContentBlock::Image>()) {
                // Joins neighbouring images into one item. It looks at the last item, not the last
                // block: image, hidden thinking, image gives one item, while image, text, image
                // gives three.
                if (!m_items.empty())
                    if (auto *last = m_items.back().as<DisplayItem::Image>()) {
                        last->images.push_back(image->data);
                        continue;
                    }
                m_items.push_back({DisplayItem::Image{{image->data}}});
            } else if (const auto *use = block.as<ContentBlock::ToolUse>()) {
                // `at` counts from the start of the span; with `m_from` 5 and `at` 2 the memo's
                // key is 7.
                addKeptToolUse(*use, m_from + at);
            }
        }
        if (m_memo) {
            // A whole summary keeps what it showed; one from a later block
            // adds to what the items before it kept.
            if (m_from == 0) m_memo->items = std::move(m_kept);
            else
                for (auto &[index, kept] : m_kept) m_memo->items.insert_or_assign(index, std::move(kept));
            // The next summary's constructor compares these two with the message to tell whether
            // the kept items still hold.
            m_memo->contentReplacements = m_message.contentReplacements();
            m_memo->cutOff = m_cutOff;
        }
        // A later start sees only part of the message, so its items come back unjoined.
        return m_from == 0 ? mendSplitSentences(std::move(m_items)) : std::move(m_items);
    }

private:
    // A plain call answered by the same result as at the summary before
    // shows the item made then.
    void addKeptToolUse(const ContentBlock::ToolUse &use, size_t index)
    {
        const auto found = m_results.find(use.id);
        // A call without a result is made anew each time, as its running state can change without
        // a new block.
        const bool keeps = m_memo && found != m_results.end() && isPlainToolCall(use.name);
        if (keeps)
            if (const auto kept = m_memo->items.find(index); kept != m_memo->items.end() && kept->second.resultIndex == found->second.index) {
                // Copied before the next line moves the entry out of the memo; run() puts it back
                // by way of `m_kept`.
                m_items.push_back(kept->second.item);
                m_kept.emplace(index, std::move(kept->second));
                return;
            }
        const size_t before = m_items.size();
        addToolUse(use);
        // Kept only when the call added exactly one item, for only then is the last item surely
        // this call's.
        if (keeps && m_items.size() == before + 1) m_kept.emplace(index, ToolItemMemo::Kept{found->second.index, m_items.back()});
    }

    void addToolUse(const ContentBlock::ToolUse &use)
    {
        const auto found = m_results.find(use.id);
        const ToolOutcome *outcome = found != m_results.end() ? &found->second : nullptr;
        // Unset means no result yet, which differs from a result that is empty.
        const std::optional<std::string> cleaned = outcome ? std::optional(toolErrorText(outcome->content)) : std::nullopt;
        bool isError = outcome && outcome->isError;
        // A message can fail though its result is not flagged as an error: {"success": false}
        // turns the item into an error. Text that does not parse, or has no boolean "success",
        // leaves the flag as it was.
        if (use.name == "SendMessage" && outcome && !outcome->isError) {
            if (Result<JSONValue> parsed = JSONValue::parseStrict(trimmed(*cleaned, WhiteSpace::Unicode))) {
                if (parsed->isObject() && !parsed->asObject()->empty())
                    if (auto success = parsed->boolean("success")) isError = !*success;
            }
        }
        // Once streaming has ended, an unanswered call is shown neither as running nor as failed.
        const bool running = !outcome && m_message.isStreaming();

        if (use.name == "TaskCreate" || use.name == "TaskUpdate" || use.name == "TodoWrite") {
            if (!m_planShown && m_plan) {
                m_items.push_back({DisplayItem::Todos{*m_plan}});
                m_planShown = true;
            }
            return;
        }
        // Findings show whether or not a result has come. Input that yields none falls through and
        // ends as an ordinary tool item, so the call does not vanish.
        if (use.name == "ReportFindings" && use.input.isObject()) {
            if (const JSONValue *findings = use.input.find("findings"); findings && findings->isArray())
                if (auto list = Finding::listFromJSON(*findings->asArray())) {
                    m_items.push_back({DisplayItem::Findings{std::move(*list)}});
                    return;
                }
        }
        // A failed run falls through to a tool item, which can carry the error flag.
        if (use.name == "Task" && !isError) {
            m_items.push_back({DisplayItem::Agent{use.input.string("description"), use.input.string("subagent_type"), cleaned, running}});
            return;
        }
        if (use.name == "AskUserQuestion") {
            // While the question is open its card asks it; a call that came
            // back but asks nothing we can read stays visible as a plain tool.
            if (!outcome) return;
            if (auto questions = AnsweredQuestion::decode(use.input, cleaned)) {
                m_items.push_back({DisplayItem::Questions{std::move(*questions)}});
                return;
            }
        }
        // An edit says it was made only once its result says so: before
        // that (an approval card still asks) it is a call under way.
        if (outcome && !isError) {
            if (auto diff = EditDiff::fromToolInput(use.name, use.input)) {
                // A change of several files names each, and opens none.
                std::vector<std::string> paths = toolFilePaths(use.input);
                std::vector<std::string> names;
                for (const std::string &path : paths) names.push_back(lastPathComponent(path));
                // Worked out before `paths` is moved into the item below.
                const std::optional<std::string> url = paths.size() == 1 ? fileURLOfPath(paths.front()) : std::nullopt;
                m_items.push_back({DisplayItem::Edit{use.name == "Write" ? "Created" : "Edited", names.empty() ? "file" : joined(names, ", "),
                                                     url, std::move(*diff), std::move(paths)}});
                return;
            }
        }
        // An empty result, a relative path such as "src/a.cpp" or a missing name falls through to
        // a tool item. The text shown is the result as it came, not the cleaned one.
        if (use.name == "Read" && !isError && outcome && !outcome->content.empty()) {
            const std::optional<std::string> path = use.input.string("file_path");
            const std::optional<std::string> name = toolFileName(use.input);
            if (auto url = fileURLOfPath(path); url && name) {
                m_items.push_back({DisplayItem::Read{*name, *url, SharedText(*outcome->result), *path}});
                return;
            }
        }
        // Whatever no branch above took ends here, edits that are unanswered or failed among them.
        m_items.push_back({toolItem(use, outcome, cleaned, isError, running)});
    }

    DisplayItem::Tool toolItem(const ContentBlock::ToolUse &use, const ToolOutcome *outcome, const std::optional<std::string> &cleaned,
                               bool isError, bool running) const
    {
        // Items taken from the memo do not pass here, so the count rises only for work really
        // done.
        ++madeToolItems();
        DisplayItem::Tool tool;
        tool.name = use.name;
        ToolHeadline headline = toolHeadline(use.name, use.input);
        tool.title = std::move(headline.headline);
        tool.subtitle = std::move(headline.detail);
        // All four must hold: the same words in a turn that was not cut off stay an ordinary error
        // with its output.
        const bool declined = outcome && m_cutOff && isError && trimmed(outcome->content, WhiteSpace::Unicode).starts_with(declinedToolUse);
        SharedText output;
        if (outcome && !declined) {
            std::string summary = toolResultSummary(use.name, use.input, *cleaned);
            // An output shown as it came is the message's own result.
            if (!summary.empty()) output = summary == outcome->content ? SharedText(*outcome->result) : SharedText(std::move(summary));
        }
        // A command or a message shown over the output is the input's own
        // string, not a copy of it.
        ToolText shown = output;
        // A one-line command without a description shows its output alone; a description or a line
        // break puts the full command above it.
        if (use.name == "Bash") {
            if (const JSONValue *command = use.input.find("command"); command && command->isString()) {
                const auto description = use.input.string("description");
                if ((description && !description->empty()) || hasLineBreak(*command->asStringView())) shown = ToolText::over(*command, output);
            }
        }
        if (use.name == "SendMessage") {
            if (const JSONValue *message = use.input.find("message"); message && message->isString()) {
                // When no reply can be read from the output, the message stands over empty text
                // and the raw output is left to `tool.call`.
                const std::optional<std::string> reply = output ? sendMessageReplyText(*output) : std::nullopt;
                shown = ToolText::over(*message, reply ? SharedText(*reply) : SharedText());
            }
        }
        // A declined call is no failure, so the error flag is dropped; this goes before the
        // verdict on a plan.
        if (declined) {
            tool.subtitle = "Interrupted";
            isError = false;
        } else if (use.name == "ExitPlanMode") {
            // Without a verdict the headline's subtitle and the error flag stay as they were.
            if (auto verdict = planOutcome(cleaned)) {
                tool.subtitle = std::move(verdict);
                isError = false;
            }
        }
        tool.result = std::move(shown);
        tool.isError = isError;
        tool.running = running;
        // The output the item shows is the call's result too: held once.
        const SharedText &outputShown = tool.result.output();
        // Compares the text, not the pointer, and needs `tool.result` set first. When the shown
        // output was shortened or rephrased, the call holds the cleaned result itself.
        if (cleaned && outputShown && *outputShown == *cleaned) tool.call = std::make_shared<const ToolCall>(use.id, use.input, outputShown);
        else tool.call = std::make_shared<const ToolCall>(use.id, use.input, cleaned);
        return tool;
    }

    const ChatMessage &m_message;
    TranscriptMode m_mode;
    size_t m_from = 0;
    ToolItemMemo *m_memo = nullptr;
    // What this run hands back to the memo, by index in the whole content.
    std::unordered_map<size_t, ToolItemMemo::Kept> m_kept;
    // This set and the keys of `m_results` view strings of the message, which must stay unchanged
    // while the Summariser lives.
    std::unordered_set<std::string_view> m_toolUseIDs;
    std::unordered_map<std::string_view, ToolOutcome> m_results;
    std::optional<std::vector<TodoItem>> m_plan;
    bool m_cutOff = false;
    bool m_planShown = false;
    std::vector<DisplayItem> m_items;
};

} // namespace

std::vector<DisplayItem> displayItems(const ChatMessage &message, TranscriptMode mode, ToolItemMemo *memo)
{
    return Summariser(message, mode, 0, memo).run();
}

std::vector<DisplayItem> toolRunItems(const ChatMessage &message, size_t from, ToolItemMemo *memo)
{
    return Summariser(message, TranscriptMode::Normal, from, memo).run();
}

bool isPlainToolCall(std::string_view name)
{
    // These names match branches of addToolUse. A name missing here would let addKeptToolUse
    // remember that tool's item.
    return name != "TaskCreate" && name != "TaskUpdate" && name != "TodoWrite" && name != "ReportFindings" && name != "Task"
        && name != "AskUserQuestion";
}

bool cutOff(const ChatMessage &message)
{
    // An unset `interrupted` counts as not interrupted.
    return message.stoppedManually() || (message.failure() && message.failure()->interrupted == std::optional<bool>(true));
}

size_t &madeToolItems()
{
    // One count for the whole process, handed out by reference so that a caller can also set it;
    // it has no locking.
    static size_t made = 0;
    return made;
}

} // namespace tamb
