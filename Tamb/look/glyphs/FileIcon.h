#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tamb::FileIcon {

// Whether a file is a licence file, judged from the last component of
// `path` alone (nothing is read from disk): COPYING, LICENSE, LICENCE or
// UNLICENSE before the first ".", "-" or "_", or THIRD-PARTY-LICENSE /
// THIRD-PARTY-LICENCE (with "_" or "-") before the first ".". Letter case
// is ignored. A folder with such a name passes too.
bool isLicense(std::string_view path);

// The custom-drawn glyphs; every other file gets a symbol and a tint.
enum class Glyph { Ruby, Python, JS, TS, GJS, GTS, Rust, Ignore, License };
inline constexpr std::array<Glyph, 9> allGlyphs{Glyph::Ruby, Glyph::Python, Glyph::JS,     Glyph::TS,     Glyph::GJS,
                                                Glyph::GTS,  Glyph::Rust,   Glyph::Ignore, Glyph::License};
// "ruby", "python", "js", "ts", "gjs", "gts", "rust", "ignore", "license".
std::string_view glyphName(Glyph glyph);

// A file icon's colour, resolved by the view for its appearance: one of the
// desktop's named colours, the plain grey (0.7 white in the dark
// appearance, 0.42 in the light one), or an sRGB colour.
struct Tint {
    enum class Kind { SRGB, Gray, Blue, Orange, Teal, Red, Plain, Monochrome };
    Kind kind = Kind::Plain;
    double red = 0, green = 0, blue = 0;
    static Tint srgb(double r, double g, double b) { return {Kind::SRGB, r, g, b}; }
    static Tint named(Kind kind) { return {kind, 0, 0, 0}; }
    friend bool operator==(const Tint &, const Tint &) = default;
};

struct SymbolAndTint {
    std::string symbol;
    Tint tint;
    friend bool operator==(const SymbolAndTint &, const SymbolAndTint &) = default;
};

enum class Weight { Regular, Medium, Semibold, Bold };

// `language` is the caller's known language of the file (a tree node's
// icon language, by its grammar name or identifier), or none: the language
// is then found from the path alone, never by reading the file.
std::optional<Glyph> glyph(std::string_view path, const std::optional<std::string> &language);
SymbolAndTint symbolAndTint(std::string_view path, const std::optional<std::string> &language);
// Every symbol symbolAndTint gives, each once.
std::span<const std::string_view> fileSymbols();
// The size a symbol is drawn at (0: the system font's size) and its weight.
double symbolPointSize(std::string_view symbol);
Weight symbolWeight(std::string_view symbol);
// The lower-cased extension; for "x.yml.sample" the one before "sample".
std::string iconExtension(std::string_view path);
// The glyph's own colour when the row gives none.
Tint glyphTint(Glyph glyph);
// Rows cache one glyph per kind: "license", "nginx", the icon extension,
// else the name + "#" + the language's name (or nothing).
std::string kindKey(std::string_view path, const std::optional<std::string> &language);

} // namespace tamb::FileIcon
