#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace wordloom {

// The id of a language the editor knows. Written as text by its raw value,
// the case name exactly ("glimmerJavascript", "plainText"); ids are never
// stored or compared by position.
enum class TreeSitterLanguage {
    agda, bash, c, cpp, cSharp, css, dart, dockerfile, elixir, embeddedTemplate,
    gitignore, glimmer, glimmerJavascript, glimmerTypescript, go, goMod, haskell, ini,
    html, java, javascript, jsdoc, json, jsx, julia, kotlin, lua, make, markdown,
    markdownInline, objc, ocaml, ocamlInterface, perl, php, python, regex, ruby, rust,
    scala, scss, sql, swift, toml, tsx, typescript, verilog, yaml, zig, nginx, plainText,
};

inline constexpr int kTreeSitterLanguageCount = 51;

// Every id, in declaration order.
const TreeSitterLanguage *allTreeSitterLanguages();

std::string_view rawValue(TreeSitterLanguage id);
// The id whose raw value equals `text` exactly (case-sensitive, no trimming).
std::optional<TreeSitterLanguage> treeSitterLanguageFromRawValue(std::string_view text);

} // namespace wordloom

template<>
struct std::hash<wordloom::TreeSitterLanguage> {
    size_t operator()(wordloom::TreeSitterLanguage id) const noexcept
    {
        return std::hash<std::string_view>{}(wordloom::rawValue(id));
    }
};
