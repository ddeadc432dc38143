/*
 * Finds which dependency of a manifest lies under an offset, and builds the address of its
 * registry page. For package.json, jsonKey scans the text from its start and packageJSONDependency
 * keeps the key only if it sits inside a dependency section. For Bundler files, gemDependency cuts
 * out the offset's line, matches it with a regular expression and leaves the version arguments to
 * gemRequirement. Nothing is kept between calls except constant tables and compiled expressions.
 */
#include "language/ManifestDependency.h"

#include "foundation/Utf8.h"

#include <QChar>
#include <QRegularExpression>
#include <QString>
#include <QUrl>

#include <algorithm>

namespace tamb {

namespace {
namespace manifest_detail {

// Wider than JSON's own four blanks: a no-break space passes too.
bool isJSONSpace(char16_t unit) { return !QChar::isSurrogate(unit) && QChar(unit).isSpace(); }

std::string slice(std::u16string_view text, TextRange range) { return utf8FromUtf16(text.substr(size_t(range.location), size_t(range.length))); }

// Half open: {5, 3} holds 5, 6 and 7 but not 8, and an empty range holds nothing.
bool contains(TextRange range, std::ptrdiff_t offset) { return range.location <= offset && offset < range.location + range.length; }

// Group 1 is the opening quote, which \1 demands again at the end; group 2 is the name and group 3
// the rest of the line. Only blanks and a receiver such as "spec." may come before the method, so
// a line starting with "#" does not match.
const QRegularExpression &gemDeclaration()
{
    static const QRegularExpression expression(
        QStringLiteral("^[ \\t]*(?:\\w+\\.)?(?:gem|add_dependency|add_runtime_dependency|add_development_dependency)[ \\t(]+([\"'])([^\"']+)\\1(.*)$"),
        QRegularExpression::UseUnicodePropertiesOption);
    return expression;
}

// An empty pair of quotes has to match as well, or its second quote would open the next match and
// shift all later ones.
const QRegularExpression &quotedArgument()
{
    static const QRegularExpression expression(QStringLiteral("([\"'])([^\"']*)\\1"));
    return expression;
}

} // namespace manifest_detail
} // namespace

using namespace manifest_detail;

std::string rawValue(ManifestKind kind) { return kind == ManifestKind::npm ? "npm" : "bundler"; }

std::optional<ManifestKind> detectManifestKind(std::optional<std::string_view> filePath)
{
    if (!filePath) return std::nullopt;
    // The name has to match whole, apart from the .gemspec ending, so "Gemfile.lock" gives none.
    const size_t slash = filePath->rfind('/');
    const std::string_view name = slash == std::string_view::npos ? *filePath : filePath->substr(slash + 1);
    if (name == "package.json") return ManifestKind::npm;
    if (name == "Gemfile" || name == "gems.rb" || name.ends_with(".gemspec")) return ManifestKind::bundler;
    return std::nullopt;
}

const std::vector<std::string> &ManifestDependency::npmSections()
{
    static const std::vector<std::string> sections = {"dependencies", "devDependencies", "peerDependencies",
                                                      "optionalDependencies", "resolutions", "overrides"};
    return sections;
}

// One forward pass, not a full parser. `path` holds the keys of the open containers, `key` the
// latest key in the current one, and `hit` the range once the offset is found. For
// {"dependencies":{"left":"1"}} and offset 19, the path is "" and "dependencies", the name "left",
// the hit {18, 4} and the value "1".
std::optional<ManifestDependency::JSONKey> ManifestDependency::jsonKey(std::ptrdiff_t offset, std::u16string_view text)
{
    struct PendingKey {
        TextRange range;
        std::vector<std::string> path;
    };
    const std::ptrdiff_t length = std::ptrdiff_t(text.size());
    std::ptrdiff_t position = 0;
    std::vector<std::string> path;
    std::optional<PendingKey> key;
    std::optional<TextRange> hit;
    const auto finish = [&](std::optional<std::string> value) -> std::optional<JSONKey> {
        if (!key || !hit) return std::nullopt;
        return JSONKey{key->path, slice(text, key->range), *hit, std::move(value)};
    };
    while (position < length) {
        const char16_t unit = text[size_t(position)];
        if (unit == u'"') {
            // A backslash skips the unit after it, so an escaped quote does not end the string.
            // The skip may overshoot the end; the next check catches that along with an unclosed
            // string.
            std::ptrdiff_t at = position + 1;
            while (at < length && text[size_t(at)] != u'"') at += text[size_t(at)] == u'\\' ? 2 : 1;
            if (at >= length) return std::nullopt;
            const TextRange content{position + 1, at - position - 1};
            const std::ptrdiff_t after = at + 1;
            std::ptrdiff_t next = after;
            while (next < length && isJSONSpace(text[size_t(next)])) ++next;
            // A string is a key exactly when a colon follows it, with blanks allowed between.
            if (next < length && text[size_t(next)] == u':') {
                // The next key arrived before any string value, as after "a": 1, so the key
                // already hit is reported without a value.
                if (hit) return finish(std::nullopt);
                key = PendingKey{content, path};
                // Does not return yet: the value still lies ahead in the text.
                if (contains(content, offset)) hit = content;
                position = next + 1;
            } else {
                if (key && hit) return finish(slice(text, content));
                // The pointer is on the value itself. Strings directly inside an array never get
                // here, because the opening bracket cleared `key`.
                if (key && contains(content, offset)) {
                    hit = content;
                    return finish(slice(text, content));
                }
                position = after;
            }
        } else if (unit == u'{' || unit == u'[') {
            if (hit) return finish(std::nullopt);
            // The key just read names the container; the outermost object and array elements get
            // "". The key is then cleared so that it cannot pass for a key of the contents.
            path.push_back(key ? slice(text, key->range) : std::string());
            key.reset();
            ++position;
        } else if (unit == u'}' || unit == u']') {
            if (hit) return finish(std::nullopt);
            // A surplus closing bracket is tolerated rather than popping an empty path.
            if (!path.empty()) path.pop_back();
            key.reset();
            ++position;
        } else {
            ++position;
        }
        // The scan has passed the offset without a hit: it was on a quote, punctuation or a
        // number, or was negative. The rest need not be read.
        if (!hit && offset < position) return std::nullopt;
    }
    // The text broke off after the key that was hit, before its value.
    if (hit) return finish(std::nullopt);
    return std::nullopt;
}

std::optional<ManifestDependency> ManifestDependency::packageJSONDependency(std::ptrdiff_t offset, std::u16string_view text)
{
    const auto key = jsonKey(offset, text);
    if (!key) return std::nullopt;
    const auto &sections = npmSections();
    // Any container on the path will do, so a key nested deeper under "overrides" counts. The
    // section's own key does not, since its path holds only what encloses it.
    const bool inSection = std::any_of(key->path.begin(), key->path.end(), [&](const std::string &container) {
        return std::find(sections.begin(), sections.end(), container) != sections.end();
    });
    if (!inSection) return std::nullopt;
    return ManifestDependency{key->name, key->value, key->hit};
}

std::optional<ManifestDependency> ManifestDependency::gemDependency(std::ptrdiff_t offset, std::u16string_view text)
{
    if (offset < 0 || offset > std::ptrdiff_t(text.size())) return std::nullopt;
    // The line of the offset, its terminator included: a line feed, a
    // carriage return (with the line feed after it), or a line, paragraph
    // or next-line separator.
    const auto isBreak = [](char16_t c) { return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029 || c == 0x85; };
    // An offset at the very end is moved back onto the last unit so that it belongs to the last
    // line; empty text stays at 0.
    size_t lineStart = std::min(size_t(offset), text.size() ? text.size() - 1 : 0);
    // On the line feed of a CR LF pair, step back to the carriage return. Otherwise the loop below
    // would take that return for the end of the previous line.
    if (lineStart < text.size() && text[lineStart] == u'\n' && lineStart > 0 && text[lineStart - 1] == u'\r') --lineStart;
    while (lineStart > 0 && !isBreak(text[lineStart - 1])) --lineStart;
    size_t lineEnd = lineStart;
    while (lineEnd < text.size() && !isBreak(text[lineEnd])) ++lineEnd;
    if (lineEnd < text.size()) lineEnd += text[lineEnd] == u'\r' && lineEnd + 1 < text.size() && text[lineEnd + 1] == u'\n' ? 2 : 1;
    const QString line = QString::fromStdU16String(std::u16string(text.substr(lineStart, lineEnd - lineStart)));
    const QRegularExpressionMatch match = gemDeclaration().match(line);
    if (!match.hasMatch() || match.capturedStart(2) < 0) return std::nullopt;
    // The match counts from the line's start. With the line at 20, gem "rails" has its name at 5,
    // which gives {25, 5} and accepts offsets 25 to 29.
    const TextRange name{std::ptrdiff_t(lineStart) + match.capturedStart(2), match.capturedLength(2)};
    if (!contains(name, offset)) return std::nullopt;
    const std::u16string rest = match.capturedStart(3) < 0 ? std::u16string() : match.captured(3).toStdU16String();
    return ManifestDependency{match.captured(2).toStdString(), gemRequirement(rest), name};
}

// For , "~> 7.0", ">= 7.0.3", require: "x" the result is "~> 7.0, >= 7.0.3".
std::optional<std::string> ManifestDependency::gemRequirement(std::u16string_view rest)
{
    const QString text = QString::fromStdU16String(std::u16string(rest));
    std::string joined;
    QRegularExpressionMatchIterator matches = quotedArgument().globalMatch(text);
    while (matches.hasNext()) {
        const QString argument = matches.next().captured(2);
        if (argument.isEmpty()) continue;
        const QChar first = argument.front();
        char32_t codePoint = first.unicode();
        if (first.isHighSurrogate() && argument.size() > 1) codePoint = QChar::surrogateToUcs4(first, argument[1]);
        // A constraint starts with a number or a comparison sign. Other quoted arguments, such as
        // a path or a group name, fail this test and are passed over.
        if (!QChar::isNumber(codePoint) && !QStringLiteral("~><=!").contains(first)) continue;
        if (!joined.empty()) joined += ", ";
        joined += argument.toStdString();
    }
    // No constraint is reported as no value, not as an empty string.
    if (joined.empty()) return std::nullopt;
    return joined;
}

std::optional<std::string> ManifestDependency::registryURL(ManifestKind kind, std::string_view name)
{
    // The name is appended unescaped, so a scoped "@babel/core" keeps its "@" and slash. The
    // strict parse then refuses names with characters that a URL may not hold.
    const std::string address =
        (kind == ManifestKind::npm ? std::string("https://www.npmjs.com/package/") : std::string("https://rubygems.org/gems/")) +
        std::string(name);
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    return address;
}

} // namespace tamb
