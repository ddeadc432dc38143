#pragma once

#include "assistant/ui/markdown/MarkdownBlocks.h"

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace tamb {

// A piece of a reply that may still be growing: prose (the lines between
// fences, unchanged), or one fenced code block that knows whether its
// closing fence has come.
struct StreamSegment {
    struct Prose {
        std::string text;
        friend bool operator==(const Prose &, const Prose &) = default;
    };
    struct Code {
        std::optional<std::string> language;
        std::string text; // the lines after the fence, its indentation removed
        bool closed = false;
        std::vector<ListItemColumn> columns; // the list item owning the fence
        friend bool operator==(const Code &, const Code &) = default;
    };
    std::variant<Prose, Code> value;

    const Prose *prose() const { return std::get_if<Prose>(&value); }
    const Code *code() const { return std::get_if<Code>(&value); }
    friend bool operator==(const StreamSegment &, const StreamSegment &) = default;
};

void PrintTo(const StreamSegment &segment, std::ostream *out);

// A unit of prose drawing: chunks drawn together as one text, or one code
// block (never a list item block) with the columns of the item it sat in.
struct ProseGroup {
    struct Run {
        std::vector<MarkdownChunk> chunks;
    };
    struct Block {
        MarkdownChunk chunk;
        std::vector<ListItemColumn> columns;
    };
    std::variant<Run, Block> value;

    const Run *run() const { return std::get_if<Run>(&value); }
    const Block *block() const { return std::get_if<Block>(&value); }
};

std::string describe(const ProseGroup &group);

} // namespace tamb

namespace tamb::AssistantMarkdown {

// Cuts the text of a reply into prose and fenced code. A fence that has not
// closed takes the rest of the text, so while the reply grows only the last
// segment changes, and it turns closed when the closing fence comes. An
// indented fence counts only when the block parser would read it as code;
// then its list columns come along. Pure; any thread.
std::vector<StreamSegment> streamSegments(std::string_view text);

// The list columns of the indented opening fence at `index`; nothing when
// the block parser would not read that fence as code.
std::optional<std::vector<ListItemColumn>> fenceColumns(LineSpan lines, std::size_t index, int fenceCount);
// Blank, indented, or a list item.
bool isListContextLine(std::string_view line);
// The chunks of a text cut at line feeds, through a process-wide cache of
// at most 16 texts (emptied whole when full). Thread-safe.
std::vector<MarkdownChunk> cachedChunks(const std::string &text);

std::vector<ProseGroup> proseGroups(const std::vector<MarkdownChunk> &chunks);

// Paragraphs and quotes (also inside list items) with their soft breaks
// joined by spaces, and their hard breaks (two trailing spaces, a trailing
// backslash) as line feeds.
std::vector<MarkdownChunk> joiningSoftBreaks(const std::vector<MarkdownChunk> &chunks);
std::string joinSoftBreaks(std::string_view text);

} // namespace tamb::AssistantMarkdown
