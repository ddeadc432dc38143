/*
 * Builds the text edit that silences one rule at one place with the comment its linter
 * understands. A diagnostic's source first selects a directive, which carries its placement form
 * and its wording; edit then finds the line at the offset and hands both to the function for that
 * form. Each of those looks for a directive already in place and reports it as sufficient or adds
 * the rule to its list, and otherwise composes a new comment. The text is never changed here:
 * results are ranges and replacements in its original UTF-16 offsets.
 */
#include "language/DiagnosticIgnore.h"

#include "foundation/LineUtilities.h"
#include "foundation/WhiteSpace.h"
#include "language/Diagnostic.h"
#include "language/LintDisableDirective.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>

namespace tamb {

namespace {

using Form = DisableDirective::Form;

DisableDirective nextLineDirective(std::u16string prefix, std::u16string suffix, bool joins)
{
    return {Form::nextLine, std::move(prefix), std::move(suffix), joins, {}};
}

// A problem at 1:1 without an end line is taken to concern the whole file; the same place with an
// end line is handled like any other.
bool atTopOfFile(const Diagnostic &diagnostic) { return diagnostic.line == 1 && diagnostic.column == 1 && !diagnostic.endLine; }

} // namespace

// Matches the source name exactly and gives none for an unlisted tool. Only the next-line form
// reads the joining flag; the other forms extend an existing directive whatever it says.
std::optional<DisableDirective> disableDirectiveFor(const Diagnostic &diagnostic)
{
    const std::string &tool = diagnostic.source;
    if (tool == "eslint") {
        if (atTopOfFile(diagnostic)) return DisableDirective{Form::fileStart, u"/* eslint-disable", u" */", false, {}};
        return nextLineDirective(u"// eslint-disable-next-line", u"", true);
    }
    if (tool == "oxlint") return nextLineDirective(u"// oxlint-disable-next-line", u"", true);
    if (tool == "stylelint") return nextLineDirective(u"/* stylelint-disable-next-line", u" */", true);
    // With joining off, a second rule gets a comment line of its own. The bracketed word in the
    // suffix is what ends up selected for typing.
    if (tool == "biome") return nextLineDirective(u"// biome-ignore", u": <explanation>", false);
    if (tool == "rubocop") return DisableDirective{Form::endOfLine, u"# rubocop:disable", {}, false, {}};
    if (tool == "ruff") return DisableDirective{Form::endOfLine, u"# noqa:", {}, false, {}};
    if (tool == "ember-template-lint")
        return DisableDirective{Form::wrapLine, u"{{! template-lint-disable", u" }}", false, u"{{! template-lint-enable"};
    if (tool == "shellcheck") return DisableDirective{Form::lineAbove, u"# shellcheck disable=", {}, false, {}};
    return std::nullopt;
}

// Only eslint's comments change, to HTML syntax; other sources keep their usual directive.
std::optional<DisableDirective> htmlDisableDirectiveFor(const Diagnostic &diagnostic)
{
    if (diagnostic.source != "eslint") return disableDirectiveFor(diagnostic);
    if (atTopOfFile(diagnostic)) return DisableDirective{Form::fileStart, u"<!-- eslint-disable", u" -->", false, {}};
    return nextLineDirective(u"<!-- eslint-disable-next-line", u" -->", true);
}

namespace DiagnosticIgnore {

namespace {

using LintDisableDirective::Match;

std::u16string utf16(const std::string &text) { return QString::fromStdString(text).toStdU16String(); }

// The range includes the line's break, so callers reach the neighbouring lines through location -
// 1 and end(). They must first check that such a line exists.
TextRange lineAt(std::u16string_view text, std::ptrdiff_t offset) { return lineRangeOf(text, {offset, 0}); }

// A directive without a rule list switches off everything, so it covers the rule too.
bool silences(const Match &match, const std::string &rule)
{
    return match.rules.empty() || std::find(match.rules.begin(), match.rules.end(), rule) != match.rules.end();
}

// Without a callback nothing is confirmed, and callers then write a new directive rather than
// extend text that may sit in a string.
bool confirmed(const Match &match, const std::function<bool(std::ptrdiff_t)> &isInComment)
{
    return isInComment && isInComment(match.range.location);
}

// Only a comment opener, blanks and punctuation stand before it on its line.
bool onOwnLine(const Match &match, std::u16string_view text)
{
    const std::ptrdiff_t start = lineStartAt(text, match.range.location);
    for (std::ptrdiff_t i = start; i < match.range.location; ++i)
        if (QChar(text[size_t(i)]).isLetterOrNumber()) return false;
    return true;
}

// The first "<word…>" of a new directive, for the user to type over.
std::optional<TextRange> placeholderIn(const std::u16string &inserted, std::ptrdiff_t at)
{
    static const QRegularExpression placeholder(QStringLiteral("<\\w[^<>]*>"));
    const QRegularExpressionMatch found = placeholder.match(QString::fromStdU16String(inserted));
    if (!found.hasMatch()) return std::nullopt;
    return TextRange{at + std::ptrdiff_t(found.capturedStart()), std::ptrdiff_t(found.capturedLength())};
}

Apply insertNew(std::ptrdiff_t at, std::u16string text)
{
    // Must run before the text is moved into the result. The selection is counted in the text
    // after insertion: "// biome-ignore r: <explanation>" inserted at 40 has its placeholder at
    // 19, giving location 59 and length 13.
    const auto select = placeholderIn(text, at);
    return {{at, 0}, std::move(text), select};
}

// A zero-length insertion at the end of the list, leaving whatever follows the rules untouched.
// The separator depends on the tool, hence the parameter.
Edit joinRule(const Match &match, const std::u16string &separator, const std::string &rule)
{
    return Apply{{match.listEnd, 0}, separator + utf16(rule), std::nullopt};
}

bool isBreak(char16_t unit) { return unit == u'\n' || unit == u'\r'; }

std::u16string_view slice(std::u16string_view text, TextRange range) { return text.substr(size_t(range.location), size_t(range.length)); }

std::optional<Edit> nextLineEdit(std::u16string_view text, const TextRange line, const std::string &rule, const DisableDirective &directive,
                                 std::u16string_view lineEnding, const std::function<bool(std::ptrdiff_t)> &isInComment)
{
    // The first line has nothing above it to search, and location - 1 would be negative.
    if (directive.joinsRules && line.location > 0) {
        const TextRange above = lineAt(text, line.location - 1);
        const auto existing = LintDisableDirective::existingDirective(directive.prefix, above, text);
        // A directive trailing other code on the line above is not extended; a new line goes in
        // between instead.
        if (existing && confirmed(*existing, isInComment) && onOwnLine(*existing, text)) {
            if (silences(*existing, rule)) return AlreadySilenced{};
            return joinRule(*existing, u", ", rule);
        }
    }
    std::u16string inserted = lineIndentation(line.location, text) + directive.prefix + u" " + utf16(rule) + directive.suffix;
    inserted += lineEnding;
    // Inserting at the line's start with a closing line ending pushes the reported line down, so
    // the directive stands directly above it.
    return insertNew(line.location, std::move(inserted));
}

// Searches the reported line itself, so the directive may follow code and needs no line of its
// own.
std::optional<Edit> endOfLineEdit(std::u16string_view text, const TextRange line, const std::string &rule, const DisableDirective &directive,
                                  const std::function<bool(std::ptrdiff_t)> &isInComment)
{
    const auto existing = LintDisableDirective::existingDirective(directive.prefix, line, text);
    if (existing && confirmed(*existing, isInComment)) {
        if (silences(*existing, rule)) return AlreadySilenced{};
        return joinRule(*existing, u", ", rule);
    }
    // Steps back over trailing whitespace so the comment follows the code: "x = 1  " has length 7,
    // the end moves to 5, and " # noqa: E501" goes in there.
    std::ptrdiff_t end = line.end();
    while (end > line.location && isWhiteSpace(text[size_t(end - 1)], WhiteSpace::Ascii)) --end;
    return insertNew(end, u" " + directive.prefix + u" " + utf16(rule));
}

std::optional<Edit> lineAboveEdit(std::u16string_view text, const TextRange line, const std::string &rule, const DisableDirective &directive,
                                  std::u16string_view lineEnding, const std::function<bool(std::ptrdiff_t)> &isInComment)
{
    // The command's first line: up over lines continued by a backslash.
    std::ptrdiff_t commandStart = line.location;
    while (true) {
        // The command begins on the first line, so there is no line above it and no edit is
        // offered. Past this loop commandStart is therefore above zero, which the later lookups at
        // commandStart - 1 rely on.
        if (commandStart == 0) return std::nullopt;
        const TextRange above = lineAt(text, commandStart - 1);
        // The break belongs to the line's range and has to come off before the last unit can be
        // compared with a backslash.
        std::u16string_view content = slice(text, above);
        while (!content.empty() && isBreak(content.back())) content.remove_suffix(1);
        while (!content.empty() && isBreak(content.front())) content.remove_prefix(1);
        if (content.empty() || content.back() != u'\\') break;
        commandStart = above.location;
    }
    // The script's first command takes no directive above it.
    bool commandAbove = false;
    // Looks upward for a line that is neither blank nor a comment. ShellCheck applies a directive
    // ahead of the first command to the whole script, so with only a shebang above, the result is
    // none.
    for (std::ptrdiff_t at = commandStart; at > 0;) {
        const TextRange above = lineAt(text, at - 1);
        const std::u16string_view content = trimmed(slice(text, above), WhiteSpace::Ascii);
        if (!content.empty() && content.front() != u'#') {
            commandAbove = true;
            break;
        }
        at = above.location;
    }
    if (!commandAbove) return std::nullopt;
    const TextRange directly = lineAt(text, commandStart - 1);
    const auto existing = LintDisableDirective::existingDirective(directive.prefix, directly, text);
    if (existing && confirmed(*existing, isInComment) && onOwnLine(*existing, text)) {
        const bool listed = std::find(existing->rules.begin(), existing->rules.end(), rule) != existing->rules.end();
        if (!existing->rules.empty() && !listed) return joinRule(*existing, u",", rule);
        // Reached both when the rule is listed and when the directive has no list at all.
        return AlreadySilenced{};
    }
    // No blank before the rule, since the prefix ends in "=": "# shellcheck disable=SC2086". It
    // goes above the command's first line, because a comment between continued lines would break
    // the command.
    std::u16string inserted = lineIndentation(commandStart, text) + directive.prefix + utf16(rule);
    inserted += lineEnding;
    return insertNew(commandStart, std::move(inserted));
}

std::optional<Edit> fileStartEdit(std::u16string_view text, const std::string &rule, const DisableDirective &directive,
                                  std::u16string_view lineEnding, const std::function<bool(std::ptrdiff_t)> &isInComment)
{
    // A shebang works only as the file's very first bytes, so nothing may be inserted ahead of it.
    if (text.substr(0, 2) == u"#!") return std::nullopt;
    const size_t blank = directive.prefix.find(u' ');
    const std::u16string_view opener = std::u16string_view(directive.prefix).substr(0, blank);
    const auto existing = LintDisableDirective::existingDirective(directive.prefix, lineAt(text, 0), text);
    if (existing && confirmed(*existing, isInComment)) {
        std::u16string_view before = text.substr(0, size_t(existing->range.location));
        // The directive has to open the file: before it stand only the opener at offset 0 and
        // blanks. One that follows code on the first line is passed over and a new line is
        // inserted at the top.
        const bool opensFile = before.substr(0, opener.size()) == opener &&
                               std::all_of(before.begin() + std::ptrdiff_t(std::min(opener.size(), before.size())), before.end(),
                                           [](char16_t unit) { return isWhiteSpace(unit, WhiteSpace::SpacesAndTabs); });
        if (opensFile) {
            if (silences(*existing, rule)) return AlreadySilenced{};
            return joinRule(*existing, u", ", rule);
        }
    }
    std::u16string inserted = directive.prefix + u" " + utf16(rule) + directive.suffix;
    inserted += lineEnding;
    return insertNew(0, std::move(inserted));
}

// Where the name of the start tag holding `offset` ends; none outside a
// start tag.
std::optional<std::ptrdiff_t> startTagNameEnd(std::u16string_view text, std::ptrdiff_t offset)
{
    const auto length = std::ptrdiff_t(text.size());
    if (offset >= length) return std::nullopt;
    // Looks at no more than 4096 units, the one at the offset included, which bounds the work in a
    // long text without tags.
    const std::ptrdiff_t floor = std::max<std::ptrdiff_t>(offset - 4096 + 1, 0);
    for (std::ptrdiff_t i = offset; i >= floor; --i) {
        const char16_t unit = text[size_t(i)];
        if (unit == u'>') return std::nullopt;
        if (unit != u'<') continue;
        if (i + 1 >= length) return std::nullopt;
        const char16_t next = text[size_t(i + 1)];
        const bool letter = (next >= u'a' && next <= u'z') || (next >= u'A' && next <= u'Z');
        // Besides letters, "@" and ":" may begin a name, as in Glimmer's <@item> and <:header>.
        // Closing tags and "<!--" fail here.
        if (!letter && next != u'@' && next != u':') return std::nullopt;
        std::ptrdiff_t end = i + 1;
        while (end < length) {
            const char16_t c = text[size_t(end)];
            if (c == u'\t' || c == u'\n' || c == u'\r' || c == u' ' || c == u'/' || c == u'>') break;
            ++end;
        }
        // For <div class="a"> and offset 5 the walk back meets "<" at 0, and the name ends at 4.
        return end;
    }
    return std::nullopt;
}

// Tries three places in turn: inside the start tag that holds the offset, in a disable and enable
// pair already around the line, and last a new pair around the line.
std::optional<Edit> wrapLineEdit(std::u16string_view text, std::ptrdiff_t offset, const TextRange line, const std::string &rule,
                                 const DisableDirective &directive, std::u16string_view lineEnding,
                                 const std::function<bool(std::ptrdiff_t)> &isInComment)
{
    const std::u16string ruleText = utf16(rule);
    const auto length = std::ptrdiff_t(text.size());
    if (const auto nameEnd = startTagNameEnd(text, offset)) {
        const TextRange window{*nameEnd, std::min<std::ptrdiff_t>(length - *nameEnd, 1024)};
        const std::u16string lead = u" " + directive.prefix;
        // Only a directive right after the tag name, one blank apart, is extended; one further
        // along in the tag is left alone.
        if (slice(text, window).substr(0, lead.size()) == lead) {
            if (const auto existing = LintDisableDirective::existingDirective(directive.prefix, window, text)) {
                if (silences(*existing, rule)) return AlreadySilenced{};
                return joinRule(*existing, u" ", rule);
            }
        }
        // Gives <div {{! template-lint-disable no-x }} class="a">. No enable comment is written in
        // this form.
        return Apply{{*nameEnd, 0}, u" " + directive.prefix + u" " + ruleText + directive.suffix, std::nullopt};
    }
    // A surrounding pair needs a line on both sides; on the first or last line the lookups would
    // leave the text.
    if (line.location > 0 && line.end() < length) {
        const TextRange above = lineAt(text, line.location - 1);
        const TextRange below = lineAt(text, line.end());
        const auto disable = LintDisableDirective::existingDirective(directive.prefix, above, text);
        const auto enable = LintDisableDirective::existingDirective(directive.enable, below, text);
        if (disable && enable && confirmed(*disable, isInComment) && onOwnLine(*disable, text) && confirmed(*enable, isInComment) &&
            onOwnLine(*enable, text) && enable->listEnd >= disable->listEnd) {
            if (silences(*disable, rule)) return AlreadySilenced{};
            const TextRange between{disable->listEnd, enable->listEnd - disable->listEnd};
            // One replacement runs from the end of the disable list to the end of the enable list,
            // so both gain the rule in a single edit: with b added, "disable a … enable a" becomes
            // "disable a b … enable a b", and the line between is copied unchanged.
            return Apply{between, u" " + ruleText + std::u16string(slice(text, between)) + u" " + ruleText, std::nullopt};
        }
    }
    const std::u16string indentation = lineIndentation(line.location, text);
    const std::u16string_view original = slice(text, line);
    const bool endsWithBreak = !original.empty() && isBreak(original.back());
    std::u16string replacement = indentation + directive.prefix + u" " + ruleText + directive.suffix;
    replacement += lineEnding;
    replacement += original;
    // A last line without a break needs one before the enable comment. None is then added after
    // that comment, so the text still ends without a break.
    if (!endsWithBreak) replacement += lineEnding;
    replacement += indentation + directive.enable + u" " + ruleText + directive.suffix;
    if (endsWithBreak) replacement += lineEnding;
    return Apply{line, std::move(replacement), std::nullopt};
}

} // namespace

// None means the directive has no place here, which differs from AlreadySilenced, where an
// existing directive covers the rule.
std::optional<Edit> edit(std::u16string_view text, std::ptrdiff_t offset, const std::string &rule, const DisableDirective &directive,
                         std::u16string_view lineEnding, const std::function<bool(std::ptrdiff_t)> &isInComment)
{
    // An offset equal to the size is valid and stands for the very end of the text.
    if (offset < 0 || offset > std::ptrdiff_t(text.size())) return std::nullopt;
    const TextRange line = lineAt(text, offset);
    switch (directive.form) {
    case Form::nextLine: return nextLineEdit(text, line, rule, directive, lineEnding, isInComment);
    case Form::endOfLine: return endOfLineEdit(text, line, rule, directive, isInComment);
    case Form::lineAbove: return lineAboveEdit(text, line, rule, directive, lineEnding, isInComment);
    case Form::fileStart: return fileStartEdit(text, rule, directive, lineEnding, isInComment);
    case Form::wrapLine: return wrapLineEdit(text, offset, line, rule, directive, lineEnding, isInComment);
    }
    return std::nullopt;
}

} // namespace DiagnosticIgnore

} // namespace tamb
