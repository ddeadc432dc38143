// An agent's reply as the transcript cuts it while it streams: the stream
// of appended pieces always equals the parse of its whole text (segments,
// and the chunks of every prose segment), and what it called settled never
// changes afterwards.

#include "FuzzSupport.h"

#include <utility>

#include "assistant/ui/markdown/MarkdownBlocks.h"
#include "assistant/ui/markdown/MarkdownStream.h"
#include "assistant/ui/markdown/StreamSegments.h"

using namespace tamb;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view input = fuzzing::text(data, size);
    MarkdownStream stream;
    std::vector<StreamSegment> settledSegments;
    std::vector<std::pair<size_t, std::string>> settledChunks; // segment, described settled chunks
    for (const std::string_view piece : fuzzing::pieces(input, 32)) {
        stream.append(piece);
        const size_t settled = stream.settledSegmentCount();
        TAMB_FUZZ_CHECK(settled <= stream.segments().size());
        TAMB_FUZZ_CHECK(settled >= settledSegments.size());
        settledSegments.assign(stream.segments().begin(), stream.segments().begin() + std::ptrdiff_t(settled));
        const size_t last = stream.segments().size();
        if (last && stream.segments().back().prose()) {
            const std::vector<MarkdownChunk> &chunks = stream.chunks(last - 1);
            const size_t count = std::min(stream.settledChunkCount(last - 1), chunks.size());
            // (With none settled nothing is promised: the segment may yet
            // turn out to be something else than prose.)
            if (count > 0) settledChunks.emplace_back(last - 1, describe(std::vector<MarkdownChunk>(chunks.begin(), chunks.begin() + std::ptrdiff_t(count))));
        }
    }

    const std::vector<StreamSegment> expected = AssistantMarkdown::streamSegments(stream.text());
    TAMB_FUZZ_CHECK(stream.text() == input);
    TAMB_FUZZ_CHECK(stream.segments() == expected);
    for (size_t index = 0; index < expected.size(); ++index) {
        const StreamSegment::Prose *prose = expected[index].prose();
        if (!prose) continue;
        const auto lines = AssistantMarkdown::lines(prose->text);
        TAMB_FUZZ_CHECK(describe(stream.chunks(index)) == describe(AssistantMarkdown::chunks(lines)));
        (void)AssistantMarkdown::proseGroups(stream.chunks(index));
        (void)AssistantMarkdown::joiningSoftBreaks(stream.chunks(index));
    }
    for (size_t index = 0; index < settledSegments.size(); ++index) TAMB_FUZZ_CHECK(expected[index] == settledSegments[index]);
    for (const auto &[segment, described] : settledChunks) {
        TAMB_FUZZ_CHECK(segment < expected.size() && expected[segment].prose());
        TAMB_FUZZ_CHECK(describe(stream.chunks(segment)).starts_with(described));
    }
    return 0;
}
