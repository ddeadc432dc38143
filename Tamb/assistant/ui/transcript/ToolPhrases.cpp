/*
 * Turns an agent's tool calls and their results into the short phrases a transcript shows.
 * toolHeadline picks a phrase and an optional detail by tool name, and hands commands, searches
 * and schedules to helpers that try the input's fields from the most to the least descriptive.
 * Other functions read result texts: tool names, plan outcomes, replies and errors. The text is
 * UTF-8 scanned by byte offset, so the helpers keep cuts and word tests on whole sequences. Nearly
 * all functions are pure, and those returning string_views point into the caller's text, which
 * must outlive them.
 */
#include "assistant/ui/transcript/ToolPhrases.h"

#include "assistant/model/StatusCaptions.h"
#include "assistant/ui/background/CronDescription.h"
#include "assistant/ui/side/PeerMessage.h"
#include "foundation/Graphemes.h"
#include "foundation/JSONValue.h"
#include "foundation/JoinedText.h"
#include "foundation/PathComponents.h"
#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"

#include <QChar>
#include <QList>
#include <QString>

namespace tamb {

namespace {

// An empty string counts as missing, so that callers move on to their next field or default
// phrase.
std::optional<std::string> nonEmpty(std::optional<std::string> value)
{
    if (!value || value->empty()) return std::nullopt;
    return value;
}

std::string_view trimBlanks(std::string_view text) { return trimmed(text, WhiteSpace::SpacesAndTabs); }
std::string_view trimAll(std::string_view text) { return trimmed(text, WhiteSpace::Unicode); }

// substr clamps to the text's length, so a text shorter than the prefix compares unequal instead
// of reading past its end.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The code points of UTF-8 text; an ill-formed stretch is one U+FFFD.
std::u32string codePoints(std::string_view text)
{
    const QString string = QString::fromUtf8(text.data(), qsizetype(text.size()));
    std::u32string out;
    for (char32_t point : string.toUcs4()) out.push_back(point);
    return out;
}

bool isLetterOrDigit(char32_t point) { return QChar::isLetterOrNumber(point); }

// Marks, connectors such as "_" and the two zero-width joiners belong to a word; "-" does not, so
// a word may end right before a hyphen.
bool isWordCharacter(char32_t point)
{
    return QChar::isLetterOrNumber(point) || QChar::isMark(point) || QChar::category(point) == QChar::Punctuation_Connector
        || point == 0x200C || point == 0x200D;
}

// A tool or selection name: letters, digits, "_" and "-", at most 64 characters.
bool isToolNameText(std::string_view text)
{
    // The limit counts graphemes, so a letter with its accents uses one of the 64 places, not
    // several.
    if (text.empty() || graphemeCount(text) > 64) return false;
    const std::u32string points = codePoints(text);
    for (size_t i = 0; i < points.size(); ++i) {
        const char32_t point = points[i];
        if (point == '_' || point == '-' || isLetterOrDigit(point)) continue;
        if (i > 0 && QChar::isMark(point)) continue; // an accent on the letter before it
        return false;
    }
    return true;
}

// The code point that ends just before `index` and the one that starts at
// it, for word boundaries; 0 at either end of the text.
char32_t pointBefore(std::string_view text, size_t index)
{
    if (index == 0) return 0;
    // Steps back over continuation bytes to the sequence's first byte, taking at most four bytes.
    // In "é" (C3 A9) with index 2, start goes from 1 to 0, and both bytes are decoded together.
    size_t start = index - 1;
    while (start > 0 && index - start < 4 && (static_cast<unsigned char>(text[start]) >> 6) == 2) --start;
    const std::u32string points = codePoints(text.substr(start, index - start));
    return points.empty() ? 0 : points.back();
}

char32_t pointAt(std::string_view text, size_t index)
{
    if (index >= text.size()) return 0;
    const std::u32string points = codePoints(text.substr(index, utf8SequenceAt(text, index).length));
    return points.empty() ? 0 : points.front();
}

bool isWordBoundary(std::string_view text, size_t index)
{
    // A boundary has a word character on exactly one side. The 0 returned at either end of the
    // text counts as no word character, so a word may touch the ends.
    const char32_t before = pointBefore(text, index), after = pointAt(text, index);
    return (before && isWordCharacter(before)) != (after && isWordCharacter(after));
}

// Where `word` occurs at `from` or later, before `end`, with a word boundary
// on both sides.
size_t findWord(std::string_view text, std::string_view word, size_t from, size_t end)
{
    // A rejected place moves the search on by one byte. In "digit git" the match at 2 fails,
    // because "i" stands before it, and the one at 6 is returned. The boundary test reads the
    // whole text, so the character at `end` still counts.
    for (size_t at = text.find(word, from); at != std::string_view::npos && at + word.size() <= end; at = text.find(word, at + 1)) {
        if (isWordBoundary(text, at) && isWordBoundary(text, at + word.size())) return at;
    }
    return std::string_view::npos;
}

// Both parts of the label must be non-empty, else the raw name is shown rather than an arrow with
// nothing on one side.
std::string mcpOrRawName(std::string_view name)
{
    if (auto label = mcpToolLabel(name); label && !label->first.empty() && !label->second.empty())
        return label->first + " \xE2\x96\xB8 " + label->second;
    return std::string(name);
}

// The agent's own description comes first, then the command meant for display, then the command
// itself; the last two go through commandHeadline to become one line.
ToolHeadline bashHeadline(const JSONValue &input)
{
    if (auto description = nonEmpty(input.string("description"))) return {*description, std::nullopt};
    if (auto shown = input.string("display_command")) return {commandHeadline(*shown), std::nullopt};
    if (auto command = input.string("command")) return {commandHeadline(*command), std::nullopt};
    return {"Ran a command", std::nullopt};
}

ToolHeadline toolSearchHeadline(const JSONValue &input)
{
    // The copy into a string is needed: the trimmed view points into a temporary that ends with
    // this statement.
    const std::string query(trimBlanks(input.string("query").value_or("")));
    if (query.empty()) return {"Searched tools", std::nullopt};
    if (auto names = selectNames(query)) {
        std::vector<std::string> shown;
        for (const std::string &name : *names) shown.push_back(mcpOrRawName(name));
        return {"Loaded tools", joined(shown, ", ")};
    }
    return {"Searched tools", query};
}

ToolHeadline cronCreateHeadline(const JSONValue &input)
{
    // A call that doesn't say whether it recurs is taken as recurring, both in the phrase and in
    // the description of its schedule.
    const bool recurring = input.boolean("recurring").value_or(true);
    ToolHeadline headline{recurring ? "Scheduled a recurring task" : "Scheduled a task", std::nullopt};
    // An expression that describeCron can't put into words is shown as it was written.
    if (auto cron = input.string("cron")) headline.detail = describeCron(*cron, recurring).value_or(*cron);
    return headline;
}

} // namespace

// The lines are views into `text`, without their terminators. With keepEmpty, "a\n" gives "a" and
// an empty last line, and an empty text gives one empty line; without it, "a\n" gives just "a" and
// an empty text gives none.
std::vector<std::string_view> splitLines(std::string_view text, bool keepEmpty)
{
    std::vector<std::string_view> lines;
    size_t start = 0, index = 0;
    while (index < text.size()) {
        std::optional<size_t> terminator = lineTerminatorLength(text, index, text.size());
        if (!terminator) {
            ++index;
            continue;
        }
        // lineTerminatorLength counts "\r" alone as 1. Taking "\r\n" as a pair keeps "a\r\nb" at
        // two lines, where it would otherwise have an empty third one between them.
        if (text[index] == '\r' && index + 1 < text.size() && text[index + 1] == '\n') terminator = 2;
        if (keepEmpty || index > start) lines.push_back(text.substr(start, index - start));
        index += *terminator;
        start = index;
    }
    if (keepEmpty || start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Names are compared exactly, case included. Each branch returns, so a name that matches none
// reaches the general phrase at the end.
ToolHeadline toolHeadline(std::string_view name, const JSONValue &input)
{
    if (name == "Bash") return bashHeadline(input);
    if (name == "Read") return {"Read", toolFileName(input)};
    if (name == "WebSearch") return {"Searched", input.string("query")};
    if (name == "WebFetch") return {"Fetched", input.string("url")};
    if (name == "AskUserQuestion") {
        const JSONValue *questions = input.find("questions");
        const JSONValue::Array *list = questions ? questions->asArray() : nullptr;
        if (list && !list->empty())
            if (auto header = nonEmpty(list->front().string("header"))) return {"Asking " + *header, std::nullopt};
        return {"Asking", std::nullopt};
    }
    if (name == "SendMessage") {
        const auto to = nonEmpty(input.string("to"));
        ToolHeadline headline{"Messaged " + (to ? PeerMessage::senderLabel(*to) : std::string("an agent")), input.string("summary")};
        // The message's first line stands in when the call has no summary field.
        if (!headline.detail)
            if (auto message = input.string("message")) headline.detail = firstLineSummary(*message);
        return headline;
    }
    if (name == "ListAgents") return {"Listed the sessions", std::nullopt};
    if (name == "ToolSearch") return toolSearchHeadline(input);
    if (name == "Skill") {
        const auto skill = nonEmpty(input.string("skill"));
        if (!skill) return {"Ran a skill", std::nullopt};
        const std::string args = input.string("args").value_or("");
        // The view points into `args`, which is a named variable so that it lives until the phrase
        // is built.
        const std::string_view arguments = trimAll(args);
        return {"/" + *skill + (arguments.empty() ? std::string() : " " + std::string(arguments)), std::nullopt};
    }
    if (name == "Workflow") return {"Ran a workflow", workflowName(input)};
    if (name == "TaskList") return {"Read the task list", std::nullopt};
    if (name == "TaskGet") {
        if (auto id = input.string("taskId")) return {"Read task #" + *id, std::nullopt};
        return {"Read a task", std::nullopt};
    }
    if (name == "TaskOutput") return {"Read a task's output", input.string("task_id")};
    if (name == "TaskStop") {
        // The stopped task is named by task_id, or by shell_id when that is absent; with neither
        // there is no detail.
        auto id = input.string("task_id");
        return {"Stopped a task", id ? id : input.string("shell_id")};
    }
    if (name == "EnterPlanMode") return {"Entered plan mode", std::nullopt};
    if (name == "ExitPlanMode") return {"Presented the plan", std::nullopt};
    if (name == "EnterWorktree") {
        if (auto worktree = input.string("name")) return {"Entered a worktree", worktree};
        if (auto path = input.string("path")) return {"Entered a worktree", lastPathComponent(*path)};
        return {"Entered a worktree", std::nullopt};
    }
    // An absent action, or one other than "remove", reads as "kept".
    if (name == "ExitWorktree") return {"Left the worktree", input.string("action") == std::optional<std::string>("remove") ? "removed" : "kept"};
    if (name == "CronCreate") return cronCreateHeadline(input);
    if (name == "CronList") return {"Listed the scheduled tasks", std::nullopt};
    if (name == "CronDelete") return {"Cancelled a scheduled task", input.string("id")};
    if (name == "ScheduleWakeup") {
        // Just an explicit true ends the loop; a missing flag or false is a scheduled wake-up.
        if (input.boolean("stop") == std::optional<bool>(true)) return {"Ended the loop", std::nullopt};
        return {"Scheduled a wake-up", input.string("reason")};
    }
    return {mcpOrRawName(name), toolTarget(input)};
}

// A comment that opens the command serves as its headline: "# Build the app\nmake" gives "Build
// the app". A "#!" line is no such comment, and a line of bare "#" has no words, so both fall
// through to firstLineSummary. Blank lines before the first text are skipped.
std::string commandHeadline(std::string_view command)
{
    for (std::string_view line : splitLines(command, false)) {
        const std::string_view text = trimBlanks(line);
        if (text.empty()) continue;
        if (startsWith(text, "#") && !startsWith(text, "#!")) {
            std::string_view rest = text;
            while (!rest.empty() && rest.front() == '#') rest.remove_prefix(1);
            rest = trimBlanks(rest);
            if (!rest.empty()) return std::string(rest);
        }
        break;
    }
    return firstLineSummary(command).value_or("Ran a command");
}

std::optional<std::string> firstLineSummary(std::string_view text)
{
    // Empty lines are dropped first, so "\n\nls" is a single line and gets no ellipsis.
    const std::vector<std::string_view> lines = splitLines(text, false);
    if (lines.empty()) return std::nullopt;
    std::string_view first = trimBlanks(lines.front());
    if (first.empty()) return std::nullopt;
    // A header is one line: of a line of megabytes (a message or a command
    // with no break) it keeps what a line can show, marked as cut, rather
    // than the whole text a second time.
    const bool cut = first.size() > kLongestSummary;
    if (cut) first = utf8PrefixWithin(first, kLongestSummary);
    if (lines.size() == 1 && !cut) return std::string(first);
    // The ellipsis tells that more follows, either further lines or the rest of a cut one:
    // "make\nmake install" becomes "make …".
    return std::string(first) + " \xE2\x80\xA6";
}

std::optional<std::string> toolFileName(const JSONValue &input)
{
    auto path = input.string("file_path");
    if (!path) path = input.string("notebook_path");
    if (!path || path->empty()) return std::nullopt;
    return lastPathComponent(*path);
}

std::vector<std::string> toolFilePaths(const JSONValue &input)
{
    auto path = input.string("file_path");
    if (!path) path = input.string("notebook_path");
    if (!path || path->empty()) return {};
    // A change made from a unified diff (Codex's) may touch several files,
    // whose paths it joins with ", ".
    if (!input.string("unified_diff")) return {*path};
    std::vector<std::string> paths;
    // For "a.h, b.h" the first round ends at 3 and starts again at 5; then find gives npos, which
    // min turns into the size 8. The next start, 10, is past the size and ends the loop.
    for (size_t start = 0; start <= path->size();) {
        const size_t end = std::min(path->find(", ", start), path->size());
        if (end > start) paths.push_back(path->substr(start, end - start));
        start = end + 2;
    }
    return paths;
}

std::optional<std::string> workflowName(const JSONValue &input)
{
    // The explicit name wins, then the script file's name; reading a name out of the script's
    // source is the last resort.
    if (auto name = nonEmpty(input.string("name"))) return name;
    if (auto script = nonEmpty(input.string("scriptPath"))) return lastPathComponent(*script);
    auto script = input.string("script");
    if (!script) return std::nullopt;
    // name:\s*['"][^'"]+['"] — the first match wins.
    const std::string_view text = *script;
    const auto isQuote = [](char c) { return c == '\'' || c == '"'; };
    for (size_t at = text.find("name:"); at != std::string_view::npos; at = text.find("name:", at + 1)) {
        size_t index = at + 5;
        while (index < text.size()) {
            const char32_t point = pointAt(text, index);
            if (!(point < 0x80 ? isWhiteSpace(point, WhiteSpace::Ascii) : isWhiteSpace(point, WhiteSpace::Unicode))) break;
            // Moves by the whole sequence, so that the next pointAt starts on a character and not
            // inside one.
            index += utf8SequenceAt(text, index).length;
        }
        if (index >= text.size() || !isQuote(text[index])) continue;
        const size_t start = index + 1;
        size_t end = start;
        while (end < text.size() && !isQuote(text[end])) ++end;
        // An empty or unclosed name doesn't end the search; the loop goes on to the next "name:".
        // Either quote character closes the name, whichever opened it.
        if (end == start || end >= text.size()) continue;
        return std::string(text.substr(start, end - start));
    }
    return std::nullopt;
}

std::optional<std::string> toolTarget(const JSONValue &input)
{
    // The order is the priority: a call with both a description and a command shows its
    // description.
    for (std::string_view key : {"description", "file_path", "path", "pattern", "command", "query", "url"})
        if (auto value = nonEmpty(input.string(key))) return value;
    return std::nullopt;
}

// "select:Read, Grep" gives "Read" and "Grep". One piece that is no tool name refuses the whole
// query, and toolSearchHeadline then shows it as an ordinary search.
std::optional<std::vector<std::string>> selectNames(std::string_view query)
{
    const std::string_view text = trimBlanks(query);
    if (!startsWith(text, "select:")) return std::nullopt;
    std::vector<std::string> names;
    std::string_view rest = text.substr(7);
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string_view piece = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        // Nothing between two commas, as in "a,,b", is skipped, but a piece of blanks goes on to
        // the name test and fails it.
        if (piece.empty()) continue;
        const std::string_view name = trimBlanks(piece);
        if (!isToolNameText(name)) return std::nullopt;
        names.emplace_back(name);
    }
    if (names.empty()) return std::nullopt;
    return names;
}

// Reads two result forms: <function> elements holding JSON with a "name", or, if those yield no
// name, plain text with one name per line.
std::optional<std::vector<std::string>> toolSearchResultNames(std::string_view result)
{
    std::vector<std::string> names;
    for (size_t open = result.find("<function>"); open != std::string_view::npos;) {
        const size_t start = open + 10;
        const size_t close = result.find("</function>", start);
        if (close == std::string_view::npos) break;
        const std::string_view inside = trimAll(result.substr(start, close - start));
        if (!inside.empty()) {
            // An element that doesn't parse or has no name is passed over, and the names of the
            // others still count.
            if (Result<JSONValue> parsed = JSONValue::parseStrict(inside))
                if (auto name = parsed->string("name")) names.push_back(*name);
        }
        open = result.find("<function>", close + 11);
    }
    if (names.empty()) {
        for (std::string_view line : splitLines(result, false)) {
            const std::string_view name = trimBlanks(line);
            if (name.empty()) continue;
            // One line that can't be a tool name means the text is no list, so a message in prose
            // isn't shown as names.
            if (!isToolNameText(name)) return std::nullopt;
            names.emplace_back(name);
        }
    }
    if (names.empty()) return std::nullopt;
    return names;
}

std::string toolResultSummary(std::string_view name, const JSONValue &input, std::string_view result)
{
    if (name == "SendMessage") {
        // A result that isn't JSON with a "message" is shown whole.
        if (Result<JSONValue> parsed = JSONValue::parseStrict(trimAll(result)))
            if (auto message = parsed->string("message")) return *message;
        return std::string(result);
    }
    if (name == "ToolSearch") {
        if (auto names = toolSearchResultNames(result)) {
            // For a "select:" query the headline already says "Loaded tools", so the word isn't
            // repeated before the names.
            const bool selected = selectNames(input.string("query").value_or("")).has_value();
            return (selected ? "" : "Loaded ") + joined(*names, ", ");
        }
    }
    return std::string(result);
}

std::optional<std::string> sendMessageReplyText(std::string_view text)
{
    const std::string_view reply = trimAll(text);
    if (reply.empty()) return std::nullopt;
    const bool quoted = startsWith(reply, "\xE2\x80\x9C") || startsWith(reply, "\"");
    // A text that opens with a quotation mark and has a closing one followed by an arrow gives
    // none, as in "Ship it" → main. A quotation without the arrow is kept as a reply.
    if (quoted && (reply.find("\xE2\x80\x9D \xE2\x86\x92 ") != std::string_view::npos || reply.find("\" \xE2\x86\x92 ") != std::string_view::npos))
        return std::nullopt;
    return std::string(reply);
}

std::string toolErrorText(std::string_view result)
{
    constexpr std::string_view open = "<tool_use_error>", close = "</tool_use_error>";
    std::string_view text = trimAll(result);
    // Without the opening tag the result comes back unchanged, its outer white space included.
    if (!startsWith(text, open)) return std::string(result);
    text.remove_prefix(open.size());
    // The closing tag is optional, so a text cut off before it still loses its opening tag.
    if (text.size() >= close.size() && text.substr(text.size() - close.size()) == close) text.remove_suffix(close.size());
    return std::string(trimAll(text));
}

std::optional<std::string> planOutcome(const std::optional<std::string> &result)
{
    if (!result) return std::nullopt;
    const std::string_view text = trimAll(*result);
    if (text.empty()) return std::nullopt;
    // The outcome is told by how the result begins; a wording that matches no prefix gives none
    // rather than a guess.
    if (startsWith(text, "The user wants to keep planning")) return "kept planning";
    if (startsWith(text, "The user rejected this plan") || startsWith(text, "The user doesn't want to proceed")) return "rejected";
    if (startsWith(text, "User has approved your plan")) return "accepted";
    return std::nullopt;
}

bool isGitCommitCommand(std::string_view text)
{
    // The flag counts anywhere in the text, even in another of its commands.
    if (text.find("--dry-run") != std::string_view::npos) return false;
    // Within one simple command (no "&", "|" or ";" between them), a word
    // "git" followed by a word "commit". Only the first "git" of a command
    // matters: a "commit" after a later one also follows the first.
    size_t start = 0;
    // "cd a && git commit" is tried as "cd a ", an empty piece and " git commit", and the last one
    // matches. "git log | grep commit" doesn't, as its two words fall in different pieces. After
    // the final piece start is one past the size, which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find_first_of("&|;", start);
        if (end == std::string_view::npos) end = text.size();
        const size_t git = findWord(text, "git", start, end);
        if (git != std::string_view::npos && findWord(text, "commit", git + 3, end) != std::string_view::npos) return true;
        start = end + 1;
    }
    return false;
}

const std::set<std::string> &commitWords()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::set<std::string> words{"commit", "commits", "committing", "committed"};
    return words;
}

// The longest prefix of at most `limit` bytes that splits no character. In "aé" (61 C3 A9) with
// limit 2, the byte at 2 is a continuation, so the end moves back to 1.
size_t utf8PrefixEnd(std::string_view text, size_t limit)
{
    if (limit >= text.size()) return text.size();
    size_t index = limit;
    while (index > 0 && (static_cast<unsigned char>(text[index]) >> 6) == 2) --index;
    return index;
}

// Gives the terminator's length in bytes, or none if no terminator starts at `index`. One that
// would run past `end` doesn't count, and "\r\n" is left to the caller to join.
std::optional<size_t> lineTerminatorLength(std::string_view text, size_t index, size_t end)
{
    end = std::min(end, text.size());
    if (index >= end) return std::nullopt;
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(index);
    // Line feed, vertical tab, form feed and carriage return. The longer forms below are U+0085 in
    // two bytes, and U+2028 and U+2029 in three.
    if (lead >= 0x0A && lead <= 0x0D) return 1;
    if (lead == 0xC2 && index + 1 < end && byte(index + 1) == 0x85) return 2;
    if (lead == 0xE2 && index + 2 < end && byte(index + 1) == 0x80 && (byte(index + 2) == 0xA8 || byte(index + 2) == 0xA9)) return 3;
    return std::nullopt;
}

} // namespace tamb
