/*
 * Turns completion answers from LSP servers and from tsserver into one item form. An answer
 * decoder finds the array of entries, caps it and hands each entry to the item decoder for its
 * source, dropping those that do not decode. The item decoders choose the text to insert, strip
 * snippet syntax from it, map the kind and keep what a later details request needs. The two
 * resolve functions then read the reply to that request. Apart from the per-thread generator
 * behind the identifiers, nothing here keeps changing state.
 */
#include "language/LSPCompletionItem.h"

#include <QChar>

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

#include "foundation/JSONValue.h"
#include "foundation/Utf8.h"
#include "language/ReplyReading.h"

namespace tamb {

namespace {
namespace completion_detail {

using reply_reading::integerOf;
using reply_reading::objectArrayOf;
using reply_reading::objectOf;
using reply_reading::stringOf;

// Keeps the promise of the optional fields that they are either absent or hold some text.
std::optional<std::string> nonEmpty(std::optional<std::string> text)
{
    if (text && text->empty()) return std::nullopt;
    return text;
}

// The code point of the UTF-8 sequence at `index`, and its length.
std::pair<char32_t, size_t> codePointAt(std::string_view text, size_t index)
{
    const auto lead = static_cast<unsigned char>(text[index]);
    if (lead < 0x80) return {lead, 1};
    const Utf8Sequence sequence = utf8SequenceAt(text, index);
    // A broken sequence reads as U+FFFD, which is no number, so it can never count as part of a
    // tab stop.
    if (!sequence.valid) return {0xFFFD, sequence.length};
    // The mask keeps the payload bits of the lead byte, and each following byte adds six more. For
    // the bytes C2 B2 the length is 2, the mask 0xFF >> 3 = 0x1F, the start value 2, and the
    // result (2 << 6) | 0x32 = 0xB2, a superscript two.
    char32_t value = lead & (0xFF >> (sequence.length + 1));
    for (size_t offset = 1; offset < sequence.length; ++offset)
        value = (value << 6) | (static_cast<unsigned char>(text[index + offset]) & 0x3F);
    return {value, sequence.length};
}

// A character with a Unicode numeric value (decimal digits, letter and
// other numbers); the length of its UTF-8 sequence, 0 when it is none.
size_t numericLength(std::string_view text, size_t index)
{
    const auto [codePoint, length] = codePointAt(text, index);
    if (codePoint < 0x80) return codePoint >= '0' && codePoint <= '9' ? 1 : 0;
    return QChar::isNumber(codePoint) ? length : 0;
}

std::optional<LSPCompletionItem::Position> tsPosition(const JSONValue *value)
{
    const JSONValue *object = objectOf(value);
    if (!object) return std::nullopt;
    const auto line = integerOf(object->find("line"));
    const auto offset = integerOf(object->find("offset"));
    if (!line || !offset) return std::nullopt;
    return LSPCompletionItem::Position{*line - 1, *offset - 1};
}

// Parts are joined without a separator, since their texts carry their own spacing; a part without
// a text is skipped.
std::optional<std::string> joinedTexts(const JSONValue *parts)
{
    std::string text;
    if (parts && parts->isArray())
        for (const JSONValue &part : *parts->asArray())
            if (auto piece = part.string("text")) text += *piece;
    return nonEmpty(std::move(text));
}

// Ordered as the Kind enum, which starts at 1: the name of kind n stands at index n - 1. kindName
// and kindFromName both rely on this, so a change to either list must be made in the other at the
// same place.
constexpr std::array<std::string_view, 25> kKindNames = {
    "text",  "method",  "function", "constructor", "field",  "variable",   "class",    "interface", "module",
    "property", "unit", "value",    "enum",        "keyword", "snippet",   "color",    "file",      "reference",
    "folder", "enumMember", "constant", "struct",  "event",  "operator",   "typeParameter",
};

} // namespace completion_detail
} // namespace

using namespace completion_detail;

Uuid LSPCompletionItem::freshID()
{
    // xoshiro256** over a seed from the kernel's random source.
    thread_local std::array<uint64_t, 4> state = [] {
        std::array<uint64_t, 4> seed{};
        // Each random identifier gives 16 bytes, so two of them fill the four words: the first
        // goes to words 0 and 1, the second to words 2 and 3.
        for (size_t half = 0; half < 2; ++half) {
            const Uuid::Bytes bytes = Uuid::random().bytes();
            std::memcpy(&seed[half * 2], bytes.data(), bytes.size());
        }
        // From a state of all zeros this generator would yield zero for ever, and every identifier
        // would be the same.
        if (seed == std::array<uint64_t, 4>{}) seed[0] = 1;
        return seed;
    }();
    const auto next = [] {
        const auto rotate = [](uint64_t value, int count) { return (value << count) | (value >> (64 - count)); };
        const uint64_t result = rotate(state[1] * 5, 7) * 9;
        // Taken before the state is mixed, because state[1] changes three lines further down and
        // the old value is needed after that.
        const uint64_t shifted = state[1] << 17;
        state[2] ^= state[0];
        state[3] ^= state[1];
        state[1] ^= state[2];
        state[0] ^= state[3];
        state[2] ^= shifted;
        state[3] = rotate(state[3], 45);
        return result;
    };
    Uuid::Bytes bytes;
    const uint64_t high = next(), low = next();
    std::memcpy(bytes.data(), &high, 8);
    std::memcpy(bytes.data() + 8, &low, 8);
    bytes[6] = uint8_t((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return Uuid(bytes);
}

// ---- Kinds ----

LSPCompletionItem::Kind LSPCompletionItem::kindFromLSP(int64_t number)
{
    // Anything outside 2 to 25 becomes Text, which also covers 1 itself, so the cast always lands
    // on a named case. For example 7 gives Class, while 0 and 26 give Text.
    return number >= 2 && number <= 25 ? Kind(number) : Kind::Text;
}

LSPCompletionItem::Kind LSPCompletionItem::kindFromTSServer(const std::optional<std::string> &kind)
{
    // Built once, on the first call; the keys are views of string literals and so stay valid.
    // Several tsserver kinds share one case, and a missing or unlisted kind falls back to Text.
    static const std::unordered_map<std::string_view, Kind> table = {
        {"method", Kind::Method},           {"construct", Kind::Method},
        {"call", Kind::Method},             {"index", Kind::Method},
        {"getter", Kind::Property},         {"setter", Kind::Property},
        {"property", Kind::Property},       {"member", Kind::Property},
        {"function", Kind::Function},       {"local function", Kind::Function},
        {"constructor", Kind::Constructor}, {"var", Kind::Variable},
        {"let", Kind::Variable},            {"local var", Kind::Variable},
        {"parameter", Kind::Variable},      {"alias", Kind::Variable},
        {"const", Kind::Constant},          {"string", Kind::Constant},
        {"class", Kind::Class},             {"local class", Kind::Class},
        {"interface", Kind::Interface},     {"type", Kind::TypeParameter},
        {"type parameter", Kind::TypeParameter}, {"enum", Kind::Enum},
        {"enum member", Kind::EnumMember},  {"module", Kind::Module},
        {"external module name", Kind::Module}, {"script", Kind::Module},
        {"keyword", Kind::Keyword},         {"directory", Kind::Folder},
        {"primitive type", Kind::Unit},     {"JSX attribute", Kind::Field},
    };
    if (!kind) return Kind::Text;
    const auto found = table.find(*kind);
    return found == table.end() ? Kind::Text : found->second;
}

std::string_view LSPCompletionItem::kindName(Kind kind)
{
    // Text, with value 1, gives index 0. A value of 0 would wrap round to the largest size_t, fail
    // the bound check and be named as text.
    const auto index = static_cast<size_t>(kind) - 1;
    return index < kKindNames.size() ? kKindNames[index] : kKindNames[0];
}

std::optional<LSPCompletionItem::Kind> LSPCompletionItem::kindFromName(std::string_view name)
{
    for (size_t index = 0; index < kKindNames.size(); ++index)
        if (kKindNames[index] == name) return Kind(index + 1);
    return std::nullopt;
}

// ---- Snippets and documentation ----

std::string LSPCompletionItem::plainTextFromSnippet(std::string_view text)
{
    // Without a dollar sign there is nothing to strip, so the common plain text is returned as it
    // came.
    if (text.find('$') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    const size_t size = text.size();
    size_t index = 0;
    while (index < size) {
        const char character = text[index];
        // Only an escaped dollar loses its backslash. A backslash before any other character is
        // copied like ordinary text, so code that contains "\n" as two characters keeps both.
        if (character == '\\' && index + 1 < size && text[index + 1] == '$') {
            out += '$';
            index += 2;
            continue;
        }
        if (character == '$' && index + 1 < size && text[index + 1] == '{') {
            std::optional<size_t> match;
            // Braces are counted so that an outer placeholder ends at its own brace and not at
            // that of a nested one. In "${1:a${2:b}}" the depth goes 1, 2, 1, 0 and the match is
            // the last character.
            int depth = 1;
            for (size_t scan = index + 2; scan < size; ++scan) {
                if (text[scan] == '{') ++depth;
                if (text[scan] == '}' && --depth == 0) {
                    match = scan;
                    break;
                }
            }
            if (!match) {
                // Not a placeholder: the "$" and the brace stay as typed.
                out += '$';
                // Steps over the dollar alone, so the rest, brace included, is scanned again and
                // later placeholders in it are still resolved.
                index += 1;
                continue;
            }
            const std::string_view inner = text.substr(index + 2, *match - index - 2);
            // What follows the first colon is the default text, which may hold placeholders of its
            // own. With "1:a${2:b}" inside the braces, the call gets "a${2:b}" and returns "ab".
            // Without a colon, as in "${1}", nothing is added.
            if (const size_t colon = inner.find(':'); colon != std::string_view::npos)
                out += plainTextFromSnippet(inner.substr(colon + 1));
            index = *match + 1;
            continue;
        }
        // A tab stop without braces takes in all the digits that follow, so "a$10b" gives "ab". A
        // dollar before a letter, as in "$name", matches none of these cases and stays in the
        // text.
        if (character == '$' && index + 1 < size && numericLength(text, index + 1) > 0) {
            index += 1;
            while (index < size) {
                const size_t length = numericLength(text, index);
                if (length == 0) break;
                index += length;
            }
            continue;
        }
        // Copying byte by byte keeps UTF-8 intact: the bytes of a longer sequence are all 0x80 or
        // above and cannot be mistaken for a dollar, backslash or brace.
        out += character;
        index += 1;
    }
    return out;
}

std::optional<std::string> LSPCompletionItem::documentationText(const JSONValue *value)
{
    if (!value) return std::nullopt;
    if (value->isString()) return nonEmpty(value->asString());
    if (value->isObject()) return nonEmpty(value->string("value"));
    return std::nullopt;
}

// ---- Positions ----

std::optional<int64_t> LSPCompletionItem::Position::utf16Offset(std::u16string_view text) const
{
    int64_t lineStart = 0;
    for (int64_t passed = 0; passed < line;) {
        const size_t feed = text.find(u'\n', size_t(lineStart));
        if (feed == std::u16string_view::npos) return std::nullopt;
        lineStart = int64_t(feed) + 1;
        ++passed;
    }
    const int64_t offset = lineStart + character;
    // An offset equal to the length is allowed: it is the place just after the last unit, where
    // text can be appended.
    if (offset > int64_t(text.size())) return std::nullopt;
    return offset;
}

std::optional<LSPCompletionItem::EditRange> LSPCompletionItem::EditRange::fromLSP(const JSONValue *value)
{
    const JSONValue *range = objectOf(value);
    if (!range) return std::nullopt;
    const auto position = [](const JSONValue *member) -> std::optional<Position> {
        const JSONValue *object = objectOf(member);
        if (!object) return std::nullopt;
        const auto line = integerOf(object->find("line"));
        const auto character = integerOf(object->find("character"));
        if (!line || !character) return std::nullopt;
        return Position{*line, *character};
    };
    const auto start = position(range->find("start"));
    const auto end = position(range->find("end"));
    // Half a range is of no use, so one bad end discards both.
    if (!start || !end) return std::nullopt;
    return EditRange{*start, *end};
}

// ---- Items ----

std::optional<LSPCompletionItem> LSPCompletionItem::fromLSP(const JSONValue &entry)
{
    auto label = nonEmpty(entry.string("label"));
    if (!label) return std::nullopt;
    LSPCompletionItem item;
    // The text is settled in steps, each overriding the one before: the label, then insertText,
    // then the newText of a textEdit. Snippet syntax is stripped last, so it is removed from
    // whichever text won.
    std::string insertText = stringOf(entry.find("insertText")).value_or(*label);
    if (const JSONValue *edit = objectOf(entry.find("textEdit"))) {
        if (auto newText = stringOf(edit->find("newText"))) insertText = std::move(*newText);
        // An InsertReplaceEdit replaces its whole word, as the editor does.
        const JSONValue *replace = edit->find("replace");
        item.editRange = EditRange::fromLSP(replace ? replace : edit->find("range"));
    }
    // In LSP, format 2 marks a snippet; an absent format means plain text, whose dollar signs must
    // stay.
    if (integerOf(entry.find("insertTextFormat")) == 2) insertText = plainTextFromSnippet(insertText);
    item.insertText = std::move(insertText);
    item.kind = kindFromLSP(integerOf(entry.find("kind")).value_or(1));
    item.detail = nonEmpty(stringOf(entry.find("detail")));
    item.documentation = documentationText(entry.find("documentation"));
    // Only an absent value falls back to the label; an empty string that the server sent is kept.
    // The same goes for sortText.
    item.filterText = stringOf(entry.find("filterText")).value_or(*label);
    item.sortText = stringOf(entry.find("sortText")).value_or(*label);
    // The whole entry is kept, with members not read here, because completionItem/resolve expects
    // the server's own item back.
    item.rawLSP = entry.serialize();
    // The label is moved out last, since the fallbacks above still read it.
    item.label = std::move(*label);
    return item;
}

std::optional<LSPCompletionItem> LSPCompletionItem::fromTSServer(const JSONValue &entry)
{
    auto name = nonEmpty(entry.string("name"));
    if (!name) return std::nullopt;
    LSPCompletionItem item;
    std::string insertText = stringOf(entry.find("insertText")).value_or(*name);
    // The comparison with true treats an absent flag like false.
    if (entry.boolean("isSnippet") == true) insertText = plainTextFromSnippet(insertText);
    item.insertText = std::move(insertText);
    if (const JSONValue *span = objectOf(entry.find("replacementSpan"))) {
        const auto start = tsPosition(span->find("start"));
        const auto end = tsPosition(span->find("end"));
        // A span with an unreadable end leaves the item without a range but does not drop the
        // item.
        if (start && end) item.editRange = EditRange{*start, *end};
    }
    item.kind = kindFromTSServer(stringOf(entry.find("kind")));
    item.filterText = stringOf(entry.find("filterText")).value_or(*name);
    item.sortText = stringOf(entry.find("sortText")).value_or(*name);
    // Kept in place of rawLSP: tsserver looks details up by entry name. Detail and documentation
    // stay unset until resolvedFromTSServer reads them from that reply.
    item.tsEntryName = *name;
    item.label = std::move(*name);
    return item;
}

LSPCompletionItem::Details LSPCompletionItem::resolvedFromLSP(const JSONValue *result)
{
    if (!objectOf(result)) return {};
    return {nonEmpty(result->string("detail")), documentationText(result->find("documentation"))};
}

LSPCompletionItem::Details LSPCompletionItem::resolvedFromTSServer(const JSONValue *body)
{
    const JSONValue::Array *entries = objectArrayOf(body);
    if (!entries || entries->empty()) return {};
    // Only the first entry is read, so the request should name a single one. Its displayParts
    // become the detail.
    const JSONValue &first = entries->front();
    return {joinedTexts(first.find("displayParts")), joinedTexts(first.find("documentation"))};
}

// ---- Answers ----

std::optional<LSPCompletionResult> LSPCompletionResult::fromLSP(const JSONValue *result)
{
    if (!result) return std::nullopt;
    LSPCompletionResult answer;
    const JSONValue::Array *entries = nullptr;
    if (result->isObject()) {
        answer.isIncomplete = result->boolean("isIncomplete").value_or(false);
        entries = objectArrayOf(result->find("items"));
    } else {
        entries = objectArrayOf(result);
    }
    if (!entries) return std::nullopt;
    // The cap counts entries received, not items decoded: a malformed entry among the first 6000
    // is not made up for by a later one.
    const size_t count = std::min(entries->size(), LSPCompletionItem::maxItems);
    answer.items.reserve(count);
    for (size_t index = 0; index < count; ++index)
        if (auto item = LSPCompletionItem::fromLSP((*entries)[index])) answer.items.push_back(std::move(*item));
    // An answer without a usable item is reported as none at all, even if the server marked it
    // incomplete.
    if (answer.items.empty()) return std::nullopt;
    return answer;
}

std::optional<LSPCompletionResult> LSPCompletionResult::fromTSServer(const JSONValue *body)
{
    if (!objectOf(body)) return std::nullopt;
    const JSONValue::Array *entries = objectArrayOf(body->find("entries"));
    if (!entries || entries->empty()) return std::nullopt;
    LSPCompletionResult answer;
    const size_t count = std::min(entries->size(), LSPCompletionItem::maxItems);
    answer.items.reserve(count);
    for (size_t index = 0; index < count; ++index)
        if (auto item = LSPCompletionItem::fromTSServer((*entries)[index])) answer.items.push_back(std::move(*item));
    if (answer.items.empty()) return std::nullopt;
    answer.isIncomplete = body->boolean("isIncomplete").value_or(false);
    return answer;
}

} // namespace tamb
