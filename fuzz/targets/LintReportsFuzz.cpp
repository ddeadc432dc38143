// Linters' reports as the editor reads them (eslint, ember-template-lint,
// stylelint, biome, oxlint, rubocop, ruff, shellcheck), and eslint's fixed
// output. The input is a report, then optionally a NUL byte and the text
// that was linted.

#include "FuzzSupport.h"

#include "foundation/Utf8.h"
#include "language/formatting/FormatRunner.h"
#include "language/formatting/FormatTool.h"
#include "language/formatting/FormatterRegistry.h"

using namespace tamb;

// Every report parser gets the same report and linted text, whatever tool the bytes resemble, and
// the messages of the diagnostics it returns must be valid UTF-8 even when the input is not. The
// report then goes to eslint's fixed output, the formatter's outcome and, if it is a JSON array,
// the two single-message parsers. Those results are dropped, so these calls only show up trouble
// such as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view input = fuzzing::text(data, size);
    // Only the first NUL splits, so a later one stays in the linted text.
    const size_t split = input.find('\0');
    const std::string_view report = input.substr(0, split);
    // Without the npos test, npos + 1 would wrap to 0 and the whole input would count as linted
    // text too.
    const std::string_view linted = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
    using Parser = std::optional<std::vector<Diagnostic>> (*)(std::string_view, std::string_view);
    for (const Parser parse : {&FormatterRegistry::parseESLint, &FormatterRegistry::parseTemplateLint,
                               &FormatterRegistry::parseStylelint, &FormatterRegistry::parseBiome,
                               &FormatterRegistry::parseOxlint, &FormatterRegistry::parseRubocop,
                               &FormatterRegistry::parseRuff, &FormatterRegistry::parseShellcheck}) {
        const auto diagnostics = parse(report, linted);
        // Refusing a report is a valid answer.
        if (!diagnostics) continue;
        for (const Diagnostic &diagnostic : *diagnostics) TAMB_FUZZ_CHECK(isValidUtf8(diagnostic.message));
    }
    (void)FormatterRegistry::eslintFixedOutput(report);
    (void)FormatRunner::outcome(std::string(report), std::string(linted), 0, FormatTool::eslint(), std::string(linted));
    if (auto parsed = JSONValue::parseStrict(report); parsed && parsed->isArray()) {
        for (const JSONValue &message : *parsed->asArray()) {
            (void)FormatterRegistry::parseESLintMessage(message);
            (void)FormatterRegistry::parseTemplateLintMessage(message);
        }
    }
    return 0;
}
