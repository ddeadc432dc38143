/*
 * Turns the JSON reports of eight linters into one common list of Diagnostic values. Each report
 * parser first checks the overall shape and gives nothing when it is wrong, so an empty list means
 * the tool ran and found no problem. Small null-tolerant readers then pick fields out of each
 * problem, and missing ones fall back to defaults instead of failing the report. Most tools' lines
 * and columns are taken over directly, with one added where a tool counts differently. Oxlint and
 * shellcheck report byte offsets and scalar columns, so their parsers make two passes: collect all
 * positions, translate them in one walk over the linted text, then build the diagnostics. The
 * functions keep no state between calls.
 */
#include <algorithm>

#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"
#include "language/formatting/FormatterRegistry.h"

namespace tamb {

namespace {

// The report as JSON; nothing when it is not JSON with an array or object
// at the top.
std::optional<JSONValue> parsedReport(std::string_view report)
{
    // A bare number, string or null is valid JSON but no report, so it is refused here. Callers
    // then only have to tell an array from an object.
    auto parsed = JSONValue::parseStrict(report);
    if (!parsed || !(parsed->isArray() || parsed->isObject())) return std::nullopt;
    return std::move(*parsed);
}

// Accepts a null or non-object parent, so lookups can be chained, as in integer(object(&item,
// "location"), "line"), without a check at each step. A missing key, a value that is no number and
// a number without an integer form all give nothing.
std::optional<int64_t> integer(const JSONValue *object, std::string_view key)
{
    if (!object || !object->isObject()) return std::nullopt;
    const JSONValue *value = object->find(key);
    if (!value || !value->isNumber()) return std::nullopt;
    return value->asInteger();
}

// The same tolerance for strings: a null parent reads like one without the key.
std::optional<std::string> string(const JSONValue *object, std::string_view key)
{
    if (!object || !object->isObject()) return std::nullopt;
    return object->string(key);
}

// The result points into the parent and is not a copy, so it is valid only while the parsed report
// is alive and unchanged.
const JSONValue *object(const JSONValue *parent, std::string_view key)
{
    if (!parent || !parent->isObject()) return nullptr;
    const JSONValue *value = parent->find(key);
    return value && value->isObject() ? value : nullptr;
}

// Returns a reference so that arrays are not copied; the static empty array gives the reference
// something lasting to bind to when there is no array. The elements are not checked, so callers
// test isObject on each one themselves.
const JSONValue::Array &objects(const JSONValue *parent, std::string_view key)
{
    static const JSONValue::Array none;
    if (!parent || !parent->isObject()) return none;
    const JSONValue *value = parent->find(key);
    return value && value->isArray() ? *value->asArray() : none;
}

// An empty array passes, which is how a report of "[]" becomes an empty list of problems and not a
// refused report.
bool isArrayOfObjects(const JSONValue &value)
{
    return value.isArray() &&
           std::all_of(value.asArray()->begin(), value.asArray()->end(), [](const JSONValue &item) { return item.isObject(); });
}

// Severity starts as a warning, so a parser that finds no usable severity can leave it alone.
Diagnostic blank(std::string source)
{
    Diagnostic diagnostic;
    diagnostic.severity = Diagnostic::Severity::Warning;
    diagnostic.source = std::move(source);
    return diagnostic;
}

} // namespace

// Accepts null, so the result of a find can be passed straight in. Other levels, such as
// shellcheck's "info" and "style", come out as warnings.
Diagnostic::Severity FormatterRegistry::severityFromString(const JSONValue *value)
{
    return value && value->asString() == std::optional<std::string>("error") ? Diagnostic::Severity::Error
                                                                             : Diagnostic::Severity::Warning;
}

// ---- eslint ----

Diagnostic FormatterRegistry::parseESLintMessage(const JSONValue &message)
{
    Diagnostic diagnostic = blank("eslint");
    // Eslint's severities are numbers, with 2 for an error. A missing severity compares unequal to
    // 2 and becomes a warning.
    diagnostic.severity = integer(&message, "severity") == 2 ? Diagnostic::Severity::Error : Diagnostic::Severity::Warning;
    diagnostic.line = integer(&message, "line").value_or(1);
    diagnostic.column = integer(&message, "column").value_or(1);
    diagnostic.endLine = integer(&message, "endLine");
    diagnostic.endColumn = integer(&message, "endColumn");
    diagnostic.ruleId = string(&message, "ruleId");
    diagnostic.message = string(&message, "message").value_or("");
    if (const JSONValue *fix = object(&message, "fix")) {
        const JSONValue *range = fix->find("range");
        const auto text = fix->string("text");
        if (range && range->isArray() && range->asArray()->size() == 2 && text) {
            const JSONValue &first = range->asArray()->at(0), &second = range->asArray()->at(1);
            if (first.isNumber() && second.isNumber()) {
                // Eslint gives a start and an exclusive end, while the fix stores a start and a
                // length: a range of [10, 14] becomes 10 and 4, and [10, 10] is a pure insertion
                // of length 0. A number with no integer form turns into -1 and fails the range
                // check, so the problem is kept without its fix.
                const int64_t a = first.asInteger().value_or(-1), b = second.asInteger().value_or(-1);
                if (first.asInteger() && second.asInteger() && a >= 0 && a <= b)
                    diagnostic.fix = Diagnostic::Fix{*text, Diagnostic::Fix::UTF16Range{a, b - a}};
            }
        }
    }
    return diagnostic;
}

std::optional<std::vector<Diagnostic>> FormatterRegistry::parseESLint(std::string_view report, std::string_view)
{
    const auto parsed = parsedReport(report);
    // One top-level element that is no object refuses the whole report, while a stray element
    // inside "messages" is merely skipped.
    if (!parsed || !isArrayOfObjects(*parsed)) return std::nullopt;
    std::vector<Diagnostic> out;
    for (const JSONValue &result : *parsed->asArray())
        for (const JSONValue &message : objects(&result, "messages"))
            if (message.isObject()) out.push_back(parseESLintMessage(message));
    return out;
}

// Gives nothing both for a malformed report and for a first result without "output", which eslint
// omits when it changed nothing. The caller cannot tell the two apart from the result.
std::optional<std::string> FormatterRegistry::eslintFixedOutput(std::string_view report)
{
    const auto parsed = parsedReport(report);
    if (!parsed || !isArrayOfObjects(*parsed) || parsed->asArray()->empty()) return std::nullopt;
    return parsed->asArray()->front().string("output");
}

// ---- ember-template-lint ----

Diagnostic FormatterRegistry::parseTemplateLintMessage(const JSONValue &message)
{
    Diagnostic diagnostic = blank("ember-template-lint");
    const auto rule = string(&message, "rule");
    const JSONValue *fatal = message.isObject() ? message.find("fatal") : nullptr;
    const bool isFatal = fatal && fatal->asBool() == std::optional<bool>(true);
    // The pseudo rule "global" and fatal messages do not come from a rule that could be looked up
    // or switched off, so they carry no rule id.
    if (rule && *rule != "global" && !isFatal) diagnostic.ruleId = rule;
    diagnostic.severity = integer(&message, "severity") == 2 ? Diagnostic::Severity::Error : Diagnostic::Severity::Warning;
    diagnostic.line = integer(&message, "line").value_or(1);
    // Columns are counted from 0 in this report and from 1 in a Diagnostic: 4 becomes 5, and a
    // missing column becomes 1.
    diagnostic.column = integer(&message, "column").value_or(0) + 1;
    diagnostic.endLine = integer(&message, "endLine");
    // The end column is shifted in the same way, but only when present, so that a missing end
    // stays missing and does not turn into column 1.
    if (const auto end = integer(&message, "endColumn")) diagnostic.endColumn = *end + 1;
    diagnostic.message = string(&message, "message").value_or("");
    return diagnostic;
}

std::optional<std::vector<Diagnostic>> FormatterRegistry::parseTemplateLint(std::string_view report, std::string_view)
{
    const auto parsed = parsedReport(report);
    if (!parsed || !parsed->isObject()) return std::nullopt;
    std::vector<Diagnostic> out;
    // The report is an object from file name to messages. An entry of another shape is passed
    // over, so an object without any usable entry gives an empty list, not nothing.
    for (const auto &[file, messages] : *parsed->asObject()) {
        if (!isArrayOfObjects(messages)) continue;
        for (const JSONValue &message : *messages.asArray()) out.push_back(parseTemplateLintMessage(message));
    }
    return out;
}

// ---- stylelint ----

std::vector<Diagnostic> FormatterRegistry::parseStylelintResult(const JSONValue &result)
{
    std::vector<Diagnostic> out;
    for (const JSONValue &warning : objects(&result, "warnings")) {
        if (!warning.isObject()) continue;
        Diagnostic diagnostic = blank("stylelint");
        // The default is the reverse of the other parsers: only the exact word "warning" is a
        // warning, and a missing or unknown severity counts as an error.
        diagnostic.severity = string(&warning, "severity") == std::optional<std::string>("warning") ? Diagnostic::Severity::Warning
                                                                                                     : Diagnostic::Severity::Error;
        diagnostic.line = integer(&warning, "line").value_or(1);
        diagnostic.column = integer(&warning, "column").value_or(1);
        diagnostic.endLine = integer(&warning, "endLine");
        diagnostic.endColumn = integer(&warning, "endColumn");
        diagnostic.ruleId = string(&warning, "rule");
        diagnostic.message = string(&warning, "text").value_or("");
        out.push_back(std::move(diagnostic));
    }
    // Syntax errors come in a list of their own and are appended after the warnings. They get no
    // rule id and no end position, and count as errors whatever they say.
    for (const JSONValue &error : objects(&result, "parseErrors")) {
        if (!error.isObject()) continue;
        Diagnostic diagnostic = blank("stylelint");
        diagnostic.severity = Diagnostic::Severity::Error;
        diagnostic.line = integer(&error, "line").value_or(1);
        diagnostic.column = integer(&error, "column").value_or(1);
        diagnostic.message = string(&error, "text").value_or("syntax error");
        out.push_back(std::move(diagnostic));
    }
    return out;
}

std::optional<std::vector<Diagnostic>> FormatterRegistry::parseStylelint(std::string_view report, std::string_view)
{
    const auto parsed = parsedReport(report);
    if (!parsed || !isArrayOfObjects(*parsed)) return std::nullopt;
    std::vector<Diagnostic> out;
    for (const JSONValue &result : *parsed->asArray())
        for (auto &diagnostic : parseStylelintResult(result)) out.push_back(std::move(diagnostic));
    return out;
}

// ---- biome ----

std::optional<std::vector<Diagnostic>> FormatterRegistry::parseBiome(std::string_view report, std::string_view)
{
    const auto parsed = parsedReport(report);
    if (!parsed || !parsed->isObject()) return std::nullopt;
    const JSONValue *list = parsed->find("diagnostics");
    if (!list || !isArrayOfObjects(*list)) return std::nullopt;
    std::vector<Diagnostic> out;
    for (const JSONValue &item : *list->asArray()) {
        const JSONValue *location = object(&item, "location");
        const JSONValue *start = object(location, "start");
        const auto line = integer(start, "line"), column = integer(start, "column");
        if (!line || !column) continue;
        Diagnostic diagnostic = blank("biome");
        diagnostic.line = *line;
        diagnostic.column = *column;
        const JSONValue *end = object(location, "end");
        diagnostic.endLine = integer(end, "line");
        diagnostic.endColumn = integer(end, "column");
        diagnostic.severity = severityFromString(item.find("severity"));
        diagnostic.ruleId = string(&item, "category");
        // "description" is used only when "message" is missing or is no string; an empty message
        // is kept as it is.
        diagnostic.message = string(&item, "message").value_or(string(&item, "description").value_or(""));
        out.push_back(std::move(diagnostic));
    }
    return out;
}

// ---- oxlint ----

std::map<int64_t, std::pair<int64_t, int64_t>> FormatterRegistry::bytePositionMap(std::vector<int64_t> offsets,
                                                                                 std::string_view text)
{
    // Ascending order lets a single walk over the text answer all offsets, because the next one
    // wanted is never behind the current byte. Duplicates are harmless, since emplace keeps the
    // first entry.
    std::sort(offsets.begin(), offsets.end());
    std::map<int64_t, std::pair<int64_t, int64_t>> out;
    size_t next = 0;
    int64_t line = 1, column = 1;
    // At each byte, the offsets up to it receive the current place before the byte is counted, and
    // the walk ends early once all are answered. For an "a", a four-byte emoji and a "b", offsets
    // 0, 1 and 5 give columns 1, 2 and 4. Offsets at or past the end of the text receive the final
    // place.
    for (size_t index = 0; index < text.size() && next < offsets.size(); ++index) {
        while (next < offsets.size() && offsets[next] <= int64_t(index)) out.emplace(offsets[next++], std::pair{line, column});
        const auto byte = static_cast<unsigned char>(text[index]);
        if (byte == 0x0A) {
            ++line;
            column = 1;
        } else if (byte < 0x80 || byte > 0xBF) {
            // Only the first byte of a UTF-8 sequence advances the column; continuation bytes
            // (0x80 to 0xBF) add nothing. A first byte above 0xEF starts a four-byte character,
            // which takes two UTF-16 units. An offset inside a sequence therefore maps to the
            // column after that character.
            column += byte > 0xEF ? 2 : 1;
        }
    }
    while (next < offsets.size()) out.emplace(offsets[next++], std::pair{line, column});
    return out;
}

std::optional<std::vector<Diagnostic>> FormatterRegistry::parseOxlint(std::string_view report, std::string_view linted)
{
    const auto parsed = parsedReport(report);
    if (!parsed || !parsed->isObject()) return std::nullopt;
    const JSONValue *list = parsed->find("diagnostics");
    if (!list || !isArrayOfObjects(*list)) return std::nullopt;
    // Carries a problem from the first pass to the second. The item points into the parsed report,
    // which must stay alive until the second loop is done.
    struct Kept {
        const JSONValue *item;
        int64_t start, end;
    };
    std::vector<Kept> kept;
    std::vector<int64_t> offsets;
    for (const JSONValue &item : *list->asArray()) {
        const JSONValue *labels = item.find("labels");
        // Only the first label gives the position. A problem without labels, or whose first label
        // has no span offset, is dropped.
        if (!labels || !isArrayOfObjects(*labels) || labels->asArray()->empty()) continue;
        const JSONValue *span = object(&labels->asArray()->front(), "span");
        const auto offset = integer(span, "offset");
        if (!offset) continue;
        // Negative values are raised to 0, so that the end never lies before the start.
        const int64_t start = std::max<int64_t>(*offset, 0);
        const int64_t length = std::max<int64_t>(integer(span, "length").value_or(0), 0);
        kept.push_back({&item, start, start + length});
        offsets.push_back(start);
        offsets.push_back(start + length);
    }
    // Built once for all problems, after both offsets of each have been collected; a map per
    // problem would walk the text again every time.
    const auto places = bytePositionMap(std::move(offsets), linted);
    std::vector<Diagnostic> out;
    for (const Kept &entry : kept) {
        Diagnostic diagnostic = blank("oxlint");
        const auto start = places.find(entry.start);
        const std::pair<int64_t, int64_t> from = start != places.end() ? start->second : std::pair<int64_t, int64_t>{1, 1};
        const auto end = places.find(entry.end);
        const std::pair<int64_t, int64_t> to = end != places.end() ? end->second : from;
        diagnostic.line = from.first;
        diagnostic.column = from.second;
        diagnostic.endLine = to.first;
        diagnostic.endColumn = to.second;
        diagnostic.severity = severityFromString(entry.item->find("severity"));
        if (const auto code = string(entry.item, "code")) {
            const size_t open = code->find('(');
            // The search for "(" comes first because an empty code has no last character to look
            // at. "eslint(no-debugger)" becomes "no-debugger", and "typescript(no-explicit-any)"
            // becomes "typescript/no-explicit-any". A code of another form is kept whole.
            if (open != std::string::npos && code->back() == ')' && open + 1 < code->size()) {
                const std::string prefix = code->substr(0, open);
                const std::string name = code->substr(open + 1, code->size() - open - 2);
                diagnostic.ruleId = prefix == "eslint" ? name : prefix + "/" + name;
            } else {
                diagnostic.ruleId = *code;
            }
        }
        diagnostic.message = string(entry.item, "message").value_or("");
        diagnostic.codeHref = string(entry.item, "url");
        out.push_back(std::move(diagnostic));
    }
    return out;
}

// ---- rubocop ----

Diagnostic FormatterRegistry::parseRubocopOffense(const JSONValue &offense)
{
    Diagnostic diagnostic = blank("rubocop");
    const JSONValue *location = object(&offense, "location");
    // Two namings of the position are accepted, with the "start_" keys preferred over the plain
    // ones.
    diagnostic.line = integer(location, "start_line").value_or(integer(location, "line").value_or(1));
    diagnostic.column = integer(location, "start_column").value_or(integer(location, "column").value_or(1));
    // "last_column" is the last column covered, while the end column lies one past it. An offense
    // at column 5 with a last column of 8 ends at 9, and so does one at column 5 with a length of
    // 4.
    if (const auto last = integer(location, "last_column")) diagnostic.endColumn = *last + 1;
    else if (const auto length = integer(location, "length")) diagnostic.endColumn = diagnostic.column + *length;
    // Without a last line, the end goes on the start line, but only if an end column was found;
    // otherwise the diagnostic has no end at all.
    if (const auto lastLine = integer(location, "last_line")) diagnostic.endLine = *lastLine;
    else if (diagnostic.endColumn) diagnostic.endLine = diagnostic.line;
    const auto severity = string(&offense, "severity");
    // Rubocop's other levels, such as "convention" and "refactor", become warnings.
    diagnostic.severity = severity == std::optional<std::string>("error") || severity == std::optional<std::string>("fatal")
                              ? Diagnostic::Severity::Error
                              : Diagnostic::Severity::Warning;
    diagnostic.ruleId = string(&offense, "cop_name");
    diagnostic.message = string(&offense, "message").value_or("");
    return diagnostic;
}

std::optional<std::vector<Diagnostic>> FormatterRegistry::parseRubocop(std::string_view report, std::string_view)
{
    const auto parsed = parsedReport(report);
    if (!parsed || !parsed->isObject()) return std::nullopt;
    const JSONValue *files = parsed->find("files");
    if (!files || !isArrayOfObjects(*files)) return std::nullopt;
    std::vector<Diagnostic> out;
    for (const JSONValue &file : *files->asArray())
        for (const JSONValue &offense : objects(&file, "offenses"))
            if (offense.isObject()) out.push_back(parseRubocopOffense(offense));
    return out;
}

// ---- ruff ----

std::optional<Diagnostic::Fix> FormatterRegistry::ruffFix(const JSONValue *fix)
{
    // Only fixes that ruff itself marks "safe" are offered; those marked "unsafe" or "display" are
    // left out, though the problem is still reported.
    if (!fix || !fix->isObject() || fix->string("applicability") != std::optional<std::string>("safe")) return std::nullopt;
    const JSONValue *edits = fix->find("edits");
    // A fix here is one replacement of one range, so a ruff fix of several edits is not offered,
    // not even in part.
    if (!edits || !isArrayOfObjects(*edits) || edits->asArray()->size() != 1) return std::nullopt;
    const JSONValue &edit = edits->asArray()->front();
    const auto content = edit.string("content");
    const JSONValue *from = object(&edit, "location"), *to = object(&edit, "end_location");
    const auto startLine = integer(from, "row"), startColumn = integer(from, "column");
    const auto endLine = integer(to, "row"), endColumn = integer(to, "column");
    if (!content || !startLine || !startColumn || !endLine || !endColumn) return std::nullopt;
    // The range stays in rows and columns, as ruff reports it, and no offset into the text is
    // computed. This is why all four numbers are required above.
    return Diagnostic::Fix{*content, Diagnostic::Fix::Position{*startLine, *startColumn, *endLine, *endColumn}};
}

// Expects an object; parseRuff checks this for the whole array beforehand.
Diagnostic FormatterRegistry::parseRuffMessage(const JSONValue &message)
{
    Diagnostic diagnostic = blank("ruff");
    const JSONValue *location = object(&message, "location");
    diagnostic.line = integer(location, "row").value_or(1);
    diagnostic.column = integer(location, "column").value_or(1);
    if (const JSONValue *end = object(&message, "end_location")) {
        diagnostic.endLine = integer(end, "row");
        diagnostic.endColumn = integer(end, "column");
    }
    diagnostic.ruleId = string(&message, "code");
    diagnostic.message = string(&message, "message").value_or("");
    diagnostic.fix = ruffFix(message.find("fix"));
    return diagnostic;
}

std::optional<std::vector<Diagnostic>> FormatterRegistry::parseRuff(std::string_view report, std::string_view)
{
    const auto parsed = parsedReport(report);
    if (!parsed || !isArrayOfObjects(*parsed)) return std::nullopt;
    std::vector<Diagnostic> out;
    for (const JSONValue &message : *parsed->asArray()) out.push_back(parseRuffMessage(message));
    return out;
}

// ---- shellcheck ----

std::map<FormatterRegistry::ScalarPosition, FormatterRegistry::UTF16Place>
FormatterRegistry::scalarPositionMap(std::vector<ScalarPosition> positions, std::string_view text)
{
    // Orders by line, then column, which the single walk below relies on.
    std::sort(positions.begin(), positions.end());
    std::map<ScalarPosition, UTF16Place> out;
    size_t next = 0;
    int64_t line = 1, scalarColumn = 1, column = 1, offset = 0;
    for (size_t index = 0; index < text.size() && next < positions.size();) {
        size_t length = 0;
        const char32_t scalar = utf8CodePointAt(text, index, length);
        // A step of at least one byte keeps the loop moving when no character can be decoded at
        // this index.
        if (length == 0) length = 1;
        // Positions up to the current scalar receive its place before it is counted. With an "a",
        // an emoji and a "b", position 1:3 is the "b": it gets column 4 and offset 3, because the
        // emoji is one scalar but two UTF-16 units.
        while (next < positions.size() &&
               (positions[next].line < line || (positions[next].line == line && positions[next].column <= scalarColumn)))
            out.emplace(positions[next++], UTF16Place{column, offset});
        // A column past the end of its line is pulled back to the line break and does not run on
        // into the next line. In "ab" and a newline, 1:9 gets column 3 and offset 2.
        if (scalar == U'\n') {
            while (next < positions.size() && positions[next].line == line) out.emplace(positions[next++], UTF16Place{column, offset});
            ++line;
            scalarColumn = column = 1;
            ++offset;
        } else {
            const int width = scalar >= 0x10000 ? 2 : 1;
            ++scalarColumn;
            column += width;
            offset += width;
        }
        index += length;
    }
    while (next < positions.size()) out.emplace(positions[next++], UTF16Place{column, offset});
    // Positions beyond the text have received the place of its end. This also covers the line
    // after a final newline: for "ab" and a newline, 2:1 gets column 1 and offset 3.
    return out;
}

namespace {

// Joins shellcheck's separate replacements into one, since a fix holds a single range. The map
// must already contain every position the replacements name.
std::optional<Diagnostic::Fix> shellcheckFix(const JSONValue *fix,
                                             const std::map<FormatterRegistry::ScalarPosition, FormatterRegistry::UTF16Place> &map,
                                             std::string_view linted)
{
    if (!fix || !fix->isObject()) return std::nullopt;
    const JSONValue *replacements = fix->find("replacements");
    if (!replacements || !isArrayOfObjects(*replacements) || replacements->asArray()->empty()) return std::nullopt;
    struct Edit {
        int64_t start, end;
        std::string text;
    };
    std::vector<Edit> edits;
    for (const JSONValue &replacement : *replacements->asArray()) {
        const auto line = integer(&replacement, "line"), column = integer(&replacement, "column");
        const auto endLine = integer(&replacement, "endLine"), endColumn = integer(&replacement, "endColumn");
        const auto text = replacement.string("replacement");
        // One unusable replacement gives up the whole fix, because applying only some of the edits
        // would leave a change shellcheck did not propose, such as an opening quote without its
        // closing one.
        if (!line || !column || !endLine || !endColumn || !text) return std::nullopt;
        const auto start = map.find({*line, *column}), end = map.find({*endLine, *endColumn});
        if (start == map.end() || end == map.end() || end->second.offset < start->second.offset) return std::nullopt;
        edits.push_back({start->second.offset, end->second.offset, *text});
    }
    std::stable_sort(edits.begin(), edits.end(), [](const Edit &a, const Edit &b) { return a.start < b.start; });
    // The comparison is strict, so edits that merely touch are refused along with overlapping
    // ones. Two insertions at the same offset, whose order would matter, thus give no fix.
    for (size_t i = 0; i + 1 < edits.size(); ++i)
        if (!(edits[i].end < edits[i + 1].start)) return std::nullopt;
    // Converted to UTF-16 so that the offsets from the map index it directly.
    const std::u16string units = utf16FromUtf8(linted);
    // The offsets were counted by scalarPositionMap and not by this conversion, so they are
    // checked against the real length before they are used as indexes. After the sort and the gap
    // check, the last edit has the largest end.
    if (edits.back().end > int64_t(units.size())) return std::nullopt;
    std::u16string text;
    int64_t cursor = edits.front().start;
    for (const Edit &edit : edits) {
        // Copies the unchanged text between the previous edit and this one. For "echo $x" with a
        // quote inserted at offsets 5 and 7, the first round adds the quote and the second adds $x
        // and a quote. The result replaces offset 5, length 2, with the quoted variable.
        text.append(units, size_t(cursor), size_t(edit.start - cursor));
        text += utf16FromUtf8(edit.text);
        cursor = edit.end;
    }
    return Diagnostic::Fix{utf8FromUtf16(text),
                           Diagnostic::Fix::UTF16Range{edits.front().start, edits.back().end - edits.front().start}};
}

} // namespace

std::optional<std::vector<Diagnostic>> FormatterRegistry::parseShellcheck(std::string_view report, std::string_view linted)
{
    const auto parsed = parsedReport(report);
    if (!parsed || !parsed->isObject()) return std::nullopt;
    const JSONValue *comments = parsed->find("comments");
    // Expects the object with "comments" that shellcheck's json1 format writes; its plain json
    // format is a bare array and gives nothing.
    if (!comments || !isArrayOfObjects(*comments)) return std::nullopt;
    std::vector<ScalarPosition> positions;
    // A position counts only when both its line and column are there. The second pass looks up the
    // same pairs, so what is collected here decides what can be found later.
    const auto collect = [&](const JSONValue &item) {
        if (const auto line = integer(&item, "line"), column = integer(&item, "column"); line && column)
            positions.push_back({*line, *column});
        if (const auto line = integer(&item, "endLine"), column = integer(&item, "endColumn"); line && column)
            positions.push_back({*line, *column});
    };
    for (const JSONValue &comment : *comments->asArray()) {
        collect(comment);
        // Replacement positions go into the same list as the comments' own, so that one walk
        // serves both. A comment without a fix gives an empty array here.
        for (const JSONValue &replacement : objects(object(&comment, "fix"), "replacements"))
            if (replacement.isObject()) collect(replacement);
    }
    const auto map = scalarPositionMap(std::move(positions), linted);
    std::vector<Diagnostic> out;
    for (const JSONValue &comment : *comments->asArray()) {
        Diagnostic diagnostic = blank("shellcheck");
        const auto line = integer(&comment, "line"), column = integer(&comment, "column");
        diagnostic.line = line.value_or(1);
        // Shellcheck counts columns in scalars, so its number is not copied: the column comes from
        // the map or stays 1. The line needs no conversion.
        diagnostic.column = 1;
        if (line && column)
            if (const auto found = map.find({*line, *column}); found != map.end()) diagnostic.column = found->second.column;
        const auto endLine = integer(&comment, "endLine"), endColumn = integer(&comment, "endColumn");
        diagnostic.endLine = endLine;
        // The end column is set only when a converted one exists; an end line can stand without
        // it.
        if (endLine && endColumn)
            if (const auto found = map.find({*endLine, *endColumn}); found != map.end()) diagnostic.endColumn = found->second.column;
        // The report holds a bare number: 2086 becomes "SC2086".
        if (const auto code = integer(&comment, "code")) diagnostic.ruleId = "SC" + std::to_string(*code);
        diagnostic.severity = severityFromString(comment.find("level"));
        diagnostic.message = string(&comment, "message").value_or("");
        diagnostic.fix = shellcheckFix(object(&comment, "fix"), map, linted);
        out.push_back(std::move(diagnostic));
    }
    return out;
}

// ---- first line of a message ----

std::optional<std::string> FormatterRegistry::firstLine(std::string_view text)
{
    // Looks at the pieces between line breaks and skips empty ones. The two characters of a CRLF
    // act as two breaks with an empty piece between them, so they need no special case.
    size_t index = 0;
    while (index < text.size()) {
        // Find the end of this piece: any line break character.
        size_t end = index;
        size_t breakLength = 0;
        while (end < text.size()) {
            size_t length = 0;
            const char32_t character = utf8CodePointAt(text, end, length);
            if (length == 0) length = 1;
            // Besides LF and CR, this takes vertical tab, form feed, next line and the Unicode
            // line and paragraph separators as breaks.
            if ((character >= 0x0A && character <= 0x0D) || character == 0x85 || character == 0x2028 || character == 0x2029) {
                breakLength = length;
                break;
            }
            end += length;
        }
        if (end > index) {
            const std::string_view piece = trimmed(text.substr(index, end - index), WhiteSpace::SpacesAndTabs);
            if (piece.empty()) return std::nullopt;
            return std::string(piece);
        }
        // Reached only when the piece was empty, which means a break stands at this index. Its
        // length is at least 1, so the loop always moves forward.
        index = end + breakLength;
    }
    // The text was empty or held nothing but line breaks.
    return std::nullopt;
}

} // namespace tamb
