#include "assistant/ui/transcript/GroupSummary.h"

#include "assistant/ui/transcript/MessageRow.h"
#include "assistant/ui/transcript/ToolPhrases.h"
#include "foundation/AsciiCase.h"
#include "foundation/WhiteSpace.h"

#include <QString>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>

namespace tamb {

namespace {

int verbRank(std::string_view verb)
{
    if (verb == "created") return 0;
    if (verb == "read") return 1;
    if (verb == "edited") return 2;
    return 3;
}

// The first line of what a tool shows, in its own bytes where they hold it:
// a first piece with more than line breaks in its first 4,096 bytes holds it,
// for the next piece starts on a line of its own. Otherwise only the bytes
// that can hold the line are joined, into `scratch` (the limit and the one
// byte that tells where a character ends).
std::string_view firstShownLine(const ToolText &text, std::string &scratch)
{
    constexpr size_t limit = 4096;
    const ToolText::Pieces pieces = text.pieces();
    if (pieces.count == 0) return {};
    const std::string_view first = firstOutputLine(pieces.views[0], limit);
    if (pieces.count == 1 || !first.empty() || pieces.views[0].size() > limit) return first;
    scratch = text.joinedPrefix(limit + 1);
    return firstOutputLine(scratch, limit);
}

bool isCommit(const DisplayItem &item)
{
    const auto *tool = item.as<DisplayItem::Tool>();
    if (!tool || tool->name != "Bash" || tool->isError) return false;
    if (isGitCommitCommand(tool->title)) return true;
    std::string scratch;
    return tool->result && isGitCommitCommand(firstShownLine(tool->result, scratch));
}

std::string withCapitalFirst(const std::string &text)
{
    if (text.empty()) return text;
    QString string = QString::fromStdString(text);
    const qsizetype length = string.at(0).isHighSurrogate() && string.size() > 1 ? 2 : 1;
    return (string.left(length).toUpper() + string.mid(length)).toStdString();
}

} // namespace

std::string ToolPhrase::phrase(int64_t count) const
{
    if (!counts) return verb + " " + unit;
    if (count == 1) return verb + " a " + unit;
    return verb + " " + std::to_string(count) + " " + unit + "s";
}

ToolPhrase toolPhrase(const DisplayItem &item)
{
    if (const auto *tool = item.as<DisplayItem::Tool>()) {
        const std::string &name = tool->name;
        if (name == "Bash") return {"ran", "command", true};
        if (name == "Read") return {"read", "file", true};
        if (name == "Grep" || name == "Glob") return {"searched", "the codebase", false};
        if (name == "WebSearch") return {"searched", "the web", false};
        if (name == "WebFetch") return {"fetched", "page", true};
        if (name == "ExitPlanMode") return {"presented", "plan", true};
        if (name == "EnterPlanMode") return {"entered", "plan mode", false};
        return {"ran", "tool", true};
    }
    if (item.as<DisplayItem::Read>()) return {"read", "file", true};
    if (const auto *edit = item.as<DisplayItem::Edit>()) return {asciiLowercased(edit->verb), "file", true};
    return {"used", "tool", true};
}

std::vector<std::string> joinedToolPhrases(const std::vector<std::pair<ToolPhrase, int64_t>> &phrases)
{
    std::vector<std::string> texts;
    size_t index = 0;
    while (index < phrases.size()) {
        const auto &[phrase, count] = phrases[index];
        std::vector<std::string> verbs{phrase.verb};
        size_t end = index + 1;
        if (phrase.counts) {
            while (end < phrases.size() && phrases[end].first.counts && phrases[end].first.unit == phrase.unit && phrases[end].second == count) {
                verbs.push_back(phrases[end].first.verb);
                ++end;
            }
        }
        std::string verbText = verbs.back();
        if (verbs.size() > 1) {
            std::string leading;
            for (size_t k = 0; k + 1 < verbs.size(); ++k) leading += (k ? ", " : "") + verbs[k];
            verbText = leading + " and " + verbs.back();
        }
        texts.push_back(ToolPhrase{verbText, phrase.unit, phrase.counts}.phrase(count));
        index = end;
    }
    return texts;
}

std::string commitPhrase(const DisplayItem &item)
{
    const auto *tool = item.as<DisplayItem::Tool>();
    if (!tool || tool->name != "Bash") return "committed the change";
    std::string_view title = trimmed(tool->title, WhiteSpace::Unicode);
    while (!title.empty() && title.back() == '.') title.remove_suffix(1);
    if (isGitCommitCommand(title) || QString::fromUtf8(title.data(), qsizetype(title.size())).size() > 60)
        return "committed the change";
    const size_t space = title.find(' ');
    if (space == std::string_view::npos || space == 0 || space + 1 >= title.size()) return "committed the change";
    if (!commitWords().count(asciiLowercased(title.substr(0, space)))) return "committed the change";
    const std::string_view rest = trimmed(title.substr(space + 1), WhiteSpace::Unicode);
    if (rest.empty()) return "committed the change";
    return "committed " + std::string(rest);
}

std::string_view firstOutputLine(std::string_view text, size_t limit)
{
    const std::string_view head = text.substr(0, utf8PrefixEnd(text, limit));
    size_t start = 0;
    while (auto length = lineTerminatorLength(head, start, head.size())) start += *length;
    // Only a byte that may start a line break is looked at closely: a
    // group's title reads the first line of each of its commands' outputs.
    const auto mayBreak = [](unsigned char byte) { return (byte >= 0x0A && byte <= 0x0D) || byte == 0xC2 || byte == 0xE2; };
    size_t end = start;
    while (end < head.size() && (!mayBreak(static_cast<unsigned char>(head[end])) || !lineTerminatorLength(head, end, head.size()))) ++end;
    return head.substr(start, end - start);
}

std::string toolGroupMaterial(const std::vector<DisplayItem> &items)
{
    static constexpr int kindNumbers[] = {3, 4, 0, 1, 2, 5, 6, 7, 8, 9}; // by DisplayItem::Kind
    std::string material;
    std::string scratch;
    const auto field = [&](std::string_view text) {
        material += std::to_string(text.size());
        material += ':';
        material += text;
    };
    for (const DisplayItem &item : items) {
        material += std::to_string(kindNumbers[static_cast<int>(item.kind())]);
        material += '|';
        if (const auto *tool = item.as<DisplayItem::Tool>()) {
            field(tool->name);
            field(tool->title);
            material += tool->isError ? '1' : '0';
            material += tool->running ? '1' : '0';
            if (tool->name == "Bash" && tool->result) field(firstShownLine(tool->result, scratch));
        } else if (const auto *edit = item.as<DisplayItem::Edit>()) {
            field(edit->verb);
        }
        material += ';';
    }
    return material;
}

size_t toolGroupHash(const std::string &material) { return std::hash<std::string>()(material); }

namespace {

// A group's title as counted so far, member by member: each kind of action
// with its count in the order first seen, and the commits.
struct GroupTally {
    struct Tally {
        ToolPhrase phrase;
        int64_t count = 0;
        size_t firstSeen = 0;
    };
    std::vector<Tally> tallies;
    std::map<std::string, size_t> indexByKey;
    int64_t commits = 0;
    std::string firstCommitPhrase;

    void add(const DisplayItem &item)
    {
        ++phrasedGroupMembers();
        if (isCommit(item) && commits++ == 0) firstCommitPhrase = commitPhrase(item);
        ToolPhrase phrase = toolPhrase(item);
        std::string key = phrase.verb + " " + phrase.unit;
        auto [found, added] = indexByKey.emplace(std::move(key), tallies.size());
        if (added) tallies.push_back({std::move(phrase), 0, tallies.size()});
        ++tallies[found->second].count;
    }

    std::string sentence() const
    {
        std::vector<const Tally *> order;
        order.reserve(tallies.size());
        for (const Tally &tally : tallies) order.push_back(&tally);
        std::stable_sort(order.begin(), order.end(), [](const Tally *a, const Tally *b) {
            const int rankA = verbRank(a->phrase.verb), rankB = verbRank(b->phrase.verb);
            return rankA != rankB ? rankA < rankB : a->firstSeen < b->firstSeen;
        });
        std::vector<std::pair<ToolPhrase, int64_t>> pairs;
        for (const Tally *tally : order) pairs.emplace_back(tally->phrase, tally->count);
        std::vector<std::string> parts = joinedToolPhrases(pairs);
        if (commits == 1) parts.push_back(firstCommitPhrase);
        else if (commits > 1) parts.push_back("committed " + std::to_string(commits) + " times");
        std::string text;
        for (size_t i = 0; i < parts.size(); ++i) text += (i ? ", " : "") + parts[i];
        return withCapitalFirst(text);
    }
};

// The last groups counted, with what they were made from: a group that
// grew from one of them (its material starts with that one's, which then
// holds the same first members, as each member's part of the material says
// where it ends) counts only the members that joined it. Main thread.
struct CountedGroup {
    std::string material;
    size_t memberCount = 0;
    GroupTally tally;
};
constexpr size_t countedGroupLimit = 4;

std::deque<CountedGroup> &countedGroups()
{
    static std::deque<CountedGroup> groups;
    return groups;
}

} // namespace

size_t &phrasedGroupMembers()
{
    static size_t count = 0;
    return count;
}

std::string composeGroupSummary(const std::vector<DisplayItem> &items)
{
    GroupTally tally;
    for (const DisplayItem &item : items) tally.add(item);
    return tally.sentence();
}

std::string groupSummaryPhrase(const std::vector<DisplayItem> &items)
{
    std::string material = toolGroupMaterial(items);
    const size_t key = toolGroupHash(material);
    auto &memo = MessageRow::groupTitleMemo();
    if (auto found = memo.find(key);
        found != memo.end() && found->second.memberCount == items.size() && found->second.material == material)
        return found->second.phrase;
    // Counted on from the longest group counted before that this one grew from.
    auto &counted = countedGroups();
    const CountedGroup *from = nullptr;
    for (const CountedGroup &group : counted)
        if (group.memberCount <= items.size() && (!from || group.memberCount > from->memberCount) && material.starts_with(group.material))
            from = &group;
    CountedGroup next;
    if (from) next.tally = from->tally;
    for (size_t index = from ? from->memberCount : 0; index < items.size(); ++index) next.tally.add(items[index]);
    std::string phrase = next.tally.sentence();
    next.memberCount = items.size();
    next.material = material;
    if (counted.size() >= countedGroupLimit) counted.pop_front();
    counted.push_back(std::move(next));
    // Emptied whole rather than passing 511 entries: the 512th title starts afresh.
    if (memo.size() + 1 >= MessageRow::groupTitleMemoLimit) memo.clear();
    memo[key] = {items.size(), std::move(material), phrase};
    return phrase;
}

} // namespace tamb
