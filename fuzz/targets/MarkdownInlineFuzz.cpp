// The inline markdown of an agent's reply: code spans, emphasis,
// strikethrough, links, images, autolinks, escapes and entities. Text built
// to make a parser crawl is answered with nothing (shown plain) in time,
// and the runs of valid UTF-8 text are valid UTF-8.

#include "FuzzSupport.h"

#include "assistant/ui/markdown/InlineParser.h"
#include "assistant/ui/markdown/StreamSegments.h"
#include "foundation/Utf8.h"

using namespace tamb;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view input = fuzzing::text(data, size);
    const auto runs = AssistantMarkdown::parseInlineMarkdown(input);
    if (runs && isValidUtf8(input)) {
        for (const AssistantMarkdown::InlineRun &run : *runs) {
            TAMB_FUZZ_CHECK(isValidUtf8(run.text));
            TAMB_FUZZ_CHECK(!run.link || isValidUtf8(*run.link));
        }
    }
    (void)AssistantMarkdown::joinSoftBreaks(input);
    return 0;
}
