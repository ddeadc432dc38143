#include "assistant/ui/markdown/MarkdownStream.h"

#include "assistant/ui/markdown/MarkdownParsing.h"
#include "assistant/ui/markdown/StreamSegmentsDetail.h"

#include <algorithm>

namespace tamb {

using namespace AssistantMarkdown;

MarkdownStream::MarkdownStream() { reset(); }

void MarkdownStream::reset()
{
    m_text.clear();
    m_lineStarts.assign(1, 0);
    m_segments.clear();
    m_records.clear();
    m_checkpoint = {};
    m_unparsed = 0;
    rescan();
}

void MarkdownStream::append(std::string_view delta)
{
    if (delta.empty()) {
        m_firstChanged = m_segments.size();
        return;
    }
    const std::size_t oldSize = m_text.size();
    m_text.append(delta);
    // A line feed right after a carriage return does not cut a line, as
    // in AssistantMarkdown::lines.
    for (std::size_t p = m_text.find('\n', oldSize); p != std::string::npos; p = m_text.find('\n', p + 1))
        if (!(p > 0 && m_text[p - 1] == '\r')) m_lineStarts.push_back(p + 1);
    rescan();
}

std::string_view MarkdownStream::line(std::size_t index) const
{
    const std::size_t start = m_lineStarts[index];
    const std::size_t end = index + 1 < m_lineStarts.size() ? m_lineStarts[index + 1] - 1 : m_text.size();
    return std::string_view(m_text).substr(start, end - start);
}

const std::vector<MarkdownChunk> &MarkdownStream::chunks(std::size_t segment) const
{
    static const std::vector<MarkdownChunk> none;
    if (segment >= m_segments.size() || !m_segments[segment].prose()) return none;
    parsePending();
    return m_records[segment].prose.chunks;
}

std::size_t MarkdownStream::settledChunkCount(std::size_t segment) const
{
    if (segment >= m_segments.size() || !m_segments[segment].prose()) return 0;
    parsePending();
    return m_records[segment].prose.settledCount;
}

MarkdownStream::FenceProgress MarkdownStream::continueFence(std::size_t index)
{
    const std::size_t last = lineCount() - 1; // the line that may still grow
    Record &record = m_records[index];
    auto &code = std::get<StreamSegment::Code>(m_segments[index].value);
    std::string &text = code.text;
    // Back to the complete lines (each followed by a line feed), dropping
    // what the last line gave.
    if (text.size() > record.completeBytes) text.resize(record.completeBytes);
    if (text.size() < record.completeBytes) text.push_back('\n');
    for (std::size_t j = record.searchedTo; j <= last; ++j) {
        const std::string_view content = line(j);
        if (isClosingFence(content, record.count)) {
            if (!text.empty()) text.pop_back();
            code.closed = true;
            return {j < last, j + 1};
        }
        text += stripIndent(content, record.strip);
        if (j == last) break;
        text += '\n';
        record.completeBytes = text.size();
        record.searchedTo = j + 1;
    }
    code.closed = false;
    return {false, std::nullopt};
}

void MarkdownStream::emitProse(std::size_t firstLine, std::size_t endLine,
                               std::optional<std::pair<Record, std::string>> &reuse)
{
    const std::size_t start = m_lineStarts[firstLine];
    const std::string_view lastLine = line(endLine - 1);
    const std::size_t length = std::size_t(lastLine.data() + lastLine.size() - (m_text.data() + start));
    Record record;
    std::string text;
    if (reuse && reuse->first.firstLine == firstLine) {
        // The text only grew at its end, so what was there is a prefix.
        record = std::move(reuse->first);
        text = std::move(reuse->second);
        if (text.size() > length) text.resize(length);
        text.append(m_text, start + text.size(), length - text.size());
        reuse.reset();
    } else {
        text.assign(m_text, start, length);
    }
    record.firstLine = firstLine;
    record.endLine = endLine;
    m_segments.push_back({StreamSegment::Prose{std::move(text)}});
    m_records.push_back(std::move(record));
}

void MarkdownStream::parseProse(std::size_t index, bool final) const
{
    Record &record = m_records[index];
    ChunkState &state = record.prose;
    if (state.final) return;
    const std::size_t count = record.endLine - record.firstLine;
    const std::size_t completeLines = record.endLine == lineCount() ? count - 1 : count;
    // One line before the resume point comes along: indented code looks
    // back at it.
    const std::size_t from = state.resumeLine > 0 ? state.resumeLine - 1 : 0;
    // A table of thousands of rows keeps the resume point at its start:
    // its lines' views are made once, not at every delta.
    std::vector<std::string_view> &views = state.views;
    if (state.viewsBase != m_text.data() || state.viewsFrom != from || views.size() > count - from) {
        views.clear();
        state.viewsBase = m_text.data();
        state.viewsFrom = from;
    }
    // The last line the last parse read may have grown since.
    if (!views.empty()) views.pop_back();
    views.reserve(count - from);
    for (std::size_t k = record.firstLine + from + views.size(); k < record.endLine; ++k) views.push_back(line(k));
    state.chunks.resize(state.settledCount, MarkdownChunk::Rule{});
    detail::ParseCheckpoint checkpoint{state.resumeLine - from, state.settledCount};
    // The kept table in the lines of this parse; one that starts before
    // them is behind the resume point, settled, and goes.
    detail::TableProgress table;
    if (state.table && state.table->start >= from) {
        table = std::move(*state.table);
        table.start -= from;
        table.rowsEnd -= from;
    }
    state.table.reset();
    detail::parseChunks(views, state.resumeLine - from, state.chunks, final ? nullptr : &checkpoint, completeLines - from,
                        final ? nullptr : &table);
    if (!final && !table.table.header.empty()) {
        table.start += from;
        table.rowsEnd += from;
        state.table = std::move(table);
    }
    if (final) {
        state.final = true;
        state.settledCount = state.chunks.size();
        state.resumeLine = count;
        return;
    }
    state.resumeLine = from + checkpoint.line;
    state.settledCount = checkpoint.chunkCount;
}

void MarkdownStream::rescan()
{
    const std::size_t lines = lineCount();
    const std::size_t last = lines - 1;
    const auto lineAt = [this](std::size_t k) { return line(k); };
    Checkpoint resume = m_checkpoint;
    m_firstChanged = resume.segmentCount;
    m_unparsed = std::min(m_unparsed, m_firstChanged);

    std::size_t i = resume.line;
    std::optional<std::size_t> pending = resume.pendingStart;
    bool frozen = false; // the checkpoint has found its place for this text

    if (resume.insideFence) {
        m_segments.resize(resume.segmentCount + 1, {StreamSegment::Prose{}});
        m_records.resize(resume.segmentCount + 1);
        const FenceProgress progress = continueFence(resume.segmentCount);
        if (!progress.closedForGood) return; // still inside: the checkpoint stays
        i = *progress.next;
        pending.reset();
    }

    // The prose segment that starts at the checkpoint keeps its text and
    // its parse; everything else after the checkpoint is cut again.
    std::optional<std::pair<Record, std::string>> reuse;
    const std::size_t keep = resume.insideFence ? resume.segmentCount + 1 : resume.segmentCount;
    if (!resume.insideFence && keep < m_segments.size() && m_segments[keep].prose())
        reuse.emplace(std::move(m_records[keep]), std::move(std::get<StreamSegment::Prose>(m_segments[keep].value).text));
    m_segments.resize(keep, {StreamSegment::Prose{}});
    m_records.resize(keep);

    while (i < lines) {
        if (!frozen) {
            m_checkpoint = {i, m_segments.size(), pending, false};
            frozen = i == last;
        }
        const auto fence = detail::fenceCandidateAt(lineAt, i);
        if (!fence) {
            if (!pending) pending = i;
            ++i;
            continue;
        }
        if (pending) {
            emitProse(*pending, i, reuse);
            pending.reset();
        }
        const std::size_t index = m_segments.size();
        m_segments.push_back({StreamSegment::Code{fence->language, {}, false, fence->columns}});
        Record record;
        record.firstLine = i;
        record.searchedTo = i + 1;
        record.count = fence->count;
        record.strip = fence->strip;
        m_records.push_back(std::move(record));
        const FenceProgress progress = continueFence(index);
        if (progress.closedForGood) {
            i = *progress.next;
            continue;
        }
        if (!frozen) {
            m_checkpoint = {i, index, std::nullopt, true};
            frozen = true;
        }
        if (!progress.next) break;
        i = *progress.next;
    }
    if (pending) emitProse(*pending, lines, reuse);

}

void MarkdownStream::parsePending() const
{
    for (std::size_t k = m_unparsed; k < m_segments.size(); ++k)
        if (m_segments[k].prose()) parseProse(k, k < m_checkpoint.segmentCount);
    m_unparsed = m_segments.size();
}

} // namespace tamb
