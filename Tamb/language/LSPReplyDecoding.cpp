/*
 * Turns JSON replies from LSP servers and from tsserver into locations, hover text and
 * diagnostics, with one family of decoders for each protocol. Both families give one-based lines
 * and columns: LSP positions count from zero and are shifted by one, while tsserver's are taken as
 * they come. The small helpers at the top check the type of each member before it is read, so a
 * missing or mistyped required member makes a decoder return nothing. List decoders skip an entry
 * that fails to decode, but an array holding anything other than objects is dropped whole. The
 * last two methods turn a rule id back into a code value and find the position at the end of a
 * text.
 */
#include "language/LSPState.h"

#include <charconv>
#include <filesystem>

#include "foundation/PercentEncoding.h"
#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"

namespace tamb {

namespace {

constexpr std::string_view kFence = "```";

// The result points into the given object, so it is good only while the reply is alive and
// unchanged. A member of another type, JSON null included, counts as missing.
const JSONValue *objectMember(const JSONValue &object, std::string_view key)
{
    const JSONValue *member = object.find(key);
    return member && member->isObject() ? member : nullptr;
}

// A number with a fraction is treated like a missing member; callers choose the fallback with
// value_or or give up.
std::optional<int64_t> integerMember(const JSONValue &object, std::string_view key)
{
    const JSONValue *member = object.find(key);
    if (!member || !member->isNumber() || !member->isInteger()) return std::nullopt;
    return member->asInteger();
}

std::optional<std::string> textMember(const JSONValue &object, std::string_view key)
{
    return object.string(key);
}

// An array whose every element is an integer; nothing otherwise.
std::optional<std::vector<int64_t>> integerArray(const JSONValue *value)
{
    // All or nothing: one element that is not an integer discards the whole list, while an empty
    // array gives an empty list rather than nothing.
    if (!value || !value->isArray()) return std::nullopt;
    std::vector<int64_t> out;
    for (const JSONValue &element : *value->asArray()) {
        if (!element.isNumber() || !element.isInteger()) return std::nullopt;
        out.push_back(*element.asInteger());
    }
    return out;
}

// An array whose every element is an object; nothing otherwise.
const JSONValue::Array *objectArray(const JSONValue *value)
{
    // The elements are checked before the array is handed out, so callers can iterate and call
    // find on each without testing again. The array still belongs to the reply. An empty array
    // gives a valid pointer, not null.
    if (!value || !value->isArray()) return nullptr;
    for (const JSONValue &element : *value->asArray())
        if (!element.isObject()) return nullptr;
    return value->asArray();
}

// Accepts an optional sign and digits that fill the whole text: "+12" gives 12 and "-3" gives -3,
// while "12a", "" and a value too large for int64_t give nothing.
std::optional<int64_t> parseDecimal(std::string_view text)
{
    // from_chars takes a leading minus but no plus, so the plus is stripped here. Without the
    // inner check, "+-5" would then be read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Stopping before the end means trailing characters, as in "12a", which from_chars itself does
    // not report as an error.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Resolves symbolic links in the part of the path that exists and normalizes the rest, so a file
// that is not on disk still gets a path. This reads the file system; on an error the path is
// returned as given.
std::string resolvedPath(const std::string &path)
{
    std::error_code error;
    const auto resolved = std::filesystem::weakly_canonical(path, error);
    return error ? path : resolved.string();
}

std::string fenced(std::string_view language, std::string_view value)
{
    std::string out(kFence);
    out += language;
    out += '\n';
    out += value;
    out += '\n';
    out += kFence;
    return out;
}

// Puts a blank line between the parts that are not empty. It always holds a value, an empty string
// at worst, which is why lspHoverText can dereference the result directly.
std::optional<std::string> joinedParts(const std::vector<std::string> &parts)
{
    std::string joined;
    for (const std::string &part : parts) {
        if (part.empty()) continue;
        if (!joined.empty()) joined += "\n\n";
        joined += part;
    }
    return joined;
}

} // namespace

std::optional<std::string> LSPState::fileURL(std::string_view uri)
{
    const size_t colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string scheme(uri.substr(0, colon));
    for (char &c : scheme) {
        // Schemes ignore case, so "FILE:" is lowered before the comparison.
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!allowed) return std::nullopt;
    }
    if (scheme != "file") return std::nullopt;
    std::string_view rest = uri.substr(colon + 1);
    // The query and fragment are cut before decoding; done afterwards, an encoded "%23" in a file
    // name would be taken for the start of a fragment.
    rest = rest.substr(0, rest.find_first_of("?#"));
    // After "//" comes a host, which is dropped whatever it says; the path starts at the next
    // slash. The form "file:/path" has no host and skips this step.
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(slash);
    }
    if (rest.empty() || rest.front() != '/') return std::nullopt;
    const auto path = strictlyPercentDecoded(rest);
    // An encoded "%00" would put a NUL in the path, and system calls would see only the text
    // before it.
    if (!path || path->find('\0') != std::string::npos) return std::nullopt;
    return resolvedPath(*path);
}

std::optional<LSPState::Location> LSPState::lspLocation(const JSONValue &object)
{
    if (!object.isObject()) return std::nullopt;
    // LSP answers with either a Location (uri, range) or a LocationLink (targetUri,
    // targetSelectionRange). The selection range is preferred because it covers the name itself,
    // not the whole declaration.
    const JSONValue *target = object.find("uri") ? object.find("uri") : object.find("targetUri");
    const JSONValue *range = object.find("targetSelectionRange") ? object.find("targetSelectionRange") : object.find("range");
    if (!target || !target->isString() || !range || !range->isObject()) return std::nullopt;
    const auto url = fileURL(*target->asString());
    const JSONValue *start = objectMember(*range, "start");
    if (!url || !start) return std::nullopt;
    const int64_t line = integerMember(*start, "line").value_or(0);
    const int64_t character = integerMember(*start, "character").value_or(0);
    int64_t length = 0;
    if (const JSONValue *end = objectMember(*range, "end"); end && integerMember(*end, "line").value_or(0) == line)
        length = std::max<int64_t>(0, integerMember(*end, "character").value_or(0) - character);
    return Location{*url, line + 1, character + 1, length};
}

// The result may be a single object, an array or null; null and other types give an empty list.
std::vector<LSPState::Location> LSPState::lspLocations(const JSONValue *result)
{
    std::vector<Location> locations;
    if (!result) return locations;
    if (result->isObject()) {
        if (auto location = lspLocation(*result)) locations.push_back(std::move(*location));
    } else if (const auto *array = objectArray(result)) {
        for (const JSONValue &element : *array)
            if (auto location = lspLocation(element)) locations.push_back(std::move(*location));
    }
    return locations;
}

std::optional<LSPState::Location> LSPState::tsLocation(const JSONValue &span)
{
    if (!span.isObject()) return std::nullopt;
    const auto file = textMember(span, "file");
    const JSONValue *start = objectMember(span, "start");
    if (!file || !start) return std::nullopt;
    // Unlike in lspLocation, a missing line or offset rejects the span instead of falling back to
    // the start.
    const auto line = integerMember(*start, "line");
    const auto offset = integerMember(*start, "offset");
    if (!line || !offset) return std::nullopt;
    int64_t length = 0;
    if (const JSONValue *end = objectMember(span, "end"); end && integerMember(*end, "line") == line)
        length = std::max<int64_t>(0, integerMember(*end, "offset").value_or(*offset) - *offset);
    return Location{*file, *line, *offset, length};
}

std::vector<LSPState::Location> LSPState::tsLocations(const JSONValue *body)
{
    std::vector<Location> locations;
    if (const auto *array = objectArray(body))
        for (const JSONValue &element : *array)
            if (auto location = tsLocation(element)) locations.push_back(std::move(*location));
    return locations;
}

// An element is either a plain string, kept as it is, or an object whose value is put in a code
// fence. An object without a language still gets a fence, with no language named on it.
std::optional<std::string> LSPState::markedStringText(const JSONValue &element)
{
    if (element.isString()) return element.asString();
    if (!element.isObject()) return std::nullopt;
    const auto value = textMember(element, "value");
    if (!value) return std::nullopt;
    return fenced(textMember(element, "language").value_or(""), *value);
}

// Contents come as a string, an object or an array of strings and objects. They are reduced to
// parts, joined and trimmed.
std::optional<std::string> LSPState::lspHoverText(const JSONValue *result)
{
    if (!result || !result->isObject()) return std::nullopt;
    const JSONValue *contents = result->find("contents");
    if (!contents) return std::nullopt;
    std::vector<std::string> parts;
    if (contents->isString()) {
        parts.push_back(*contents->asString());
    } else if (contents->isObject()) {
        if (const auto value = textMember(*contents, "value")) {
            // A language marks a code snippet that needs a fence; without one the value is markup
            // that already carries its own formatting.
            const auto language = textMember(*contents, "language");
            parts.push_back(language ? fenced(*language, *value) : *value);
        }
    } else if (contents->isArray()) {
        for (const JSONValue &element : *contents->asArray())
            if (auto text = markedStringText(element)) parts.push_back(std::move(*text));
    }
    const std::string joined = *joinedParts(parts);
    const std::string text(trimmed(joined, WhiteSpace::Unicode));
    // A hover that says only "any" tells the user nothing, so it counts as no hover. The test
    // compares with the exact output of fenced, so a change to that format must keep the two in
    // step.
    if (text.empty() || text == fenced("typescript", "any")) return std::nullopt;
    return text;
}

std::optional<std::string> LSPState::tsQuickInfoText(const JSONValue *body)
{
    if (!body || !body->isObject()) return std::nullopt;
    const auto display = textMember(*body, "displayString");
    // Only an "any" without a kind is a candidate for hiding; it is still shown below if
    // documentation comes with it.
    const bool bareAny = textMember(*body, "kind").value_or("").empty() && display == "any";
    std::vector<std::string> parts;
    bool hasDisplay = false;
    if (display && !display->empty()) {
        parts.push_back(fenced("typescript", *display));
        hasDisplay = true;
    }
    const auto documentation = textMember(*body, "documentation");
    if (documentation && !documentation->empty()) {
        // Documentation is either one string or an array of pieces. The pieces are fragments of
        // one text, so they are joined without a separator.
        parts.push_back(*documentation);
    } else if (const auto *pieces = objectArray(body->find("documentation"))) {
        std::string text;
        for (const JSONValue &piece : *pieces) text += textMember(piece, "text").value_or("");
        if (!text.empty()) parts.push_back(text);
    }
    if (parts.empty() || (bareAny && hasDisplay && parts.size() == 1)) return std::nullopt;
    return joinedParts(parts);
}

// Builds an id such as "TS2304" from the prefix "TS" and the code 2304. diagnosticCodeValue undoes
// this.
std::optional<std::string> LSPState::lspRuleId(const std::string &prefix, const JSONValue &code)
{
    if (!code.isNumber() || !code.isInteger()) return std::nullopt;
    return prefix + std::to_string(*code.asInteger());
}

std::optional<Diagnostic::RelatedInfo> LSPState::lspRelatedInfo(const JSONValue &object)
{
    const auto message = textMember(object, "message");
    const JSONValue *location = objectMember(object, "location");
    if (!message || !location) return std::nullopt;
    const auto uri = textMember(*location, "uri");
    const auto path = uri ? fileURL(*uri) : std::nullopt;
    const JSONValue *range = objectMember(*location, "range");
    const JSONValue *start = range ? objectMember(*range, "start") : nullptr;
    if (!path || !start) return std::nullopt;
    return Diagnostic::RelatedInfo{*path, integerMember(*start, "line").value_or(0) + 1,
                                   integerMember(*start, "character").value_or(0) + 1, *message};
}

// Needs a start position and a message; the rest is optional. The labels supply the source name
// and, where set, the prefix for numeric codes.
std::optional<Diagnostic> LSPState::lspDiagnostic(const JSONValue &object, const DiagnosticLabels &kind)
{
    const JSONValue *range = objectMember(object, "range");
    const JSONValue *start = range ? objectMember(*range, "start") : nullptr;
    const auto message = textMember(object, "message");
    if (!start || !message) return std::nullopt;

    const std::vector<int64_t> tags = integerArray(object.find("tags")).value_or(std::vector<int64_t>{});
    Diagnostic diagnostic;
    const JSONValue *severityValue = object.find("severity");
    if (severityValue) {
        // A severity that is present but not an integer is treated as 1, an error. With no
        // severity member at all, the default of Diagnostic stays.
        const int64_t severity = severityValue->isNumber() && severityValue->isInteger() ? *severityValue->asInteger() : 1;
        if (severity == 1) {
            diagnostic.severity = Diagnostic::Severity::Error;
        } else if (severity == 2 || severity == 3 || (severity == 4 && !tags.empty())) {
            diagnostic.severity = Diagnostic::Severity::Warning;
        } else {
            return std::nullopt;
        }
    }
    for (int64_t tag : tags) {
        if (tag == 1) diagnostic.tags.insert(Diagnostic::Tag::Unnecessary);
        if (tag == 2) diagnostic.tags.insert(Diagnostic::Tag::Deprecated);
    }
    // Unused code is never shown as an error, whatever the server says.
    if (diagnostic.tags.contains(Diagnostic::Tag::Unnecessary)) diagnostic.severity = Diagnostic::Severity::Warning;

    diagnostic.line = integerMember(*start, "line").value_or(0) + 1;
    diagnostic.column = integerMember(*start, "character").value_or(0) + 1;
    if (const JSONValue *end = objectMember(*range, "end")) {
        // The two ends are set independently, so one may be present without the other.
        if (const auto line = integerMember(*end, "line")) diagnostic.endLine = *line + 1;
        if (const auto character = integerMember(*end, "character")) diagnostic.endColumn = *character + 1;
    }
    if (const JSONValue *code = object.find("code")) {
        // A string code is used as it stands; a numeric one is kept only where a prefix is set.
        if (code->isString()) diagnostic.ruleId = code->asString();
        else if (kind.numericCodePrefix) diagnostic.ruleId = lspRuleId(*kind.numericCodePrefix, *code);
    }
    if (const JSONValue *data = objectMember(object, "data"))
        if (const auto *actions = objectArray(data->find("code_actions")))
            for (const JSONValue &element : *actions)
                if (auto action = LSPCodeAction::fromLSP(element)) diagnostic.codeActions.push_back(std::move(*action));
    if (const auto *related = objectArray(object.find("relatedInformation")))
        for (const JSONValue &element : *related)
            if (auto info = lspRelatedInfo(element)) diagnostic.related.push_back(std::move(*info));
    if (const JSONValue *description = objectMember(object, "codeDescription"))
        diagnostic.codeHref = textMember(*description, "href");
    diagnostic.message = *message;
    diagnostic.source = kind.sourceLabel;
    return diagnostic;
}

std::optional<std::string> LSPState::tsRuleId(const std::string &prefix, const JSONValue &object)
{
    const JSONValue *code = object.find("code");
    return code ? lspRuleId(prefix, *code) : std::nullopt;
}

std::optional<Diagnostic::RelatedInfo> LSPState::tsRelatedInfo(const JSONValue &object)
{
    const auto message = textMember(object, "message");
    const JSONValue *span = objectMember(object, "span");
    const auto file = span ? textMember(*span, "file") : std::nullopt;
    const JSONValue *start = span ? objectMember(*span, "start") : nullptr;
    if (!message || !file || !start) return std::nullopt;
    // The path is resolved here as fileURL does for LSP, so both protocols name a file in the same
    // form.
    return Diagnostic::RelatedInfo{resolvedPath(*file), integerMember(*start, "line").value_or(1),
                                   integerMember(*start, "offset").value_or(1), *message};
}

std::optional<Diagnostic> LSPState::tsDiagnostic(const JSONValue &object, const DiagnosticLabels &kind)
{
    const JSONValue *start = objectMember(object, "start");
    const auto text = textMember(object, "text");
    if (!start || !text) return std::nullopt;
    Diagnostic diagnostic;
    // A missing category counts as an error, and "message" is shown as a warning. Other
    // categories, such as "suggestion", drop the diagnostic.
    const std::string category = textMember(object, "category").value_or("error");
    if (category == "error") diagnostic.severity = Diagnostic::Severity::Error;
    else if (category == "warning" || category == "message") diagnostic.severity = Diagnostic::Severity::Warning;
    else return std::nullopt;
    // tsserver marks these by the key alone.
    if (object.find("reportsUnnecessary")) diagnostic.tags.insert(Diagnostic::Tag::Unnecessary);
    if (object.find("reportsDeprecated")) diagnostic.tags.insert(Diagnostic::Tag::Deprecated);
    if (diagnostic.tags.contains(Diagnostic::Tag::Unnecessary)) diagnostic.severity = Diagnostic::Severity::Warning;

    // tsserver positions already count from one, so nothing is added and the fallback is 1.
    diagnostic.line = integerMember(*start, "line").value_or(1);
    diagnostic.column = integerMember(*start, "offset").value_or(1);
    if (const JSONValue *end = objectMember(object, "end")) {
        diagnostic.endLine = integerMember(*end, "line");
        diagnostic.endColumn = integerMember(*end, "offset");
    }
    if (kind.numericCodePrefix) diagnostic.ruleId = tsRuleId(*kind.numericCodePrefix, object);
    if (const auto *related = objectArray(object.find("relatedInformation")))
        for (const JSONValue &element : *related)
            if (auto info = tsRelatedInfo(element)) diagnostic.related.push_back(std::move(*info));
    diagnostic.message = *text;
    diagnostic.source = kind.sourceLabel;
    return diagnostic;
}

// Gives back the code as a number where possible: with the prefix "TS", "TS2304" becomes 2304. An
// id without the prefix is tried as a whole, so "2304" also becomes a number, while "no-undef"
// stays a string.
std::optional<std::variant<int64_t, std::string>> LSPState::diagnosticCodeValue(const std::optional<std::string> &ruleId,
                                                                               const std::optional<std::string> &prefix)
{
    if (!ruleId) return std::nullopt;
    if (prefix && ruleId->starts_with(*prefix)) {
        const std::string_view rest = std::string_view(*ruleId).substr(prefix->size());
        if (const auto value = parseDecimal(rest)) return *value;
    }
    if (const auto value = parseDecimal(*ruleId)) return *value;
    return *ruleId;
}

std::pair<int64_t, int64_t> LSPState::tsEndPosition(std::string_view text)
{
    int64_t lines = 1;
    size_t lastStart = 0;
    for (size_t index = text.find('\n'); index != std::string_view::npos; index = text.find('\n', index + 1)) {
        ++lines;
        lastStart = index + 1;
    }
    return {lines, int64_t(utf16Length(text.substr(lastStart))) + 1};
}

} // namespace tamb
