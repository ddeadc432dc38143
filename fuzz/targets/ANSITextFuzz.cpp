// Terminal output shown read-only (run output, agents' shell results): the
// ANSI parser keeps SGR styles and bare carriage returns and drops every
// other sequence. Output read in pieces, each call's unconsumed tail joined
// to the next, styles every character as the whole output does, and every
// run's text is valid UTF-8.

#include "FuzzSupport.h"

#include <variant>

#include "foundation/ANSITextParser.h"
#include "foundation/Utf8.h"

using namespace tamb;

namespace {

// The output as styled characters: runs of one style merged, a carriage
// return as a run of its own.
using Styled = std::vector<std::pair<std::string, ANSITextParser::TextRun>>;

void add(Styled &out, const std::vector<ANSITextParser::Op> &ops)
{
    for (const ANSITextParser::Op &op : ops) {
        if (std::holds_alternative<ANSITextParser::CarriageReturn>(op)) {
            out.emplace_back("\r", ANSITextParser::TextRun{});
            continue;
        }
        const auto &run = std::get<ANSITextParser::TextRun>(op);
        TAMB_FUZZ_CHECK(isValidUtf8(run.text));
        if (run.text.empty()) continue;
        ANSITextParser::TextRun style = run;
        style.text.clear();
        if (!out.empty() && out.back().first != "\r" && out.back().second == style) out.back().first += run.text;
        else out.emplace_back(run.text, style);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view input = fuzzing::text(data, size);
    ANSIStyles styles;
    for (size_t index = 0; index < styles.palette.size(); ++index)
        styles.palette[index] = RGBColor{double(index) / 16, 0.5, 1 - double(index) / 16, 1};
    styles.defaultForeground = RGBColor{0.9, 0.9, 0.9, 1};

    ANSITextParser whole;
    const ANSITextParser::ParseResult all = whole.parse(input, styles);
    TAMB_FUZZ_CHECK(all.consumed <= input.size());
    Styled expected;
    add(expected, all.ops);

    ANSITextParser stepwise;
    Styled got;
    std::string pending;
    for (const std::string_view piece : fuzzing::pieces(input, 12)) {
        pending += piece;
        const ANSITextParser::ParseResult part = stepwise.parse(pending, styles);
        TAMB_FUZZ_CHECK(part.consumed <= pending.size());
        add(got, part.ops);
        pending.erase(0, part.consumed);
    }
    TAMB_FUZZ_CHECK(pending == input.substr(all.consumed));
    TAMB_FUZZ_CHECK(got == expected);
    TAMB_FUZZ_CHECK(stepwise == whole);

    (void)ANSITextParser::renderedText(input);
    (void)ANSITextParser::plainText(input);
    const ANSITextParser::PlainText prefix = ANSITextParser::plainTextPrefix(input);
    TAMB_FUZZ_CHECK(prefix.consumed <= input.size());
    return 0;
}
