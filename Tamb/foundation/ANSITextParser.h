#pragma once

#include "foundation/RGBColor.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tamb {

// What the caller styles runs with. The palette holds the 8 normal and the 8
// bright ANSI colours. Fonts stay with the view: a run names which of the
// view's four faces it uses.
struct ANSIStyles {
    std::array<RGBColor, 16> palette{};
    RGBColor defaultForeground;
};

enum class ANSIFontFace { Regular, Bold, Italic, BoldItalic };

// Terminal output (text mixed with ANSI escapes and carriage returns) into
// styled runs for a read-only view. Not a terminal emulator: only the SGR
// text style and the bare carriage return survive; every other control
// sequence is consumed and dropped.
//
// Input is UTF-8 as it came from the child; invalid bytes become U+FFFD in
// the runs. Counts and indexes are byte offsets into the input, always on a
// character boundary. The parser is a plain value holding the style that
// carries from one call to the next.
class ANSITextParser {
public:
    struct TextRun {
        std::string text; // valid UTF-8
        ANSIFontFace face = ANSIFontFace::Regular;
        RGBColor foreground;
        std::optional<RGBColor> background;
        bool underline = false;

        friend bool operator==(const TextRun &, const TextRun &) = default;
    };
    // A carriage return not followed by a line feed: the view deletes what
    // follows the last line feed it shows, so a progress line is redrawn.
    struct CarriageReturn {
        friend bool operator==(const CarriageReturn &, const CarriageReturn &) = default;
    };
    using Op = std::variant<TextRun, CarriageReturn>;

    struct ParseResult {
        std::vector<Op> ops;
        // Bytes consumed from the start of the input. An incomplete escape,
        // a truncated UTF-8 sequence or a carriage return at the very end is
        // left unconsumed so the next call, with more output, can finish it.
        std::size_t consumed = 0;
    };

    std::optional<RGBColor> foreground;
    std::optional<RGBColor> background;
    bool bold = false;
    bool italic = false;
    bool underline = false;

    ParseResult parse(std::string_view text, const ANSIStyles &styles);

    // The text the output leaves on screen: runs appended, a carriage return
    // erasing back to the last line feed; the unconsumed tail left out.
    static std::string renderedText(std::string_view text);
    // Escapes removed, every carriage return turned into a line feed.
    static std::string plainText(std::string_view text);
    // The same for a stream read in pieces: `consumed` stops where an
    // unfinished escape sequence or a cut UTF-8 sequence at the very end
    // begins, so the caller joins those bytes to the next read.
    struct PlainText {
        std::string text;
        std::size_t consumed = 0;
    };
    static PlainText plainTextPrefix(std::string_view text);

private:
    static PlainText plainTextOf(std::string_view text, bool holdCutSequence);

public:

    // End (exclusive) of the escape sequence whose ESC is at `escapeIndex`;
    // nothing when it is incomplete or malformed.
    static std::optional<std::size_t> escapeEnd(std::string_view text, std::size_t escapeIndex);

    // Applies one complete escape sequence (ESC included); only SGR changes
    // anything.
    void applyEscape(std::string_view sequence, const ANSIStyles &styles);
    void applySGR(const std::vector<std::int64_t> &parameters, const ANSIStyles &styles);
    static std::optional<RGBColor> color256(std::int64_t index, const std::array<RGBColor, 16> &palette);
    TextRun makeRun(std::string text, const ANSIStyles &styles) const;

    friend bool operator==(const ANSITextParser &, const ANSITextParser &) = default;

    // How an escape sequence scan ended. A malformed sequence (one broken by
    // a byte that can never belong to it) is dropped up to that byte, which
    // is then read as ordinary input; only an incomplete one waits for more.
    struct EscapeScan {
        enum class Kind { Complete, Incomplete, Malformed } kind;
        std::size_t end = 0; // Complete: just after the sequence; Malformed: the offending byte
    };
    static EscapeScan scanEscape(std::string_view text, std::size_t escapeIndex);
};

} // namespace tamb
