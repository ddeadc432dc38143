/*
 * Cuts reply text into prose and fenced code, and prepares parsed chunks for drawing.
 * streamSegments tests each line outside a fence with fenceCandidateAt; an indented fence goes on
 * to fenceColumnsAt, which parses the list context above it through cachedChunks, so the block
 * parser itself decides whether it is code. proseGroups and joiningSoftBreaks work on chunks that
 * are already parsed. The cache inside cachedChunks is the one state that outlives a call here.
 */
#include "assistant/ui/markdown/StreamSegments.h"

#include "assistant/ui/markdown/MarkdownText.h"
#include "assistant/ui/markdown/StreamSegmentsDetail.h"
#include "foundation/SharedCache.h"

#include <mutex>
#include <sstream>
#include <unordered_map>

namespace tamb {

// Has the signature GoogleTest looks up by argument type to print a value. A code segment without
// a language shows "-" in its place.
void PrintTo(const StreamSegment &segment, std::ostream *out)
{
    if (const auto *prose = segment.prose()) {
        *out << "prose \"" << prose->text << '"';
        return;
    }
    // The variant has two alternatives, so once prose is ruled out this pointer is not null.
    const auto *code = segment.code();
    *out << "code " << (code->language ? *code->language : std::string("-")) << (code->closed ? " closed" : " open");
    for (const ListItemColumn &column : code->columns) *out << " (" << column.level << ' ' << column.marker << ')';
    *out << " \"" << code->text << '"';
}

std::string describe(const ProseGroup &group)
{
    std::ostringstream out;
    if (const auto *run = group.run()) {
        out << "run";
        for (const MarkdownChunk &chunk : run->chunks) out << " {" << describe(chunk) << '}';
    } else {
        const auto *block = group.block();
        out << "block {" << describe(block->chunk) << '}';
        for (const ListItemColumn &column : block->columns) out << " (" << column.level << ' ' << column.marker << ')';
    }
    return out.str();
}

} // namespace tamb

namespace tamb::AssistantMarkdown {

using namespace detail;

bool isListContextLine(std::string_view line)
{
    // Empty lines have to leave here, because the next test reads line[0].
    if (isBlankLine(line)) return true;
    if (line[0] == ' ' || line[0] == '\t') return true;
    return listItem(line).has_value();
}

std::optional<std::vector<ListItemColumn>> fenceColumns(LineSpan lines, std::size_t index, int fenceCount)
{
    return fenceColumnsAt([&](std::size_t k) { return lines[k]; }, index, fenceCount);
}

std::optional<FenceCandidate> detail::fenceCandidateAt(const std::function<std::string_view(std::size_t)> &lineAt,
                                                       std::size_t index)
{
    const std::string_view line = lineAt(index);
    const FenceRun run = fenceRun(line);
    if (run.count < 3) return std::nullopt;
    const std::string_view rest = trimHorizontal(line.substr(std::size_t(run.lead + run.count)));
    // A backtick after the opening run, as in ```x```, makes the line inline code rather than a
    // fence.
    if (containsByte(rest, '`')) return std::nullopt;
    FenceCandidate candidate;
    candidate.count = run.count;
    if (!rest.empty()) candidate.language = std::string(rest);
    // A fence at the margin needs no context: it keeps empty columns and strips nothing. An
    // indented one may be list content or plain text, so the parser is asked, and a refusal leaves
    // the line as prose.
    const int width = indentWidth(line);
    if (width >= 1) {
        auto columns = fenceColumnsAt(lineAt, index, run.count);
        if (!columns) return std::nullopt;
        candidate.columns = std::move(*columns);
        candidate.strip = width;
    }
    return candidate;
}

std::optional<std::vector<ListItemColumn>> detail::fenceColumnsAt(const std::function<std::string_view(std::size_t)> &lineAt,
                                                                  std::size_t index, int fenceCount)
{
    // Walks up to the first line of the unbroken list context; an unindented line that is no list
    // item stops the walk and stays out. Exactly 400 context lines still pass, and a 401st gives
    // up.
    std::size_t first = index;
    while (first > 0 && isListContextLine(lineAt(first - 1))) {
        // Past this many lines of context the fence is left to the prose:
        // a hostile text of endless indented lines must not cost a parse of
        // all of them for every fence line.
        if (index - first >= kFenceContextLineLimit) return std::nullopt;
        --first;
    }
    std::string text;
    for (std::size_t k = first; k <= index; ++k) {
        text += lineAt(k);
        text += '\n';
    }
    // Closes the fence at once, with the same leading white space and run length: "- a" above "
    // ```cpp" is parsed as these two lines and then "  ```". Nothing below the fence enters the
    // text, so the cache key stays the same while the code block grows.
    const std::string_view fence = lineAt(index);
    text += fence.substr(0, fence.size() - dropLeadingSpacesAndTabs(fence).size());
    text.append(std::size_t(fenceCount), '`');
    const std::vector<MarkdownChunk> parsed = cachedChunks(text);
    // The fence ends the parsed text, so the last chunk tells how it was read.
    if (parsed.empty() || !parsed.back().innermost().is<MarkdownChunk::Code>()) return std::nullopt;
    return parsed.back().columns();
}

std::vector<StreamSegment> streamSegments(std::string_view text)
{
    // These are views into the caller's text, which must outlive the loop; the segments get joined
    // strings of their own.
    const std::vector<std::string_view> all = lines(text);
    const auto lineAt = [&](std::size_t k) { return all[k]; };
    std::vector<StreamSegment> out;
    std::vector<std::string_view> pending;
    const auto flush = [&] {
        if (pending.empty()) return;
        out.push_back({StreamSegment::Prose{joined(pending, "\n")}});
        pending.clear();
    };
    std::size_t i = 0;
    while (i < all.size()) {
        const auto fence = fenceCandidateAt(lineAt, i);
        if (!fence) {
            pending.push_back(all[i]);
            ++i;
            continue;
        }
        // Prose gathered so far goes out first, which keeps the segments in text order.
        flush();
        std::size_t j = i + 1;
        while (j < all.size() && !isClosingFence(all[j], fence->count)) ++j;
        // Running off the end means no closing fence was found, and the body is everything after
        // the opening line. In "a", "```", "x", "```", "b" the fence is at 1 and j stops at 3, so
        // the body is "x" and the scan resumes at 4.
        const bool closed = j < all.size();
        std::vector<std::string_view> body;
        for (std::size_t k = i + 1; k < j; ++k) body.push_back(stripIndent(all[k], fence->strip));
        out.push_back({StreamSegment::Code{fence->language, joined(body, "\n"), closed, fence->columns}});
        if (!closed) break;
        i = j + 1;
    }
    flush();
    return out;
}

std::vector<MarkdownChunk> cachedChunks(const std::string &text)
{
    static SharedCache<std::vector<MarkdownChunk>> cache(kFenceContextCacheLimit);
    if (std::optional<std::vector<MarkdownChunk>> hit = cache.find(text)) return std::move(*hit);
    std::vector<std::string_view> split;
    std::size_t start = 0;
    for (std::size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1)) {
        split.push_back(std::string_view(text).substr(start, i - start));
        start = i + 1;
    }
    // The piece after the last line feed is added even when empty: "a\n" gives "a" and "", and an
    // empty text gives one empty line.
    split.push_back(std::string_view(text).substr(start));
    std::vector<MarkdownChunk> parsed = chunks(split);
    cache.store(text, parsed);
    return parsed;
}

std::vector<ProseGroup> proseGroups(const std::vector<MarkdownChunk> &chunks)
{
    std::vector<ProseGroup> out;
    std::vector<MarkdownChunk> run;
    const auto close = [&] {
        // Two code blocks in a row, or one at either end, would otherwise leave empty runs between
        // the groups.
        if (run.empty()) return;
        out.push_back({ProseGroup::Run{std::move(run)}});
        // A moved-from vector has no promised content, so it is cleared before it is filled again.
        run.clear();
    };
    for (const MarkdownChunk &chunk : chunks) {
        const MarkdownChunk &inner = chunk.innermost();
        if (inner.is<MarkdownChunk::Code>()) {
            close();
            // Stores the unwrapped code, while the columns are read from the outer chunk, which
            // still knows its list items.
            out.push_back({ProseGroup::Block{inner, chunk.columns()}});
        } else if (inner.is<MarkdownChunk::Table>() || chunk.containsImage()) {
            close();
            // A table or a chunk with an image is a run of its own, never merged with its
            // neighbours, and keeps its list item wrapper.
            out.push_back({ProseGroup::Run{{chunk}}});
        } else {
            run.push_back(chunk);
        }
    }
    close();
    return out;
}

std::string joinSoftBreaks(std::string_view text)
{
    if (!containsByte(text, '\n')) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    bool first = true;
    while (true) {
        const std::size_t end = text.find('\n', start);
        const std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (first) {
            out.append(line);
            first = false;
        } else {
            // The break is judged by how the output so far ends: "a  \nb" becomes "a\nb", "a\\nb"
            // loses its backslash the same way, and "a\nb" becomes "a b". While the output is
            // empty, no space is added.
            if (out.size() >= 2 && out.compare(out.size() - 2, 2, "  ") == 0) {
                while (!out.empty() && out.back() == ' ') out.pop_back();
                out.push_back('\n');
            } else if (!out.empty() && out.back() == '\\') {
                out.back() = '\n';
            } else if (!out.empty()) {
                out.push_back(' ');
            }
            out.append(dropLeadingWhiteSpace(line));
        }
        // The last line is left as it ends, so trailing spaces or a backslash there make no break.
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

namespace {

MarkdownChunk joiningSoftBreaks(const MarkdownChunk &chunk)
{
    if (const auto *paragraph = chunk.as<MarkdownChunk::Paragraph>())
        return MarkdownChunk::Paragraph{joinSoftBreaks(paragraph->text)};
    if (const auto *quote = chunk.as<MarkdownChunk::Quote>()) return MarkdownChunk::Quote{joinSoftBreaks(quote->text)};
    // Recurses into the payload, so nested list items are reached too, and rebuilds the item
    // around the result with its column unchanged.
    if (const auto *block = chunk.as<MarkdownChunk::ListItemBlock>())
        return MarkdownChunk::listItemBlock(block->column, joiningSoftBreaks(*block->payload));
    return chunk;
}

} // namespace

std::vector<MarkdownChunk> joiningSoftBreaks(const std::vector<MarkdownChunk> &chunks)
{
    std::vector<MarkdownChunk> out;
    out.reserve(chunks.size());
    for (const MarkdownChunk &chunk : chunks) out.push_back(joiningSoftBreaks(chunk));
    return out;
}

} // namespace tamb::AssistantMarkdown
