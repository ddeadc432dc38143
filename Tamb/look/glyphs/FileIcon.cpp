/*
 * Chooses the icon for a file from its path and, when the caller knows it, its language, without
 * opening the file. A file gets either a custom glyph or a symbol with a tint: glyph answers
 * nothing for a file that has no glyph, and symbolAndTint then has an answer for every path, down
 * to a plain "doc". Both judge the last path component and fall back on language lookups, but in
 * opposite order: the caller's language outranks the path for glyphs, while for symbols it counts
 * only when the name has no extension. Nothing here keeps state between calls beyond constant
 * tables.
 */
#include "look/glyphs/FileIcon.h"

#include <array>
#include <string>

#include "WordloomLanguages/CodeLanguage.h"
#include "foundation/AsciiCase.h"
#include "foundation/NginxConfig.h"

namespace tamb::FileIcon {

namespace {

// The result is a view into the caller's string and lives no longer than it. A path ending in "/"
// gives an empty name.
std::string_view lastComponent(std::string_view path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The extension as the file manager reads it: after the last "." that is
// not the first character of the name.
std::string_view extensionOf(std::string_view name)
{
    // ".gitignore" and "notes." both have no extension, while "a.tar.gz" has "gz". Letter case is
    // kept, so callers that compare lower-case it first.
    const size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
    return name.substr(dot + 1);
}

std::string_view withoutExtension(std::string_view name)
{
    // The extra 1 takes the dot away too: "x.yml.sample" becomes "x.yml".
    const std::string_view extension = extensionOf(name);
    return extension.empty() ? name : name.substr(0, name.size() - extension.size() - 1);
}

const wordloom::CodeLanguage *namedLanguage(const std::optional<std::string> &language)
{
    // An empty language counts as none, so the callers go on to their own fallback.
    if (!language || language->empty()) return nullptr;
    return wordloom::CodeLanguage::languageNamed(*language);
}

// Takes the whole path, not just the last component, so that the folders are there to be judged as
// well.
bool isNginx(std::string_view path) { return NginxConfig::isConfigFile(std::filesystem::path(std::string(path))); }

// The language of a file by its path alone.
const wordloom::CodeLanguage *iconLanguage(std::string_view path)
{
    // Comes before the nginx test, so a name without an extension is plain text here even where
    // symbolAndTint would show it as an nginx file.
    if (extensionOf(lastComponent(path)).empty()) return &wordloom::CodeLanguage::plainText();
    if (isNginx(path)) return &wordloom::CodeLanguage::of(wordloom::TreeSitterLanguage::nginx);
    return wordloom::CodeLanguage::languageForURL(std::filesystem::path(std::string(path)));
}

// Compares exactly, so the key must already be in lower case like the values.
bool oneOf(std::string_view key, std::initializer_list<std::string_view> values)
{
    for (std::string_view value : values)
        if (key == value) return true;
    return false;
}

} // namespace

bool isLicense(std::string_view path)
{
    // Upper-cases a copy by hand, ASCII letters only; other bytes stay as they are.
    std::string name(lastComponent(path));
    for (char &c : name)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');

    // "License-MIT.txt" is cut to "LICENSE" and passes; "LICENSES" has nothing to cut and fails.
    // With no separator at all the whole name is the stem.
    const std::string stem = name.substr(0, name.find_first_of(".-_"));
    if (stem == "COPYING" || stem == "UNLICENSE" || stem == "LICENSE" || stem == "LICENCE") return true;
    // The stem above would stop at "THIRD", so these names are cut at the dot alone:
    // "third_party_license.md" becomes "THIRD_PARTY_LICENSE", then "THIRD-PARTY-LICENSE".
    std::string beforeDot = name.substr(0, name.find('.'));
    for (char &c : beforeDot)
        if (c == '_') c = '-';
    return beforeDot == "THIRD-PARTY-LICENSE" || beforeDot == "THIRD-PARTY-LICENCE";
}

std::string_view glyphName(Glyph glyph)
{
    // Indexed by the enum's value, so the names must keep the order of Glyph; a new glyph needs
    // its name at the same place.
    static constexpr std::array<std::string_view, 9> names{"ruby", "python", "js", "ts", "gjs", "gts", "rust", "ignore", "license"};
    return names[size_t(glyph)];
}

std::optional<Glyph> glyph(std::string_view path, const std::optional<std::string> &language)
{
    // The name is judged before the language: "license.py" gets the licence glyph, not the Python
    // one.
    if (isLicense(path)) return Glyph::License;
    const std::string name = asciiLowercased(lastComponent(path));
    // Matches the end of the whole name, so ".gitignore", "x.ignore" and a bare "ignore" all pass.
    if (name.size() >= 6 && name.compare(name.size() - 6, 6, "ignore") == 0) return Glyph::Ignore;
    // A language name that isn't recognised gives null here, and the path is tried as if none had
    // been passed.
    const wordloom::CodeLanguage *found = namedLanguage(language);
    if (!found) found = iconLanguage(path);
    if (!found) return std::nullopt;
    using wordloom::TreeSitterLanguage;
    switch (found->id) {
    case TreeSitterLanguage::javascript:
    case TreeSitterLanguage::jsx: return Glyph::JS;
    case TreeSitterLanguage::typescript: return Glyph::TS;
    case TreeSitterLanguage::glimmerJavascript: return Glyph::GJS;
    case TreeSitterLanguage::glimmerTypescript: return Glyph::GTS;
    case TreeSitterLanguage::python: return Glyph::Python;
    case TreeSitterLanguage::ruby: return Glyph::Ruby;
    case TreeSitterLanguage::rust: return Glyph::Rust;
    default: return std::nullopt;
    }
}

std::string iconExtension(std::string_view path)
{
    const std::string_view name = lastComponent(path);
    std::string extension = asciiLowercased(extensionOf(name));
    if (extension == "sample") {
        // "x.YML.sample" gives "yml". "x.sample" and ".env.sample" have nothing usable before it
        // and stay "sample".
        const std::string before = asciiLowercased(extensionOf(withoutExtension(name)));
        if (!before.empty()) return before;
    }
    return extension;
}

SymbolAndTint symbolAndTint(std::string_view path, const std::optional<std::string> &language)
{
    using Kind = Tint::Kind;
    const std::string_view name = lastComponent(path);
    // Whole names go first because these have no extension to look up. They are matched with their
    // letter case, so "MAKEFILE" is not caught here.
    if (name == "Makefile" || name == "makefile" || name == "GNUmakefile") return {"document.badge.gearshape", Tint::named(Kind::Gray)};
    if (name == "Dockerfile" || name == "dockerfile") return {"shippingbox", Tint::named(Kind::Blue)};
    if (isNginx(path)) return {"server.rack", Tint::srgb(0.16, 0.62, 0.34)};
    std::string key = iconExtension(path);
    // Only a name without an extension takes its key from the language; a file with an unlisted
    // extension ends as "doc" whatever language was passed.
    if (key.empty())
        if (const wordloom::CodeLanguage *known = namedLanguage(language)) key = asciiLowercased(known->tsName);
    if (oneOf(key, {"mk", "mak"})) return {"document.badge.gearshape", Tint::named(Kind::Gray)};
    if (key == "tsx") return {"curlybraces", Tint::named(Kind::Blue)};
    if (key == "swift") return {"swift", Tint::srgb(0.94, 0.32, 0.22)};
    if (oneOf(key, {"html", "htm"})) return {"chevron.left.forwardslash.chevron.right", Tint::named(Kind::Orange)};
    if (oneOf(key, {"css", "scss", "less"})) return {"paintbrush", Tint::named(Kind::Teal)};
    if (oneOf(key, {"json", "jsonc"})) return {"list.bullet.indent", Tint::srgb(1, 0.63, 0.12)};
    if (oneOf(key, {"yml", "yaml"})) return {"list.bullet.indent", Tint::srgb(0.69, 0.42, 0.84)};
    if (key == "toml") return {"list.bullet.indent", Tint::srgb(0.78, 0.44, 0.3)};
    if (key == "plist") return {"list.bullet.indent", Tint::named(Kind::Gray)};
    if (oneOf(key, {"sh", "bash", "zsh"})) return {"terminal", Tint::srgb(0.4, 0.58, 0.36)};
    if (oneOf(key, {"md", "markdown"})) return {"doc.text", Tint::srgb(0.45, 0.44, 0.86)};
    if (oneOf(key, {"png", "jpg", "jpeg", "gif", "bmp", "tiff", "tif", "webp", "heic", "heif", "ico", "svg", "icns"}))
        return {"photo", Tint::srgb(0.66, 0.52, 0.94)};
    return {"doc", Tint::named(Kind::Plain)};
}

std::span<const std::string_view> fileSymbols()
{
    // Must list each symbol returned by symbolAndTint, so a new one there is added here too. Being
    // static, the array outlives the span handed out.
    static constexpr std::array<std::string_view, 12> symbols{
        "doc",     "doc.text", "list.bullet.indent", "terminal", "curlybraces",  "chevron.left.forwardslash.chevron.right",
        "photo",   "swift",    "paintbrush",         "shippingbox", "server.rack", "document.badge.gearshape"};
    return symbols;
}

double symbolPointSize(std::string_view symbol)
{
    struct Size {
        std::string_view symbol;
        double size;
    };
    // "server.rack" has no entry and so gets 0, the system font's size. "folder" has one although
    // symbolAndTint never gives it.
    static constexpr std::array<Size, 12> sizes{{
        {"list.bullet.indent", 13.85}, {"doc", 14.65}, {"doc.text", 14.65}, {"document.badge.gearshape", 13.75},
        {"shippingbox", 13.15}, {"terminal", 13.45}, {"curlybraces", 13.55}, {"photo", 13.45}, {"swift", 13.95},
        {"paintbrush", 13.15}, {"chevron.left.forwardslash.chevron.right", 10.98}, {"folder", 13.05},
    }};
    for (const Size &entry : sizes)
        if (entry.symbol == symbol) return entry.size;
    return 0;
}

Weight symbolWeight(std::string_view symbol)
{
    if (symbol == "list.bullet.indent" || symbol == "terminal") return Weight::Medium;
    if (symbol == "chevron.left.forwardslash.chevron.right") return Weight::Semibold;
    return Weight::Regular;
}

Tint glyphTint(Glyph glyph)
{
    using Kind = Tint::Kind;
    // There is no default case, so a compiler that warns about unhandled enum values can point out
    // a new glyph; the return below covers values outside the enum.
    switch (glyph) {
    case Glyph::Ruby: return Tint::srgb(226 / 255.0, 36 / 255.0, 42 / 255.0);
    case Glyph::Python: return Tint::srgb(0.11, 0.5, 0.29);
    case Glyph::JS: return Tint::srgb(0.86, 0.67, 0.05);
    case Glyph::TS: return Tint::named(Kind::Blue);
    case Glyph::GJS: return Tint::srgb(248 / 255.0, 131 / 255.0, 90 / 255.0);
    case Glyph::GTS: return Tint::named(Kind::Blue);
    case Glyph::Rust: return Tint::named(Kind::Monochrome);
    case Glyph::Ignore: return Tint::named(Kind::Plain);
    case Glyph::License: return Tint::srgb(0.6, 0.53, 0.43);
    }
    return Tint::named(Kind::Plain);
}

std::string kindKey(std::string_view path, const std::optional<std::string> &language)
{
    // Tested in this order, so an nginx file gets "nginx" rather than its extension.
    if (isLicense(path)) return "license";
    if (isNginx(path)) return "nginx";
    std::string key = iconExtension(path);
    if (!key.empty()) return key;
    // The name keeps its letter case, as symbolAndTint tells names apart by it: "Makefile" without
    // a language gives "Makefile#", while "a.PY" and "b.py" share "py".
    std::string named(lastComponent(path));
    named += "#";
    if (const wordloom::CodeLanguage *known = namedLanguage(language))
        named += std::string(wordloom::rawValue(known->id));
    return named;
}

} // namespace tamb::FileIcon
