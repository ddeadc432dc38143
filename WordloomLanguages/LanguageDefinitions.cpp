// The registry's table: one definition per language id, and the order of
// the listed languages, which decides between languages sharing a key.

#include "WordloomLanguages/CodeLanguage.h"

#include <array>
#include <initializer_list>

namespace wordloom {

namespace {

using L = TreeSitterLanguage;
using DC = DocumentationComments;

// Turns a static table of language rows into finished CodeLanguage records and hands out
// references to them. A row borrows string literals and initializer lists; build copies these into
// owning strings and sets, adds the resource folder and takes the parent's highlights path from a
// record built earlier. Registry therefore fills its id-indexed array in two passes, then copies
// the listed records into the search list in table order. The first call of CodeLanguage::of or
// knownLanguages starts this work through registry(), and later calls read the same object.
struct Definition {
    L id;
    const char *tsName;
    std::initializer_list<const char *> extensions;
    std::initializer_list<const char *> additionalIdentifiers;
    const char *lineComment;
    const char *rangeOpen;
    const char *rangeClose;
    std::initializer_list<DC> documentation;
    // Must name a language whose own row has no parent, because Registry builds in just two
    // passes. tsx may extend jsx since the jsx row has none.
    std::optional<L> parent;
    // Keeps an absent set apart from an empty one. With false, build leaves the optional unset and
    // ignores the list that follows; with true and {}, it would store an empty set.
    bool hasAdditionalHighlights;
    std::initializer_list<const char *> additionalHighlights;
};

// Copying an initializer_list copies no elements, so the rows that use this list share its one
// backing array. At namespace scope that array lives as long as the table does.
const std::initializer_list<const char *> kStandardFive{"folds", "indents", "injections", "locals", "tags"};

// In "Pos" order; plainText last and not listed.
const std::array<Definition, kTreeSitterLanguageCount> &definitions()
{
    // std::array accepts too few rows without an error and leaves the rest zeroed, so a forgotten
    // row would also displace plainText from the end, where definitionOf takes its fallback. Row
    // order decides between rows that share a key: "h" stands in c, cpp and objc, and c wins
    // because it comes first.
    static const std::array<Definition, kTreeSitterLanguageCount> table{{
        {L::agda, "agda", {"agda"}, {}, "--", "{-", "-}", {}, {}, true, {"folds", "injections"}},
        {L::bash, "bash",
         {"sh", "bash", "zsh", "ksh", "bats", "ebuild", "PKGBUILD", "APKBUILD", ".bashrc", ".bash_profile",
          ".bash_login", ".bash_logout", ".bash_aliases", ".zshrc", ".zshenv", ".zprofile", ".zlogin", ".zlogout",
          ".profile", ".kshrc", ".cshrc", ".login", ".logout", ".xprofile", ".xinitrc", ".aliases", ".functions",
          ".exports"},
         {}, "#", ":'", "'", {}, {}, true, {"folds", "injections", "locals"}},
        {L::c, "c", {"c", "h"}, {}, "//", "/*", "*/", {}, {}, true, kStandardFive},
        // cpp copies its comment strings from c when built (see below).
        {L::cpp, "cpp", {"cc", "cpp", "c++", "hpp", "h"}, {}, "", "", "", {DC::pair("/**", "*/")}, L::c, true, kStandardFive},
        {L::cSharp, "c-sharp", {"cs"}, {}, "//", "/*", "*/", {}, {}, true, {"folds", "injections", "locals", "tags"}},
        {L::css, "css", {"css", "pcss", "postcss"}, {}, "", "/*", "*/", {}, {}, true, {"folds", "indents", "injections"}},
        {L::dart, "dart", {"dart"}, {}, "//", "/*", "*/", {}, {}, true, kStandardFive},
        {L::dockerfile, "dockerfile", {"Dockerfile", "dockerfile", "Containerfile", "containerfile"}, {}, "#", "", "", {}, {}, true, {"injections"}},
        {L::elixir, "elixir", {"ex", "exs"}, {}, "#", "", "", {DC::pair("\"\"\"", "\"\"\"")}, {}, true, kStandardFive},
        {L::embeddedTemplate, "embedded-template", {"erb"}, {}, "", "<%#", "%>", {}, {}, true, {"injections"}},
        {L::gitignore, "gitignore",
         {".gitignore", ".ignore", ".prettierignore", ".dockerignore", ".npmignore", ".eslintignore",
          ".git-blame-ignore-revs", ".gitattributes", ".rgignore", ".fdignore", ".helmignore", ".stylelintignore",
          ".vscodeignore", ".gcloudignore", ".terraformignore", ".hgignore", "CODEOWNERS"},
         {}, "#", "", "", {}, {}, false, {}},
        {L::ini, "ini",
         {"ini", "cfg", "properties", "desktop", ".npmrc", ".editorconfig", ".gitconfig", ".gitmodules", ".pylintrc",
          ".flake8", ".coveragerc", ".pypirc", ".hgrc"},
         {}, "#", "", "", {}, {}, false, {}},
        {L::glimmer, "glimmer", {"hbs", "handlebars"}, {}, "", "{{!", "}}", {}, {}, false, {}},
        {L::glimmerJavascript, "glimmer_javascript", {"gjs"}, {}, "//", "/*", "*/", {DC::pair("/**", "*/")}, {}, false, {}},
        {L::glimmerTypescript, "typescript", {"gts"}, {}, "//", "/*", "*/", {}, L::javascript, true, kStandardFive},
        {L::go, "go", {"go"}, {}, "//", "/*", "*/", {}, {}, true, kStandardFive},
        {L::goMod, "go-mod", {"mod"}, {}, "//", "/*", "*/", {}, {}, false, {}},
        {L::haskell, "haskell", {"hs"}, {}, "--", "{-", "-}", {}, {}, true, {"folds", "injections", "locals"}},
        {L::html, "html", {"html", "htm", "shtml", "xhtml", "xht", "svg", "vue"}, {}, "", "<!--", "-->", {}, {}, true, {"folds", "indents", "injections", "locals"}},
        {L::java, "java", {"java", "jav"}, {}, "//", "/*", "*/", {DC::pair("/**", "*/")}, {}, true, kStandardFive},
        {L::javascript, "javascript", {"js", "cjs", "mjs", "es6"}, {"node", "deno"}, "//", "/*", "*/", {DC::pair("/**", "*/")}, {}, true, kStandardFive},
        {L::jsdoc, "jsdoc", {}, {}, "", "/**", "*/", {}, {}, false, {}},
        {L::json, "json", {"json", "jsonc", "json5", "jsonl", "ndjson", ".babelrc", ".jshintrc", ".swcrc", ".jscsrc", ".eslintrc"},
         {}, "//", "/*", "*/", {}, {}, true, {"folds", "indents", "locals"}},
        {L::jsx, "javascript", {"jsx"}, {}, "//", "/*", "*/", {}, {}, true, {"folds", "highlights-jsx", "indents", "injections", "locals", "tags"}},
        {L::julia, "julia", {"jl"}, {}, "#", "#=", "=#", {}, {}, true, {"folds", "indents", "injections", "locals"}},
        {L::kotlin, "kotlin", {"kt", "kts"}, {}, "//", "/*", "*/", {}, {}, true, {"folds", "injections", "locals"}},
        {L::lua, "lua", {"lua", "rockspec"}, {}, "--", "--[[", "]]--", {}, {}, true, kStandardFive},
        {L::make, "make", {"mk", "mak", "Makefile", "makefile", "GNUmakefile"}, {}, "#", "", "", {}, {}, false, {}},
        {L::markdown, "markdown", {"md", "mkd", "mkdn", "mdwn", "mdown", "markdown", "mdx", "rmd", "qmd"}, {}, "[comment]: #", "", "", {}, {}, true, {"folds", "indents", "injections"}},
        {L::markdownInline, "markdown-inline", {}, {"markdown_inline"}, "", "", "", {}, {}, true, {"injections"}},
        {L::nginx, "nginx", {"nginx"}, {}, "#", "", "", {}, {}, false, {}},
        {L::objc, "objc", {"m", "h"}, {}, "//", "/*", "*/", {}, L::c, true, {"folds", "indents", "injections", "locals"}},
        {L::ocaml, "ocaml", {"ml"}, {}, "", "(*", "*)", {DC::pair("(**", "*)")}, {}, true, kStandardFive},
        {L::ocamlInterface, "ocaml", {"mli"}, {}, "", "", "", {}, {}, true, kStandardFive},
        {L::perl, "perl", {"pl", "pm"}, {}, "#", "=pod", "=cut", {}, {}, true, {"folds", "injections"}},
        {L::php, "php", {"php", "phtml", "php5", "phps"}, {}, "//", "/*", "*/", {}, {}, true, kStandardFive},
        {L::python, "python", {"py", "pyi", "pyw", "bzl", "bazel", "gyp", "gypi", "SConstruct", "SConscript", "wscript"},
         {"python2", "python3"}, "#", "", "", {DC::pair("\"\"\"", "\"\"\"")}, {}, true, kStandardFive},
        {L::regex, "regex", {}, {}, "", "", "", {}, {}, false, {}},
        {L::ruby, "ruby",
         {"rb", "rbw", "rbi", "rake", "gemspec", "podspec", "jbuilder", "ru", "thor", "Gemfile", "Rakefile", "Vagrantfile",
          "Guardfile", "Capfile", "Brewfile", "Podfile", "Fastfile", "Appfile", "Dangerfile", "Puppetfile", "Berksfile",
          ".pryrc", ".irbrc"},
         {}, "#", "=begin", "=end", {}, {}, true, kStandardFive},
        {L::rust, "rust", {"rs"}, {}, "//", "/*", "*/",
         {DC::single("///"), DC::single("//!"), DC::pair("/**", "*/"), DC::pair("/*!", "*/")}, {}, true, kStandardFive},
        {L::scala, "scala", {"scala", "sc"}, {}, "//", "/*", "*/", {}, {}, true, {"folds", "injections", "locals"}},
        {L::scss, "scss", {"scss", "less"}, {}, "//", "/*", "*/", {}, {}, false, {}},
        {L::sql, "sql", {"sql", "ddl", "mysql", "pgsql"}, {}, "--", "/*", "*/", {}, {}, true, {"folds", "indents", "injections"}},
        {L::swift, "swift", {"swift"}, {}, "//", "/*", "*/", {DC::single("///"), DC::pair("/**", "*/")}, {}, false, {}},
        {L::toml, "toml", {"toml", "Cargo.lock", "poetry.lock", "Gopkg.lock", "Pipfile"}, {}, "#", "", "", {}, {}, true, {"folds", "indents", "injections", "locals"}},
        {L::tsx, "typescript", {"tsx"}, {}, "//", "/*", "*/", {}, L::jsx, true, kStandardFive},
        {L::typescript, "typescript", {"ts", "cts", "mts"}, {}, "//", "/*", "*/", {}, L::javascript, true, kStandardFive},
        {L::verilog, "verilog", {"v"}, {}, "//", "/*", "*/", {}, {}, true, {"folds", "injections"}},
        {L::yaml, "yaml", {"yml", "yaml", "cff", ".clang-format", ".clang-tidy", ".gemrc", ".yamllint"}, {}, "#", "", "", {}, {}, true, {"folds", "indents", "injections", "locals"}},
        {L::zig, "zig", {"zig"}, {}, "//", "", "", {DC::single("///"), DC::single("//!")}, {}, true, {"folds", "indents", "injections", "locals"}},
        {L::plainText, "PlainText", {"txt"}, {}, "", "", "", {}, {}, false, {}},
    }};
    return table;
}

// Scans for the id instead of indexing, so the order of the rows need not follow the numeric
// values of the ids.
const Definition &definitionOf(L id)
{
    for (const Definition &definition : definitions()) {
        if (definition.id == id) return definition;
    }
    // An id without a row gets the last one, which is why plainText must stay last. The record
    // built from it still carries the id asked for, since build sets that itself.
    return definitions().back();
}


// Holds the listed records twice: byId for direct access, known for ordered searches. The two
// copies are equal by id but have different addresses, so compare records by value and not by
// pointer.
struct Registry {
    // Built eagerly but only at the first read of any record: building
    // one record needs its parent's, and the list needs all of them.
    std::array<CodeLanguage, kTreeSitterLanguageCount> byId;
    // Does not change after construction, so the pointers into it that the detection functions
    // return stay valid as long as the registry lives.
    std::vector<CodeLanguage> known;

    Registry()
    {
        // Parents first (c, javascript, jsx have no parents of their own).
        for (int i = 0; i < kTreeSitterLanguageCount; ++i) {
            // The numeric value of an id is its index in byId, so the values must run from 0 to
            // kTreeSitterLanguageCount - 1.
            L id = allTreeSitterLanguages()[i];
            if (!definitionOf(id).parent) byId[static_cast<size_t>(id)] = build(id);
        }
        for (int i = 0; i < kTreeSitterLanguageCount; ++i) {
            L id = allTreeSitterLanguages()[i];
            // Here build reads the parent's finished record, such as c for cpp and objc. A parent
            // with a parent of its own might still be a default record at this point, without a
            // resource folder, and the child would end up with no parentQueryURL and no error.
            if (definitionOf(id).parent) byId[static_cast<size_t>(id)] = build(id);
        }
        known.reserve(kTreeSitterLanguageCount - 1);
        // Walks the table and not the ids, because the order of this list is the order in which
        // searches try the languages.
        for (const Definition &definition : definitions()) {
            if (definition.id != L::plainText) known.push_back(byId[static_cast<size_t>(definition.id)]);
        }
    }

    // Makes one record from its row and leaves storing it to the caller. For a language with a
    // parent, the parent's record must already be in byId.
    CodeLanguage build(L id) const
    {
        const Definition &definition = definitionOf(id);
        CodeLanguage language;
        language.id = id;
        language.tsName = definition.tsName;
        for (const char *key : definition.extensions) language.extensions.insert(key);
        for (const char *name : definition.additionalIdentifiers) language.additionalIdentifiers.insert(name);
        language.lineCommentString = definition.lineComment;
        language.rangeCommentStrings = {definition.rangeOpen, definition.rangeClose};
        if (id == L::cpp) {
            const CodeLanguage &c = byId[static_cast<size_t>(L::c)];
            language.lineCommentString = c.lineCommentString;
            language.rangeCommentStrings = c.rangeCommentStrings;
        }
        for (const DC &marker : definition.documentation) language.documentationCommentStrings.insert(marker);
        if (definition.hasAdditionalHighlights) {
            StringSet stems;
            for (const char *stem : definition.additionalHighlights) stems.insert(stem);
            language.additionalHighlights = std::move(stems);
        }
        // The same folder for all records, looked up once. If the bundle is not found this is
        // absent, and so are parentQueryURL and the paths from queryFileURL.
        language.resourceURL = registryResourceURL();
        if (definition.parent) {
            const CodeLanguage &parent = byId[static_cast<size_t>(*definition.parent)];
            // The folder comes from the parent's tsName, not its id. For tsx the parent is jsx,
            // whose tsName is "javascript", so the path ends in
            // "tree-sitter-javascript/highlights.scm".
            language.parentQueryURL = parent.highlightsQueryURL();
        }
        return language;
    }
};

const Registry &registry()
{
    // The constructor must not call CodeLanguage::of or knownLanguages: entering this
    // initialization again from within itself is undefined behaviour. That is why build reads byId
    // directly.
    static const Registry instance;
    return instance;
}

} // namespace

// Has to agree with operator==, so that equal markers give equal hashes. It draws on nothing but
// the fields compared there.
size_t DocumentationCommentsHash::operator()(const DocumentationComments &value) const noexcept
{
    size_t seed = std::hash<int>{}(static_cast<int>(value.kind));
    auto mix = [&seed](const std::string &text) {
        // The shifted seed makes the result depend on order, so swapping the opening and closing
        // marker normally gives another hash.
        seed ^= std::hash<std::string>{}(text) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    mix(value.first);
    // A marker made by single() has an empty second string, which would tell the hash nothing.
    if (value.kind == DocumentationComments::Kind::pair) mix(value.second);
    return seed;
}

const CodeLanguage &CodeLanguage::of(TreeSitterLanguage id)
{
    // There is no range check; the id must be one of the enumerators counted by
    // kTreeSitterLanguageCount.
    return registry().byId[static_cast<size_t>(id)];
}

const std::vector<CodeLanguage> &CodeLanguage::knownLanguages()
{
    return registry().known;
}

std::optional<std::filesystem::path> CodeLanguage::queryFileURL(std::string_view stem) const
{
    if (!resourceURL) return std::nullopt;
    // Must not begin with a slash: joining an absolute path with operator/ would discard the
    // resource folder. The stem comes without its extension, as in "folds" or "highlights-jsx".
    std::string relative = "Resources/tree-sitter-" + tsName + "/" + std::string(stem) + ".scm";
    return *resourceURL / relative;
}

} // namespace wordloom
