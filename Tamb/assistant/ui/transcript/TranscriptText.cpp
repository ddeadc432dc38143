#include "assistant/ui/transcript/TranscriptText.h"
#include "foundation/DecimalText.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <span>

#include "assistant/model/ChatMessage.h"
#include "foundation/ShortTime.h"
#include "assistant/ui/transcript/ToolPhrases.h"
#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"

#include <QChar>
#include <QString>
#include <QTextBoundaryFinder>

#include <cstdio>

namespace tamb {

namespace {

constexpr int64_t outputCharacterLimit = 16000;
constexpr size_t outputLineLimit = 200;

// The number of characters, counted no further than just past `cap`. Only
// as much of the text is read as the count needs: a result of megabytes is
// not decoded whole to find that it is longer than what is drawn.
int64_t characterCount(std::string_view text, int64_t cap)
{
    // Plain ASCII (no carriage return, which pairs with a line feed) is a
    // character a byte.
    const std::string_view head = text.substr(0, size_t(cap) + 2);
    bool ascii = true;
    for (unsigned char byte : head) ascii = ascii && byte < 0x80 && byte != '\r';
    if (ascii) return text.size() <= size_t(cap) ? int64_t(text.size()) : cap + 1;
    // A prefix of growing size, cut at a character's start: the boundaries
    // before its end are the whole text's, the one at its end may not be.
    for (size_t prefix = size_t(cap) * 4 + 64;; prefix *= 2) {
        const bool whole = prefix >= text.size();
        const std::string_view part = whole ? text : utf8PrefixWithin(text, prefix);
        toolOutputBytesDecoded().fetch_add(part.size(), std::memory_order_relaxed);
        const QString string = QString::fromUtf8(part.data(), qsizetype(part.size()));
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
        int64_t count = 0;
        for (qsizetype at = 0; count <= cap && (at = finder.toNextBoundary()) != -1;) {
            if (!whole && at == string.size()) break;
            ++count;
        }
        if (whole || count > cap) return count;
    }
}

bool isNumericOrSpace(std::string_view text)
{
    // Line numbers are ASCII: only another text is read as Unicode.
    bool ascii = true;
    for (unsigned char byte : text) {
        if (byte >= 0x80) {
            ascii = false;
            break;
        }
        if (byte != ' ' && (byte < '0' || byte > '9')) return false;
    }
    if (ascii) return true;
    const QString string = QString::fromUtf8(text.data(), qsizetype(text.size()));
    for (char32_t point : string.toUcs4())
        if (point != ' ' && !QChar::isNumber(point)) return false;
    return true;
}

std::string_view trimmedEdges(std::string_view text) { return trimmed(text, WhiteSpace::Unicode); }

} // namespace

namespace {

std::string joinedPieces(std::span<const std::string_view> pieces)
{
    size_t size = 0;
    for (std::string_view piece : pieces) size += piece.size();
    std::string joined;
    joined.reserve(size);
    for (std::string_view piece : pieces) joined += piece;
    return joined;
}

} // namespace

std::string truncatedToolOutput(std::span<const std::string_view> pieces)
{
    // Where two pieces meet, one has a line feed at the seam (a command, a
    // blank line, its output): no line then runs across pieces, and only a
    // carriage return before the seam's line feed makes one character of
    // two. Pieces that meet otherwise are joined and cut as one text.
    for (size_t at = 1; at < pieces.size(); ++at)
        if (!pieces[at - 1].ends_with('\n') && !pieces[at].starts_with('\n')) return truncatedToolOutput(joinedPieces(pieces));

    // The edges trimmed as one text's: line breaks before, white space after.
    std::vector<std::string_view> parts(pieces.begin(), pieces.end());
    size_t first = 0;
    for (; first < parts.size(); ++first) {
        size_t start = 0;
        while (auto length = lineTerminatorLength(parts[first], start, parts[first].size())) start += *length;
        parts[first].remove_prefix(start);
        if (!parts[first].empty()) break;
    }
    size_t last = parts.size();
    for (; last > first; --last) {
        parts[last - 1] = trimmedEnd(parts[last - 1], WhiteSpace::Unicode);
        if (!parts[last - 1].empty()) break;
    }
    const std::span<const std::string_view> output = std::span(parts).subspan(first, last - first);

    // Each piece counted a little past the limit, so that their sum less the
    // seams' carriage-return line feeds still tells whether the whole fits.
    int64_t characters = 0;
    bool feeds = false;
    for (size_t at = 0; at < output.size(); ++at) {
        characters += characterCount(output[at], outputCharacterLimit + 2);
        if (at && output[at - 1].ends_with('\r') && output[at].starts_with('\n')) --characters;
        feeds = feeds || output[at].find('\n') != std::string_view::npos;
    }
    const bool fits = characters <= outputCharacterLimit;
    if (fits && !feeds) return joinedPieces(output);
    // A line left at a piece's end goes on in the next piece, which starts
    // it with nothing or ends it at once. Only the lines that may be drawn
    // are cut out; the rest are counted, for the footer.
    std::vector<std::string_view> lines;
    size_t lineCount = 0;
    for (std::string_view part : output) {
        const size_t partLines = size_t(std::count(part.begin(), part.end(), '\n')) + 1;
        lineCount += lineCount ? partLines - 1 : partLines;
        if (lines.size() > outputLineLimit) continue;
        size_t start = 0;
        for (size_t taken = 0; lines.size() <= outputLineLimit + 1; ++taken) {
            const size_t feed = part.find('\n', start);
            const std::string_view line = part.substr(start, feed == std::string_view::npos ? std::string_view::npos : feed - start);
            if (taken == 0 && !lines.empty()) {
                if (lines.back().empty()) lines.back() = line;
            } else {
                lines.push_back(line);
            }
            if (feed == std::string_view::npos) break;
            start = feed + 1;
        }
    }
    if (lines.empty()) lines.emplace_back();
    if (fits && lineCount <= outputLineLimit) return joinedPieces(output);
    size_t kept = 0;
    int64_t total = 0;
    while (kept < lines.size() && kept < outputLineLimit) {
        const int64_t cost = characterCount(lines[kept], outputCharacterLimit) + 1;
        if (total + cost > outputCharacterLimit) break;
        total += cost;
        ++kept;
    }
    const size_t hidden = std::max(lineCount, lines.size()) - kept;
    std::string shown;
    for (size_t i = 0; i < kept; ++i) {
        if (i) shown += '\n';
        shown += lines[i];
    }
    return shown + "\n\xE2\x80\xA6 " + std::to_string(hidden) + " more line" + (hidden == 1 ? "" : "s") + " \xE2\x80\x94 Copy for the full output";
}

std::string truncatedToolOutput(std::string_view text) { return truncatedToolOutput(std::span(&text, 1)); }

std::atomic<size_t> &toolOutputBytesDecoded()
{
    static std::atomic<size_t> decoded{0};
    return decoded;
}

std::string messagePlainText(const ChatMessage &message)
{
    std::string text;
    bool first = true;
    for (const ContentBlock &block : message.content()) {
        const auto *part = block.as<ContentBlock::Text>();
        if (!part) continue;
        if (!first) text += '\n';
        text += part->text;
        first = false;
    }
    return text;
}

namespace {

// The lines of a read, each with its number (empty for none), walked in
// place: no list of the lines is made first.
template <typename Visit>
void walkReadLines(std::string_view output, Visit &&visit)
{
    size_t start = 0;
    for (;;) {
        const size_t feed = output.find('\n', start);
        // A last line left empty by the output's closing line feed is no line.
        if (feed == std::string_view::npos && start == output.size()) return;
        const std::string_view line = output.substr(start, feed == std::string_view::npos ? std::string_view::npos : feed - start);
        const size_t tab = line.find('\t');
        // The usual number, ASCII digits among spaces, is read here; any
        // other byte before the tab takes the general test.
        std::optional<std::string_view> number;
        if (tab != std::string_view::npos && tab > 0) {
            const std::string_view prefix = line.substr(0, tab);
            size_t first = std::string_view::npos, last = 0;
            bool plain = true;
            for (size_t at = 0; at < prefix.size() && plain; ++at) {
                const char byte = prefix[at];
                if (byte >= '0' && byte <= '9') {
                    if (first == std::string_view::npos) first = at;
                    last = at + 1;
                } else if (byte != ' ') {
                    plain = false;
                }
            }
            if (plain) number = first == std::string_view::npos ? std::string_view() : prefix.substr(first, last - first);
            else if (isNumericOrSpace(prefix)) number = trimmed(prefix, WhiteSpace::SpacesAndTabs);
        }
        if (number) visit(*number, line.substr(tab + 1));
        else visit(std::string_view(), line);
        if (feed == std::string_view::npos) return;
        start = feed + 1;
    }
}

} // namespace

void forEachReadLine(std::string_view output, const std::function<void(std::string_view number, std::string_view line)> &visit)
{
    walkReadLines(output, visit);
}

ReadRows readRows(std::string_view output)
{
    // One pass into the joined text: a read of a megabyte has tens of
    // thousands of lines, and a string of its own for each would cost more
    // than the rest of building its row.
    ReadRows rows;
    rows.text.reserve(output.size());
    walkReadLines(output, [&](std::string_view number, std::string_view line) {
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!rows.numbers.empty()) rows.text += '\n';
        rows.numbers.emplace_back(number);
        rows.text += line;
    });
    return rows;
}

std::pair<std::vector<std::string>, std::vector<std::string>> stripReadLineNumbers(std::string_view output)
{
    std::vector<std::string> numbers, lines;
    forEachReadLine(output, [&](std::string_view number, std::string_view line) {
        numbers.emplace_back(number);
        lines.emplace_back(line);
    });
    return {std::move(numbers), std::move(lines)};
}

std::string messageSummaryText(const ChatMessage &message)
{
    if (message.summary()) return *message.summary();
    const std::string whole = message.text();
    if (const std::string_view text = trimmedEdges(whole); !text.empty()) return std::string(text);
    if (message.failure()) return message.failure()->text;
    return {};
}

std::vector<std::string> messageImageBlocks(const ChatMessage &message)
{
    std::vector<std::string> images;
    for (const ContentBlock &block : message.content())
        if (const auto *image = block.as<ContentBlock::Image>()) images.push_back(image->data);
    return images;
}

std::vector<std::string> paragraphs(std::string_view text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t gap = text.find("\n\n", start);
        std::string_view part = text.substr(start, gap == std::string_view::npos ? std::string_view::npos : gap - start);
        while (!part.empty() && lineTerminatorLength(part, 0, part.size())) part.remove_prefix(*lineTerminatorLength(part, 0, part.size()));
        while (!part.empty()) {
            // Line breaks at the end: one byte (LF…CR), or NEL, LS, PS.
            size_t length = 0;
            for (size_t candidate : {size_t(1), size_t(2), size_t(3)})
                if (part.size() >= candidate && lineTerminatorLength(part, part.size() - candidate, part.size()) == candidate) length = candidate;
            if (!length) break;
            part.remove_suffix(length);
        }
        if (!part.empty()) parts.emplace_back(part);
        if (gap == std::string_view::npos) break;
        start = gap + 2;
    }
    if (parts.empty()) parts.emplace_back(text);
    return parts;
}

std::string wakeupText(const WakeupNotice &notice)
{
    return std::string(notice.cronJobID ? "Scheduled task ran at " : "Woke up at ") + shortTimeText(notice.scheduledFor.unixTime());
}

namespace {

std::string tokenCount(long long count)
{
    if (count < 1000) return std::to_string(count);
    return fixedDecimal(double(count) / 1000, 1) + "k";
}

} // namespace

std::string compactionLabel(const CompactSummary &summary)
{
    if (summary.error) {
        std::string text = *summary.error;
        if (text.ends_with('.')) text.pop_back();
        return text;
    }
    const std::string title = summary.trigger == std::optional<std::string>("auto") ? "Auto-compacted conversation" : "Compacted conversation";
    if (summary.preTokens < 1) return title;
    return title + " \xC2\xB7 " + tokenCount(summary.preTokens) + " \xE2\x86\x92 " + tokenCount(summary.postTokens);
}

std::string modelSwitchLabel(const ModelChangeNotice &notice)
{
    std::string text = "Switched model from " + notice.from + " to " + notice.to;
    if (notice.reason && !notice.reason->empty()) text += " \xE2\x80\x94 " + *notice.reason;
    return text;
}

std::string droppedOutputLabel(const DroppedOutputNotice &notice)
{
    if (notice.refused && notice.reason == DroppedOutputNotice::Reason::OverCap)
        return "The agent's " + *notice.refused + " was refused \xE2\x80\x94 it was longer than 8 MiB";
    switch (notice.reason) {
    case DroppedOutputNotice::Reason::OverCap: return "A message from the agent was dropped \xE2\x80\x94 it was longer than 8 MiB";
    case DroppedOutputNotice::Reason::Undecodable: return "A message from the agent was dropped \xE2\x80\x94 it was not valid JSON";
    case DroppedOutputNotice::Reason::UnknownShape: return "A message from the agent was dropped \xE2\x80\x94 it was of a kind this version does not read";
    }
    return "A message from the agent was dropped";
}

std::string seamDividerLabel(const TranscriptSeam &seam)
{
    if (const auto *compact = std::get_if<CompactSummary>(&seam.value)) return compactionLabel(*compact);
    if (const auto *change = std::get_if<ModelChangeNotice>(&seam.value)) return modelSwitchLabel(*change);
    if (seam.kind() == TranscriptSeam::Kind::SessionReset) return "Earlier session unavailable \xE2\x80\x94 continued in a new one";
    if (const auto *dropped = std::get_if<DroppedOutputNotice>(&seam.value)) return droppedOutputLabel(*dropped);
    return "Reply cut short \xE2\x80\x94 the rest never reached this chat";
}

std::string messageCopyText(const ChatMessage &message)
{
    if (message.peerMessage()) return message.peerMessage()->text;
    if (message.wakeup()) {
        std::string text = wakeupText(*message.wakeup());
        if (message.wakeup()->reason) text += ": " + *message.wakeup()->reason;
        return text;
    }
    std::vector<std::string> parts;
    for (const ContentBlock &block : message.content()) {
        if (const auto *text = block.as<ContentBlock::Text>()) {
            if (const std::string_view part = trimmedEdges(text->text); !part.empty()) parts.emplace_back(part);
        } else if (const auto *result = block.as<ContentBlock::ToolResult>()) {
            const std::string cleaned = toolErrorText(result->content);
            if (const std::string_view part = trimmedEdges(cleaned); !part.empty()) parts.push_back("```\n" + std::string(part) + "\n```");
        }
    }
    if (message.failure()) parts.push_back(message.failure()->text);
    std::string copy;
    for (size_t i = 0; i < parts.size(); ++i) copy += (i ? "\n\n" : "") + parts[i];
    return copy;
}

} // namespace tamb
