/*
 * Finds lint-suppressing comments with one regular expression per tool and reports them as offsets
 * into the caller's text. matchFamily does the work for a single tool. existingDirective first
 * learns the tool from a sample directive and then searches the given line, while directiveAt
 * tries the tools in table order on the line around a location. Both pass matchFamily a slice of
 * the text together with the slice's start, so the results fit the whole text. The table of tools
 * is built on first use and never changed.
 */
#include "language/LintDisableDirective.h"

#include "foundation/LineUtilities.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>

namespace tamb::LintDisableDirective {

namespace {

// matchFamily reads the groups by name, so a new pattern must call its list "rules" and its verb,
// if captured, "verb".
struct Family {
    const char *source;
    QRegularExpression regex;
    const char *fixedVerb; // empty when the pattern captures the verb
    bool biomeRule;        // one trimmed rule rather than a list
};

const std::vector<Family> &families()
{
    static const std::vector<Family> all = [] {
        const auto family = [](const char *source, const char *pattern, const char *verb, bool biome) {
            return Family{source, QRegularExpression(QString::fromUtf8(pattern)), verb, biome};
        };
        // The longer verbs come first. Were "disable" tried first, its \b would hold before the
        // hyphen of "disable-next-line", and "-next-line" would be read as rules. The lists stop
        // at "*" or "-->", so the end of a block or HTML comment stays out of them.
        return std::vector<Family>{
            family("eslint", R"(eslint-(?<verb>disable-next-line|disable-line|disable|enable)\b[ \t]*(?<rules>(?:(?!-->)[^*\n])*))", "", false),
            family("oxlint", R"(oxlint-(?<verb>disable-next-line|disable-line|disable|enable)\b[ \t]*(?<rules>(?:(?!-->)[^*\n])*))", "", false),
            family("ember-template-lint", R"(template-lint-(?<verb>disable|enable)\b[ \t]*(?<rules>[^}\n]*))", "", false),
            family("stylelint", R"(stylelint-(?<verb>disable-next-line|disable-line|disable|enable)\b[ \t]*(?<rules>(?:(?!-->)[^*\n])*))", "", false),
            family("biome", R"(biome-ignore[ \t]+(?<rules>[^:\n]+):)", "ignore", true),
            family("shellcheck", R"(shellcheck[ \t]+(?:[a-z-]+=\S*[ \t]+)*disable=(?<rules>[A-Za-z0-9,]*))", "disable", false),
            family("rubocop", R"(rubocop:(?<verb>disable|enable|todo)\b[ \t]*(?<rules>[^\n]*))", "", false),
            family("ruff", R"((?<verb>(?:ruff:[ \t]*)?noqa)\b[ \t]*:?[ \t]*(?<rules>[A-Z0-9][A-Z0-9, \t]*)?)", "", false),
        };
    }();
    return all;
}

// The list's text before any " -- " description, trailing blanks dropped.
std::u16string_view trimmedList(std::u16string_view ruleText)
{
    // The dashes need a blank on both sides, so hyphens inside a rule name do not end the list.
    if (const size_t dashes = ruleText.find(u" -- "); dashes != std::u16string_view::npos) ruleText = ruleText.substr(0, dashes);
    while (!ruleText.empty() && (ruleText.back() == u' ' || ruleText.back() == u'\t')) ruleText.remove_suffix(1);
    return ruleText;
}

std::string utf8(std::u16string_view text) { return QString::fromUtf16(text.data(), qsizetype(text.size())).toStdString(); }

// Takes the tool's first match in `text`. `offset` is where `text` starts in the whole text and is
// added to every position returned.
std::optional<Match> matchFamily(const Family &family, std::u16string_view text, std::ptrdiff_t offset)
{
    const QString subject = QString::fromUtf16(text.data(), qsizetype(text.size()));
    const QRegularExpressionMatch found = family.regex.match(subject);
    if (!found.hasMatch()) return std::nullopt;
    Match match;
    match.source = family.source;
    // capturedStart is -1 for a group that is absent or took no part. Dropping the blanks turns
    // "ruff: noqa" into "ruff:noqa", which stays distinct from a plain "noqa" when verbs are
    // compared.
    if (found.capturedStart(u"verb") >= 0) match.verb = found.captured(u"verb").remove(QLatin1Char(' ')).toStdString();
    else match.verb = family.fixedVerb;
    const bool hasRules = found.capturedStart(u"rules") >= 0;
    const std::u16string ruleText = hasRules ? found.captured(u"rules").toStdU16String() : std::u16string();
    // With offset 100, "eslint-disable-line no-console -- why" has its list at 20 and a trimmed
    // length of 10, so listEnd is 130. The range below still covers the description.
    if (hasRules) match.listEnd = std::ptrdiff_t(found.capturedStart(u"rules")) + std::ptrdiff_t(trimmedList(ruleText).size()) + offset;
    else match.listEnd = std::ptrdiff_t(found.capturedEnd()) + offset;
    if (family.biomeRule) {
        std::u16string_view rule = ruleText;
        while (!rule.empty() && (rule.front() == u' ' || rule.front() == u'\t')) rule.remove_prefix(1);
        while (!rule.empty() && (rule.back() == u' ' || rule.back() == u'\t')) rule.remove_suffix(1);
        if (!rule.empty()) match.rules.push_back(utf8(rule));
    } else {
        match.rules = parseRuleList(ruleText);
    }
    match.range = {std::ptrdiff_t(found.capturedStart()) + offset, std::ptrdiff_t(found.capturedLength())};
    return match;
}

} // namespace

std::vector<std::string> parseRuleList(std::u16string_view ruleText)
{
    std::vector<std::string> rules;
    const std::u16string_view list = trimmedList(ruleText);
    size_t start = 0;
    // Runs one step past the end so that the last rule is stored too. In "no-alert, no-eval" the
    // blank after the comma closes an empty piece, which is skipped.
    for (size_t i = 0; i <= list.size(); ++i) {
        if (i < list.size() && list[i] != u',' && list[i] != u' ' && list[i] != u'\t') continue;
        if (i > start) rules.push_back(utf8(list.substr(start, i - start)));
        start = i + 1;
    }
    return rules;
}

std::optional<Match> existingDirective(std::u16string_view directiveText, TextRange lineRange, std::u16string_view text)
{
    const QString directive = QString::fromUtf16(directiveText.data(), qsizetype(directiveText.size()));
    const auto family = std::find_if(families().begin(), families().end(),
                                     [&](const Family &candidate) { return candidate.regex.match(directive).hasMatch(); });
    if (family == families().end()) return std::nullopt;
    const auto wanted = matchFamily(*family, directiveText, 0);
    // Must come before the slice: substr throws when its start is past the end, and a negative
    // location would become a huge size_t.
    if (!wanted || lineRange.location < 0 || lineRange.end() > std::ptrdiff_t(text.size())) return std::nullopt;
    auto found = matchFamily(*family, text.substr(size_t(lineRange.location), size_t(lineRange.length)), lineRange.location);
    // Only tool and verb have to agree; a directive that lists other rules is still returned.
    if (!found || found->verb != wanted->verb) return std::nullopt;
    return found;
}

std::optional<Match> directiveAt(std::u16string_view text, std::ptrdiff_t location)
{
    // A location equal to the size is valid: it is the caret after the last character.
    if (location < 0 || location > std::ptrdiff_t(text.size())) return std::nullopt;
    const TextRange line = lineRangeOf(text, {location, 0});
    const std::u16string_view lineText = text.substr(size_t(line.location), size_t(line.length));
    for (const Family &family : families()) {
        auto found = matchFamily(family, lineText, line.location);
        // A match elsewhere on the line does not end the search; the next tool is tried.
        if (found && found->range.location <= location && location <= found->range.end()) return found;
    }
    return std::nullopt;
}

} // namespace tamb::LintDisableDirective
