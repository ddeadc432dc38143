// .editorconfig files in a project: parsed, their section globs compiled
// and matched against the paths the file's own lines name, and the
// properties of a section applied to a save. A pathological glob fails to
// match rather than stall the save.

#include "FuzzSupport.h"

#include "editor/model/EditorConfig.h"

using namespace tamb;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view input = fuzzing::text(data, size);
    const ParsedEditorConfig parsed = ParsedEditorConfig::parse(input);
    const std::vector<std::string_view> lines = fuzzing::lines(input);
    for (const auto &[glob, pairs] : parsed.sections) {
        for (size_t index = 0; index < std::min<size_t>(lines.size(), 8); ++index)
            (void)glob.matches("/project/" + std::string(lines[index]));
        const EditorConfigProperties properties = EditorConfigProperties::fromPairs(pairs);
        const auto [tabs, width] = properties.indentUnit(false, 4);
        (void)tabs;
        TAMB_FUZZ_CHECK(width >= 1);
        (void)properties.applyOnSave(std::string(input.substr(0, 512)));
    }
    for (size_t index = 0; index < std::min<size_t>(lines.size(), 8); ++index) (void)EditorConfigGlob::compile(lines[index]);
    return 0;
}
