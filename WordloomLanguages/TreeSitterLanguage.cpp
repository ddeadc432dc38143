/*
 * Translates language ids to their text names and back through one compile-time table. Id to name
 * indexes the table by the enum's numeric value, while name to id scans the rows, so the two
 * directions agree only while the rows stand in the enum's declaration order. The array of all ids
 * is copied from the same table and follows that order too.
 */
#include "WordloomLanguages/TreeSitterLanguage.h"

#include <array>

namespace wordloom {

namespace {

struct Entry {
    TreeSitterLanguage id;
    std::string_view name;
};

// Row i must hold the enum case whose value is i: cpp has value 3 and sits in row 3. A new
// language needs its enum case, a row at the same position and a raised count. Too many rows fail
// to compile, but too few leave value-initialized rows at the end.
constexpr std::array<Entry, kTreeSitterLanguageCount> kEntries{{
    {TreeSitterLanguage::agda, "agda"},
    {TreeSitterLanguage::bash, "bash"},
    {TreeSitterLanguage::c, "c"},
    {TreeSitterLanguage::cpp, "cpp"},
    {TreeSitterLanguage::cSharp, "cSharp"},
    {TreeSitterLanguage::css, "css"},
    {TreeSitterLanguage::dart, "dart"},
    {TreeSitterLanguage::dockerfile, "dockerfile"},
    {TreeSitterLanguage::elixir, "elixir"},
    {TreeSitterLanguage::embeddedTemplate, "embeddedTemplate"},
    {TreeSitterLanguage::gitignore, "gitignore"},
    {TreeSitterLanguage::glimmer, "glimmer"},
    {TreeSitterLanguage::glimmerJavascript, "glimmerJavascript"},
    {TreeSitterLanguage::glimmerTypescript, "glimmerTypescript"},
    {TreeSitterLanguage::go, "go"},
    {TreeSitterLanguage::goMod, "goMod"},
    {TreeSitterLanguage::haskell, "haskell"},
    {TreeSitterLanguage::ini, "ini"},
    {TreeSitterLanguage::html, "html"},
    {TreeSitterLanguage::java, "java"},
    {TreeSitterLanguage::javascript, "javascript"},
    {TreeSitterLanguage::jsdoc, "jsdoc"},
    {TreeSitterLanguage::json, "json"},
    {TreeSitterLanguage::jsx, "jsx"},
    {TreeSitterLanguage::julia, "julia"},
    {TreeSitterLanguage::kotlin, "kotlin"},
    {TreeSitterLanguage::lua, "lua"},
    {TreeSitterLanguage::make, "make"},
    {TreeSitterLanguage::markdown, "markdown"},
    {TreeSitterLanguage::markdownInline, "markdownInline"},
    {TreeSitterLanguage::objc, "objc"},
    {TreeSitterLanguage::ocaml, "ocaml"},
    {TreeSitterLanguage::ocamlInterface, "ocamlInterface"},
    {TreeSitterLanguage::perl, "perl"},
    {TreeSitterLanguage::php, "php"},
    {TreeSitterLanguage::python, "python"},
    {TreeSitterLanguage::regex, "regex"},
    {TreeSitterLanguage::ruby, "ruby"},
    {TreeSitterLanguage::rust, "rust"},
    {TreeSitterLanguage::scala, "scala"},
    {TreeSitterLanguage::scss, "scss"},
    {TreeSitterLanguage::sql, "sql"},
    {TreeSitterLanguage::swift, "swift"},
    {TreeSitterLanguage::toml, "toml"},
    {TreeSitterLanguage::tsx, "tsx"},
    {TreeSitterLanguage::typescript, "typescript"},
    {TreeSitterLanguage::verilog, "verilog"},
    {TreeSitterLanguage::yaml, "yaml"},
    {TreeSitterLanguage::zig, "zig"},
    {TreeSitterLanguage::nginx, "nginx"},
    {TreeSitterLanguage::plainText, "plainText"},
}};

constexpr std::array<TreeSitterLanguage, kTreeSitterLanguageCount> makeIds()
{
    std::array<TreeSitterLanguage, kTreeSitterLanguageCount> ids{};
    for (size_t i = 0; i < kEntries.size(); ++i) ids[i] = kEntries[i].id;
    return ids;
}

constexpr auto kIds = makeIds();

} // namespace

// The pointer leads to static storage holding kTreeSitterLanguageCount ids, with no terminator;
// callers bound their loops by that count and free nothing.
const TreeSitterLanguage *allTreeSitterLanguages()
{
    return kIds.data();
}

// The index is not range-checked, so `id` must be one of the declared cases.
std::string_view rawValue(TreeSitterLanguage id)
{
    return kEntries[static_cast<size_t>(id)].name;
}

std::optional<TreeSitterLanguage> treeSitterLanguageFromRawValue(std::string_view text)
{
    for (const Entry &entry : kEntries) {
        if (entry.name == text) return entry.id;
    }
    return std::nullopt;
}

} // namespace wordloom
