/*
 * Splits terminal output into styled text runs and carriage returns, or strips it to plain text.
 * The current colours and font attributes live in the parser and carry over from one parse call to
 * the next. Parsing stops before an escape, character or carriage return that is cut off at the
 * end of the input and reports how many bytes it consumed, so a caller that streams must pass the
 * remaining bytes again in front of the new ones. Both paths find the end of an escape with the
 * same scanner, but only parse acts on colour and font codes.
 */
#include "foundation/ANSITextParser.h"

#include "foundation/Utf8.h"

#include <charconv>

namespace tamb {

namespace {

constexpr unsigned char escape = 0x1B;
constexpr unsigned char bell = 0x07;

void appendScalar(std::string &out, std::string_view text, std::size_t i, const Utf8Sequence &scalar)
{
    if (scalar.valid)
        out.append(text.substr(i, scalar.length));
    else
        out.append(kUtf8ReplacementCharacter);
}

// Reads the whole field as one integer or gives 0: an empty field, trailing characters ("4x") and
// a number too large for 64 bits all count as 0.
std::int64_t readParameter(std::string_view field)
{
    if (field.empty()) return 0;
    // from_chars rejects a leading plus, so it is skipped by hand.
    std::size_t start = field.front() == '+' ? 1 : 0;
    if (start == field.size()) return 0;
    std::int64_t value = 0;
    const char *first = field.data() + start;
    const char *last = field.data() + field.size();
    auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last) return 0;
    // "+-5" is not an integer.
    if (start == 1 && field.size() > 1 && field[1] == '-') return 0;
    return value;
}

double channel(std::int64_t value)
{
    return static_cast<double>(value) / 255.0;
}

} // namespace

// Finds where the escape at i stops. For Complete, end is just past the sequence; for Malformed,
// it is the byte where reading resumes, which is at least i + 2, so callers always move forward.
// For Incomplete, end has no meaning and more input is needed.
ANSITextParser::EscapeScan ANSITextParser::scanEscape(std::string_view text, std::size_t i)
{
    using Kind = EscapeScan::Kind;
    const std::size_t n = text.size();
    if (i + 1 >= n) return {Kind::Incomplete, 0};
    const auto byteAt = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byteAt(i + 1);
    // These introducers open a string that runs until a bell or until escape and backslash, so its
    // content never reaches the text.
    if (c == 'P' || c == 'X' || c == ']' || c == '^' || c == '_') {
        for (std::size_t k = i + 2; k < n; ++k) {
            const unsigned char byte = byteAt(k);
            if (byte == bell) return {Kind::Complete, k + 1};
            if (byte == escape) {
                // An escape as the last byte may be the first half of the terminator, so nothing
                // can be decided yet.
                if (k + 1 >= n) return {Kind::Incomplete, 0};
                if (byteAt(k + 1) == '\\') return {Kind::Complete, k + 2};
                // A new escape abandons the string; it is read on its own.
                return {Kind::Malformed, k};
            }
        }
        return {Kind::Incomplete, 0};
    }
    if (c == '[') {
        for (std::size_t k = i + 2; k < n; ++k) {
            const unsigned char byte = byteAt(k);
            // Parameter and intermediate bytes are skipped until a final byte from 0x40 to 0x7E.
            // Any other byte breaks the sequence and is kept for the caller: a line feed after
            // "[3" still ends up in the text.
            if (byte >= 0x20 && byte <= 0x3F) continue;
            if (byte >= 0x40 && byte <= 0x7E) return {Kind::Complete, k + 1};
            return {Kind::Malformed, k};
        }
        return {Kind::Incomplete, 0};
    }
    // Outside those two forms, an escape takes exactly one following character, measured as UTF-8
    // so that a multibyte character is not split.
    const Utf8Sequence next = utf8SequenceAt(text, i + 1);
    if (next.truncated) return {Kind::Incomplete, 0};
    return {Kind::Complete, i + 1 + next.length};
}

std::optional<std::size_t> ANSITextParser::escapeEnd(std::string_view text, std::size_t escapeIndex)
{
    const EscapeScan scan = scanEscape(text, escapeIndex);
    if (scan.kind != EscapeScan::Kind::Complete) return std::nullopt;
    return scan.end;
}

ANSITextParser::ParseResult ANSITextParser::parse(std::string_view text, const ANSIStyles &styles)
{
    ParseResult result;
    std::string pending;
    // Emits the gathered text in the style that holds now, so it must run before any style change.
    // The clear is needed because a moved-from string has no guaranteed content.
    const auto flush = [&] {
        if (pending.empty()) return;
        result.ops.emplace_back(makeRun(std::move(pending), styles));
        pending.clear();
    };
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\r') {
            if (i + 1 >= n) break; // may join a line feed of the next call
            // A CR LF pair joins the text as one line feed, while a lone carriage return becomes
            // its own op: "ab\r\ncd" is one run, "ab\rcd" is a run, a return and a run.
            if (text[i + 1] == '\n') {
                pending.push_back('\n');
                i += 2;
            } else {
                flush();
                result.ops.emplace_back(CarriageReturn{});
                i += 1;
            }
        } else if (byte == escape) {
            const EscapeScan scan = scanEscape(text, i);
            // Leaving i at the escape keeps it out of the consumed count, so the next call sees
            // the sequence from its start.
            if (scan.kind == EscapeScan::Kind::Incomplete) break;
            if (scan.kind == EscapeScan::Kind::Malformed) {
                i = scan.end;
                continue;
            }
            // The text so far was written before this escape and must keep the old style.
            flush();
            applyEscape(text.substr(i, scan.end - i), styles);
            i = scan.end;
        } else if (byte < 0x80) {
            pending.push_back(static_cast<char>(byte));
            i += 1;
        } else {
            const Utf8Sequence scalar = utf8SequenceAt(text, i);
            if (scalar.truncated) break; // the rest of the character is still on its way
            appendScalar(pending, text, i, scalar);
            i += scalar.length;
        }
    }
    flush();
    result.consumed = i;
    return result;
}

void ANSITextParser::applyEscape(std::string_view sequence, const ANSIStyles &styles)
{
    // The shortest sequence that sets style is three bytes, escape, "[" and "m". Other complete
    // sequences are swallowed without effect.
    if (sequence.size() < 3 || sequence[1] != '[' || sequence.back() != 'm') return;
    const std::string_view parameterText = sequence.substr(2, sequence.size() - 3);
    if (!parameterText.empty() && parameterText.front() == '?') return;
    std::vector<std::int64_t> parameters;
    std::size_t start = 0;
    // At least one field is always pushed, so an empty parameter list becomes a single 0, the full
    // reset. "1;31" gives 1 and 31.
    while (true) {
        const std::size_t separator = parameterText.find(';', start);
        const std::size_t end = separator == std::string_view::npos ? parameterText.size() : separator;
        parameters.push_back(readParameter(parameterText.substr(start, end - start)));
        if (separator == std::string_view::npos) break;
        start = separator + 1;
    }
    applySGR(parameters, styles);
}

void ANSITextParser::applySGR(const std::vector<std::int64_t> &parameters, const ANSIStyles &styles)
{
    const auto &palette = styles.palette;
    const std::size_t count = parameters.size();
    std::size_t i = 0;
    while (i < count) {
        const std::int64_t code = parameters[i];
        // Extended colours take their arguments from the same list: 38;5;n uses three entries and
        // 38;2;r;g;b five. If arguments are missing, the rest of the list is dropped, but codes
        // already applied stay in force.
        if (code == 38 || code == 48) {
            std::optional<RGBColor> &target = code == 38 ? foreground : background;
            if (i + 1 >= count) return;
            const std::int64_t kind = parameters[i + 1];
            if (kind == 5) {
                if (i + 2 >= count) return;
                // An index outside 0 to 255 yields no colour, which puts the target back to its
                // default.
                target = color256(parameters[i + 2], palette);
                i += 3;
                continue;
            }
            if (kind == 2) {
                if (i + 4 >= count) return;
                target = RGBColor{channel(parameters[i + 2]), channel(parameters[i + 3]), channel(parameters[i + 4]), 1};
                i += 5;
                continue;
            }
            // With an unknown kind the number of arguments is unknown too, so reading on could
            // take an argument for a code.
            return;
        }
        if (code == 0) {
            foreground.reset();
            background.reset();
            bold = italic = underline = false;
        } else if (code == 1) {
            bold = true;
        } else if (code == 2 || code == 22) {
            bold = false;
        } else if (code == 3) {
            italic = true;
        } else if (code == 4) {
            underline = true;
        } else if (code == 23) {
            italic = false;
        } else if (code == 24) {
            underline = false;
        } else if (code >= 30 && code <= 37) {
            foreground = palette[static_cast<std::size_t>(code - 30)];
        } else if (code == 39) {
            foreground.reset();
        } else if (code >= 40 && code <= 47) {
            background = palette[static_cast<std::size_t>(code - 40)];
        } else if (code == 49) {
            background.reset();
        } else if (code >= 90 && code <= 97) {
            // The bright codes map to the upper half of the palette: 90 gives entry 8 and 97 entry
            // 15.
            foreground = palette[static_cast<std::size_t>(code - 82)];
        } else if (code >= 100 && code <= 107) {
            background = palette[static_cast<std::size_t>(code - 92)];
        }
        ++i;
    }
}

std::optional<RGBColor> ANSITextParser::color256(std::int64_t index, const std::array<RGBColor, 16> &palette)
{
    if (index >= 0 && index <= 15) return palette[static_cast<std::size_t>(index)];
    if (index >= 16 && index <= 231) {
        static constexpr int levels[6] = {0, 95, 135, 175, 215, 255};
        // Entries 16 to 231 form a 6×6×6 cube with red as the slowest digit. Index 208 gives m =
        // 192, digits 5, 2 and 0, hence red 255, green 135, blue 0.
        const std::int64_t m = index - 16;
        return RGBColor{levels[m / 36] / 255.0, levels[(m / 6) % 6] / 255.0, levels[m % 6] / 255.0, 1};
    }
    if (index >= 232 && index <= 255) {
        // The grey ramp runs from 8 at index 232 to 238 at index 255.
        const double grey = static_cast<double>(8 + 10 * (index - 232)) / 255.0;
        return RGBColor{grey, grey, grey, 1};
    }
    return std::nullopt;
}

ANSITextParser::TextRun ANSITextParser::makeRun(std::string text, const ANSIStyles &styles) const
{
    TextRun run;
    run.text = std::move(text);
    run.face = bold ? (italic ? ANSIFontFace::BoldItalic : ANSIFontFace::Bold)
                    : (italic ? ANSIFontFace::Italic : ANSIFontFace::Regular);
    // The default foreground is resolved here, whereas an unset background stays empty in the run.
    run.foreground = foreground.value_or(styles.defaultForeground);
    run.background = background;
    run.underline = underline;
    return run;
}

std::string ANSITextParser::renderedText(std::string_view text)
{
    // A fresh parser and a single call: a sequence cut off at the end of the text is left out of
    // the result.
    ANSITextParser parser;
    const ParseResult parsed = parser.parse(text, ANSIStyles{});
    std::string result;
    for (const Op &op : parsed.ops) {
        if (const auto *run = std::get_if<TextRun>(&op)) {
            result += run->text;
        } else {
            // A carriage return discards the current line back to the last line feed, as if it
            // were overwritten: "a\nbc\rd" becomes "a\nd".
            const std::size_t lastLineFeed = result.rfind('\n');
            result.erase(lastLineFeed == std::string::npos ? 0 : lastLineFeed + 1);
        }
    }
    return result;
}

std::string ANSITextParser::plainText(std::string_view text)
{
    return plainTextOf(text, false).text;
}

ANSITextParser::PlainText ANSITextParser::plainTextPrefix(std::string_view text)
{
    return plainTextOf(text, true);
}

ANSITextParser::PlainText ANSITextParser::plainTextOf(std::string_view text, bool holdCutSequence)
{
    PlainText plain;
    std::string &result = plain.text;
    result.reserve(text.size());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\r') {
            result.push_back('\n');
            ++i;
        } else if (byte == escape) {
            const EscapeScan scan = scanEscape(text, i);
            // A cut-off escape ends the text in both modes; holdCutSequence only decides whether a
            // cut-off character is held back as well or appended at once.
            if (scan.kind == EscapeScan::Kind::Incomplete) break;
            i = scan.end;
        } else if (byte < 0x80) {
            result.push_back(static_cast<char>(byte));
            ++i;
        } else {
            const Utf8Sequence scalar = utf8SequenceAt(text, i);
            if (scalar.truncated && holdCutSequence) break;
            appendScalar(result, text, i, scalar);
            i += scalar.length;
        }
    }
    plain.consumed = i;
    return plain;
}

} // namespace tamb
