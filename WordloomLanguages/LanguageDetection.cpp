// Finding a file's language from its name, shebang, magic comment or
// modeline. Pure functions of their arguments and the registry constants.

#include "WordloomLanguages/CodeLanguage.h"

#include <QRegularExpression>
#include <QString>

namespace wordloom {

namespace {

// Finds a language by trying the strongest hint first: the file name, then a shebang, a magic
// comment and a modeline. Each step returns a pointer into the registry's list or null for no
// match, and detect moves on to the next step on null and ends with plain text. Names found in
// text go through languageNamed, while file names are matched against the extension sets alone.
// Both scan the list from the front, so the earlier of two languages sharing a key wins. detect
// lowercases the text first, and the patterns here rely on that.
const CodeLanguage *firstWithExtension(const std::string &key)
{
    for (const CodeLanguage &language : CodeLanguage::knownLanguages()) {
        if (language.extensions.count(key)) return &language;
    }
    return nullptr;
}

// Goes through QString so that letters beyond ASCII are lowered too, independent of the locale.
std::string lowercased(const std::string &text)
{
    return QString::fromStdString(text).toLower().toStdString();
}

// Copies the text, so the result does not depend on the view's buffer.
QString toQString(std::u16string_view text)
{
    return QString(reinterpret_cast<const QChar *>(text.data()), static_cast<qsizetype>(text.size()));
}

const CodeLanguage *named(const QString &name)
{
    return CodeLanguage::languageNamed(name.toStdString());
}

// Full stops and hyphens are not word characters, so "python3.11" yields the run "python3", which
// is a listed name.
bool isWordCharacter(QChar ch)
{
    return ch.isLetterOrNumber() || ch == u'_';
}

// The first run of word characters in [from, to) of `text`: {start, end},
// or {-1, -1}.
std::pair<qsizetype, qsizetype> firstWordRun(const QString &text, qsizetype from, qsizetype to)
{
    qsizetype i = from;
    while (i < to && !isWordCharacter(text[i])) ++i;
    if (i >= to) return {-1, -1};
    qsizetype j = i;
    while (j < to && isWordCharacter(text[j])) ++j;
    return {i, j};
}

const QRegularExpression &envPrefixPattern()
{
    // The lazy middle part stops at the first whitespace after the command: "#!/usr/bin/env
    // python3" loses "#!/usr/bin/env " and leaves "python3".
    static const QRegularExpression pattern(QStringLiteral("^(?:#!)+\\s*.+?\\s+"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression &optionPattern()
{
    // Takes one option with the whitespace on both sides, so the next pattern can match at the
    // start of what remains.
    static const QRegularExpression pattern(QStringLiteral("^\\s*--?\\w*\\s*"), QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression &assignmentPattern()
{
    // Leaves the whitespace after the value in place; firstWordRun skips it later.
    static const QRegularExpression pattern(QStringLiteral("^\\w+=\\w+"), QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// Line-bound "any character": no line terminator of any kind.
#define WL_NOT_EOL "[^\\n\\r\\x{0B}\\x{0C}\\x{85}\\x{2028}\\x{2029}]"

const QRegularExpression &emacsPattern()
{
    // Greedy but bound to one line, so the capture runs to the last "-*-" on that line.
    static const QRegularExpression pattern(QStringLiteral("-\\*-(" WL_NOT_EOL "*)-\\*-"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression &emacsModePattern()
{
    static const QRegularExpression pattern(QStringLiteral("mode:\\s*(\\w+)"), QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression &vimPattern()
{
    static const QRegularExpression pattern(QStringLiteral("(?://|/\\*)\\s+vim:" WL_NOT_EOL "*(?:\\r\\n|[\\n\\r\\x{0B}\\x{0C}\\x{85}\\x{2028}\\x{2029}])?"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression &vimFiletypePattern()
{
    static const QRegularExpression pattern(QStringLiteral("ft=(\\w+)"), QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

#undef WL_NOT_EOL

} // namespace

const CodeLanguage *CodeLanguage::languageNamed(std::string_view name)
{
    const std::string key(name);
    for (const CodeLanguage &language : knownLanguages()) {
        // All three kinds of name are tested on one record before the next is tried. "sh" finds
        // bash by extension, "node" finds javascript by additional identifier, and "ocaml" finds
        // ocaml ahead of ocamlInterface, which has the same tsName.
        if (language.tsName == key || language.extensions.count(key) || language.additionalIdentifiers.count(key)) {
            return &language;
        }
    }
    return nullptr;
}

const CodeLanguage *CodeLanguage::languageForURL(const std::filesystem::path &url)
{
    const std::filesystem::path fileNamePath = url.filename();
    const std::string fileName = fileNamePath.string();
    // A name that begins with its only full stop (".bashrc") has no
    // extension on this platform; the whole name is looked up then.
    std::string extension = fileNamePath.extension().string();
    // A name ending in a full stop has the extension ".", which becomes empty here, so the whole
    // name serves as the key.
    if (!extension.empty()) extension = lowercased(extension.substr(1));

    const std::string key = !extension.empty() ? extension : fileName;
    // "notes.txt" finds nothing here, because plain text is not in the list; detect can then still
    // go by the text.
    if (const CodeLanguage *match = firstWithExtension(key)) return match;
    if (!fileName.empty() && fileName != key) {
        // Catches whole names that contain a full stop: for "Cargo.lock" the key "lock" fails,
        // then the full name finds toml. Letter case is kept for this lookup.
        if (const CodeLanguage *match = firstWithExtension(fileName)) return match;
    }
    if (extension == "sample") {
        // Looks at the extension beneath: "config.py.sample" has the stem "config.py" and so gives
        // "py". "Dockerfile.sample" has none beneath and gives null.
        std::string shorter = fileNamePath.stem().extension().string();
        if (shorter.empty()) return nullptr;
        return firstWithExtension(lowercased(shorter.substr(1)));
    }
    return nullptr;
}

const CodeLanguage *CodeLanguage::languageForShebang(std::u16string_view text)
{
    const QString all = toQString(text);
    QString line;
    // Blank lines before the shebang are skipped, but the first non-empty line must be the shebang
    // itself.
    for (const QString &candidate : all.split(u'\n')) {
        if (!candidate.isEmpty()) {
            line = candidate;
            break;
        }
    }
    if (!line.startsWith(QStringLiteral("#!"))) return nullptr;
    if (line.trimmed() == QStringLiteral("#!")) return nullptr;

    // The last non-empty piece between slashes, as positions in the line.
    qsizetype pieceEnd = line.size();
    while (pieceEnd > 0 && line[pieceEnd - 1] == u'/') --pieceEnd;
    if (pieceEnd == 0) return nullptr;
    // In "#!/usr/bin/python3" the last slash is at 10, so the piece runs from 11 to 18. Without a
    // slash lastIndexOf gives -1 and the piece starts at 0; firstWordRun then steps over "#!".
    qsizetype pieceStart = line.lastIndexOf(u'/', pieceEnd - 1) + 1;

    auto [runStart, runEnd] = firstWordRun(line, pieceStart, pieceEnd);
    if (runStart < 0) return nullptr;
    const QString interpreter = line.mid(runStart, runEnd - runStart);
    if (interpreter != QStringLiteral("env")) return named(interpreter);

    // Nothing follows env, so there is no interpreter to name.
    if (runEnd == line.size()) return nullptr;
    QString rest = line;
    QRegularExpressionMatch prefix = envPrefixPattern().match(rest);
    if (prefix.hasMatch()) rest = rest.mid(prefix.capturedLength());
    // Each pass shortens the rest or leaves the loop. "-s node --harmony" loses "-s ", then
    // neither pattern matches and "node" is the first word run.
    while (!rest.isEmpty()) {
        QRegularExpressionMatch option = optionPattern().match(rest);
        if (option.hasMatch() && option.capturedLength() > 0) {
            rest = rest.mid(option.capturedLength());
            continue;
        }
        QRegularExpressionMatch assignment = assignmentPattern().match(rest);
        if (assignment.hasMatch()) {
            rest = rest.mid(assignment.capturedLength());
            continue;
        }
        break;
    }
    auto [nameStart, nameEnd] = firstWordRun(rest, 0, rest.size());
    if (nameStart < 0) return nullptr;
    return named(rest.mid(nameStart, nameEnd - nameStart));
}

const CodeLanguage *CodeLanguage::languageForMagicComment(std::u16string_view text)
{
    size_t lineEnd = text.find(u'\n');
    // Without a line break lineEnd is npos, and substr then takes the whole text.
    std::u16string_view firstLine = text.substr(0, lineEnd);
    if (firstLine.find(u"frozen_string_literal:") != std::u16string_view::npos) return languageNamed("ruby");
    return nullptr;
}

const CodeLanguage *CodeLanguage::languageForModeline(std::u16string_view text)
{
    if (text.empty()) return nullptr;
    const QString all = toQString(text);

    QRegularExpressionMatch emacs = emacsPattern().match(all);
    if (emacs.hasMatch()) {
        QRegularExpressionMatch mode = emacsModePattern().match(emacs.captured(1));
        // Returns even when the name is unknown, so an Emacs mode keeps the Vim line from being
        // tried. Emacs markers without "mode:" fall through to it.
        if (mode.hasMatch()) return named(mode.captured(1));
    }

    QRegularExpressionMatch vim = vimPattern().match(all);
    if (vim.hasMatch()) {
        QRegularExpressionMatch filetype = vimFiletypePattern().match(vim.captured(0));
        if (filetype.hasMatch()) return named(filetype.captured(1));
    }
    return nullptr;
}

const CodeLanguage &CodeLanguage::detect(const std::filesystem::path &url, std::optional<std::u16string_view> leadingText,
                                         std::optional<std::u16string_view> trailingText)
{
    // The name outranks the content: "tool.py" is python even if its shebang names node.
    if (const CodeLanguage *byURL = languageForURL(url)) return *byURL;
    if (leadingText) {
        const QString leading = toQString(*leadingText).toLower();
        // Points into the buffer of leading, which must therefore stay alive and unchanged while
        // lead is in use.
        const std::u16string_view lead(reinterpret_cast<const char16_t *>(leading.utf16()), static_cast<size_t>(leading.size()));
        if (const CodeLanguage *match = languageForShebang(lead)) return *match;
        if (const CodeLanguage *match = languageForMagicComment(lead)) return *match;
        if (const CodeLanguage *match = languageForModeline(lead)) return *match;
        // Trailing text counts only when leading text is given as well. If it is absent, the
        // string is empty and languageForModeline returns null at once.
        const QString trailing = trailingText ? toQString(*trailingText).toLower() : QString();
        const std::u16string_view trail(reinterpret_cast<const char16_t *>(trailing.utf16()), static_cast<size_t>(trailing.size()));
        if (const CodeLanguage *match = languageForModeline(trail)) return *match;
    }
    return plainText();
}

} // namespace wordloom
