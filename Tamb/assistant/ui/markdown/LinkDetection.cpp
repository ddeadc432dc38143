/*
 * Finds links and commit hashes in the plain text of an attributed string and records them as
 * attributes, leaving the characters alone. detectLinks drives the work: findWebLinks gathers web
 * addresses once, then steps run in a fixed order over schemes, file paths, line numbers beside
 * file links, bare hosts and hashes. Matches whose start is already linked are passed over, so the
 * order decides which reading wins where two fit. New links wait in PendingLinks until apply lays
 * them on the text, which has to happen before code that reads the string's own attributes, such
 * as fileLinks and markCommitCandidates. Positions are UTF-16 units and stay valid from step to
 * step because the text does not change.
 */
#include "assistant/ui/markdown/LinkDetection.h"

#include "foundation/Utf8.h"
#include "workspace-tools/FilePathToken.h"

#include <QChar>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace tamb {

namespace LinkDetection {

namespace {

using Range = AttrString::Range;

// Borrows the string's UTF-16 buffer without a copy, so the view holds only while that QString
// lives and is not modified.
std::u16string_view view(const QString &text) { return {reinterpret_cast<const char16_t *>(text.utf16()), std::size_t(text.size())}; }

std::string utf8(std::u16string_view text) { return utf8FromUtf16(text); }

bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// Folds ASCII letters alone, which the schemes and domain names compared here need, whatever the
// locale.
char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

// `prefix` must be lower case already: the text's side alone is folded, so a capital in the prefix
// would match nothing.
bool startsWithIgnoringCase(std::u16string_view text, std::size_t at, std::u16string_view prefix)
{
    if (at + prefix.size() > text.size()) return false;
    for (std::size_t k = 0; k < prefix.size(); ++k)
        if (lower(text[at + k]) != prefix[k]) return false;
    return true;
}

// A word ending in one of these closes a phrase, so pathCandidateRanges does not widen a path
// across it.
constexpr std::u16string_view kPathStopCharacters = u".,;:!?)]}\"'`\u201D\u2019\u00BB\u2013\u2014\u2026";
// Opening brackets and quotes, dropped from the front of a token or word before it is read as a
// host, an address or part of a path.
constexpr std::u16string_view kPathOpenerCharacters = u"([{<\"'`\u201C\u2018\u00AB";
// Real top-level domains that double as file extensions. findWebLinks accepts them as hosts, and
// isPlausibleBareLink later turns them away unless a scheme was written.
constexpr std::array<std::u16string_view, 16> kExtensionLikeDomains = {
    u"ru", u"rs", u"so", u"pl", u"cc", u"in", u"sh", u"md", u"ml", u"am", u"ac", u"cr", u"st", u"im", u"gs", u"tt"};

// The top-level domains a bare host may end in: the common generic ones
// and the country codes, less the country codes that are better known as
// file extensions in code (".py", ".pm", ".mk", ".ps", ".sc", ".cu", ".mm",
// ".gd", ".sv", ".tf", ".re", ".cl", ".as", ".nu"), which would turn every
// unresolved file name into a web address.
bool isKnownTopLevelDomain(std::u16string_view label)
{
    // Built on the first call and kept for the program's life. It has to be sorted for the binary
    // search; a word that comes from two of the lists, such as "sh", merely stands in it twice.
    static const std::vector<std::u16string> known = [] {
        const char *generic[] = {"com", "net", "org", "edu", "gov", "mil", "int", "info", "biz", "name", "pro", "io",
                                 "ai", "app", "dev", "co", "me", "tv", "xyz", "tech", "online", "site", "cloud", "page",
                                 "blog", "news", "shop", "store", "wiki", "mobi", "asia", "jobs", "travel", "museum",
                                 "aero", "coop", "art", "design", "email", "link", "live", "space", "systems", "tools",
                                 "website", "works", "zone", "network", "software", "codes", "digital", "agency", "media",
                                 "world", "today", "global", "group", "team", "run", "build", "new", "google", "apple",
                                 "microsoft", "amazon", "aws", "eu", "uk", "us", "sh", "gg"};
        const char *countries =
            "ad ae af ag al ao aq ar at au aw ax az ba bb bd be bf bg bh bi bj bm bn bo br bs bt bw by bz ca cd cf cg "
            "ch ci ck cm cn cr cv cw cx cy cz de dj dk dm do dz ec ee eg er es et fi fj fk fm fo fr ga gb ge gf gh gi "
            "gl gm gn gp gq gr gt gu gw gy hk hm hn hr ht hu id ie il iq ir is it je jm jo jp ke kg kh ki km kn kp "
            "kr kw ky kz la lb lc li lk lr ls lt lu lv ly ma mc mg mh ml mn mo mp mq mr ms mt mu mv mw mx my mz na "
            "nc ne nf ng ni nl no np nr nz om pa pe pf pg ph pk pn pr pt pw qa ro rw sa sb se sg si sk sl sn sr "
            "ss sy sz tc td tg th tj tk tl tm tn to tr tw tz ua ug uy uz va ve vg vi vn vu wf ws ye yt za zm zw";
        std::vector<std::u16string> out;
        for (const char *word : generic) out.emplace_back(word, word + std::strlen(word));
        std::string all = countries;
        for (std::size_t start = 0; start < all.size();) {
            // After the last word find gives npos, which min turns into the text's size; `start`
            // then lands one past the size and ends the loop.
            const std::size_t end = std::min(all.find(' ', start), all.size());
            out.emplace_back(all.begin() + std::ptrdiff_t(start), all.begin() + std::ptrdiff_t(end));
            start = end + 1;
        }
        for (std::u16string_view extensionLike : kExtensionLikeDomains) out.emplace_back(extensionLike);
        std::sort(out.begin(), out.end());
        return out;
    }();
    std::u16string lowered(label);
    for (char16_t &c : lowered) c = lower(c);
    return std::binary_search(known.begin(), known.end(), lowered);
}

// Characters that may stand inside a URL as agents write them.
bool isURLUnit(char16_t c)
{
    if (c <= 0x20 || c == 0x7F) return false;
    // Takes in Unicode spaces such as the no-break space. Other units beyond ASCII, surrogate
    // halves included, pass, so an address with accented letters is not cut short.
    if (QChar(c).isSpace()) return false;
    switch (c) {
    case u'<':
    case u'>':
    case u'"':
    case u'`':
    case u'{':
    case u'}':
    case u'|':
    case u'\\':
    case u'^':
        return false;
    default: return true;
    }
}

// Drops what ends a sentence rather than the URL: trailing punctuation,
// and closing brackets that have no opening one inside. The brackets are
// counted once; each one dropped comes off its count, so a token of a
// thousand closing brackets costs a thousand steps, not a million.
std::size_t urlEndBeforeSentencePunctuation(std::u16string_view text, std::size_t start, std::size_t end)
{
    struct Counts {
        std::ptrdiff_t openParens = 0, closeParens = 0, openSquares = 0, closeSquares = 0;
    };
    // Filled at the first closing bracket met, so a token without one is not counted. What was
    // dropped before that is outside the count, and what is dropped later is either no bracket or
    // taken off below, so the counts keep describing start to end.
    std::optional<Counts> counts;
    while (end > start) {
        const char16_t c = text[end - 1];
        if (c == u'.' || c == u',' || c == u';' || c == u':' || c == u'!' || c == u'?' || c == u'\'' || c == u'*'
            || c == u'_' || c == u'~') {
            --end;
            continue;
        }
        if (c == u')' || c == u']') {
            if (!counts) {
                counts.emplace();
                for (std::size_t k = start; k < end; ++k) {
                    switch (text[k]) {
                    case u'(': ++counts->openParens; break;
                    case u')': ++counts->closeParens; break;
                    case u'[': ++counts->openSquares; break;
                    case u']': ++counts->closeSquares; break;
                    default: break;
                    }
                }
            }
            std::ptrdiff_t &closing = c == u')' ? counts->closeParens : counts->closeSquares;
            const std::ptrdiff_t opening = c == u')' ? counts->openParens : counts->openSquares;
            if (opening < closing) {
                --closing;
                --end;
                continue;
            }
        }
        break;
    }
    return end;
}

bool isHostLabel(std::u16string_view label)
{
    // 63 characters is the DNS limit for one label. Empty labels fail here, which keeps "a..org",
    // ".org" and "example.org." from being hosts.
    if (label.empty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-') return false;
    for (char16_t c : label)
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != u'-') return false;
    return true;
}

// "example.org", "docs.example.org:8080": labels of letters, digits and
// hyphens, the last one a known top-level domain.
bool isBareHost(std::u16string_view host)
{
    std::size_t dots = 0;
    std::size_t start = 0;
    std::u16string_view last;
    while (true) {
        const std::size_t dot = host.find(u'.', start);
        const std::u16string_view label = host.substr(start, dot == std::u16string_view::npos ? std::u16string_view::npos : dot - start);
        if (!isHostLabel(label)) return false;
        last = label;
        if (dot == std::u16string_view::npos) break;
        ++dots;
        start = dot + 1;
    }
    // At least one dot is required, or a plain word such as "info" or "team" would pass as its own
    // top-level domain.
    return dots >= 1 && isKnownTopLevelDomain(last);
}

bool isEmailLocalUnit(char16_t c)
{
    return isAsciiLetter(c) || isAsciiDigit(c) || c == u'.' || c == u'_' || c == u'%' || c == u'+' || c == u'-';
}

} // namespace

std::vector<WebLink> findWebLinks(std::u16string_view text)
{
    std::vector<WebLink> links;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!isURLUnit(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && isURLUnit(text[end])) ++end;
        // One token of URL characters: a URL with a scheme may start inside
        // it (after an opening bracket or a word and a colon); otherwise
        // the token, less its opening brackets and quotes, may be a bare
        // host or an address.
        std::size_t start = i;
        std::optional<std::size_t> schemeStart;
        for (std::size_t k = i; k < end; ++k) {
            if (k > i && (isAsciiLetter(text[k - 1]) || isAsciiDigit(text[k - 1]))) continue;
            if (startsWithIgnoringCase(text, k, u"https://") || startsWithIgnoringCase(text, k, u"http://")
                || startsWithIgnoringCase(text, k, u"mailto:")) {
                schemeStart = k;
                break;
            }
        }
        if (schemeStart) {
            const std::size_t stop = urlEndBeforeSentencePunctuation(text, *schemeStart, end);
            const std::size_t schemeLength = startsWithIgnoringCase(text, *schemeStart, u"https://") ? 8 : 7;
            if (stop > *schemeStart + schemeLength)
                links.push_back({qsizetype(*schemeStart), qsizetype(stop - *schemeStart),
                                 utf8(text.substr(*schemeStart, stop - *schemeStart))});
            i = end;
            continue;
        }
        while (start < end && kPathOpenerCharacters.find(text[start]) != std::u16string_view::npos) ++start;
        // Trimmed before the host is looked at, as "example.org." would otherwise end in an empty
        // label and fail.
        const std::size_t stop = urlEndBeforeSentencePunctuation(text, start, end);
        if (stop > start) {
            const std::u16string_view token = text.substr(start, stop - start);
            const std::size_t at = token.find(u'@');
            // With the "@" in front, as in "@example.org", there is no local part; the token goes
            // to the host branch, where "@" is no label character and fails it.
            if (at != std::u16string_view::npos && at > 0) {
                const std::u16string_view local = token.substr(0, at);
                const std::u16string_view domain = token.substr(at + 1);
                if (std::all_of(local.begin(), local.end(), isEmailLocalUnit) && isBareHost(domain))
                    links.push_back({qsizetype(start), qsizetype(token.size()), "mailto:" + utf8(token)});
            } else {
                const std::size_t hostEnd = std::min(token.find_first_of(u"/:?#"), token.size());
                if (isBareHost(token.substr(0, hostEnd))) {
                    bool portOK = true;
                    // A colon after the host has to start a port: digits, then the end or a slash.
                    // "example.org:8080/x" passes, while "notes.info:12:5", a file name with line
                    // and column, does not.
                    if (hostEnd < token.size() && token[hostEnd] == u':') {
                        std::size_t digits = hostEnd + 1;
                        while (digits < token.size() && isAsciiDigit(token[digits])) ++digits;
                        portOK = digits > hostEnd + 1 && (digits == token.size() || token[digits] == u'/');
                    }
                    if (portOK) links.push_back({qsizetype(start), qsizetype(token.size()), "http://" + utf8(token)});
                }
            }
        }
        i = end;
    }
    return links;
}

// Widens a path match leftwards by up to two words, for paths with spaces in them. With "file.txt"
// matched in "see (My Big file.txt", the walk finds "Big file.txt" and then "My Big file.txt",
// where the bracket ends it. The caller gets the widest first and checks which one exists.
std::vector<Range> pathCandidateRanges(Range match, std::u16string_view text)
{
    std::vector<Range> found;
    qsizetype start = match.location;
    while (found.size() < 2 && start > 0) {
        const char16_t before = text[std::size_t(start - 1)];
        if (before != u' ' && before != u'\t') break;
        const qsizetype wordEnd = start - 1;
        qsizetype wordStart = wordEnd;
        while (wordStart > 0 && text[std::size_t(wordStart - 1)] != u' ' && text[std::size_t(wordStart - 1)] != u'\t') --wordStart;
        // Two blanks in a row leave an empty word, which ends the walk.
        if (wordStart == wordEnd) break;
        if (kPathStopCharacters.find(text[std::size_t(wordEnd - 1)]) != std::u16string_view::npos) break;
        qsizetype openers = 0;
        while (wordStart + openers < wordEnd
               && kPathOpenerCharacters.find(text[std::size_t(wordStart + openers)]) != std::u16string_view::npos)
            ++openers;
        // A word made of nothing but opening characters adds no name to the path.
        if (wordStart + openers == wordEnd) break;
        const qsizetype from = wordStart + openers;
        found.push_back({from, match.end() - from});
        start = wordStart;
        // An opening bracket or quote marks where the phrase begins, so words before it cannot
        // belong to the path.
        if (openers > 0) break;
    }
    // Found from narrow to wide, returned from wide to narrow, so that the longest existing name
    // wins in linkPaths.
    std::reverse(found.begin(), found.end());
    return found;
}

// Walks back from `index` to the unit after a line break, or after a blank that follows ".", "!"
// or "?". In "Hi. See a.c" an index of 8 gives 4, the "S". Nothing means no such start was found,
// which the caller reads as the start of the text. A full stop without a blank, as in "a.c", ends
// no sentence.
std::optional<qsizetype> sentenceStart(qsizetype index, std::u16string_view text)
{
    qsizetype position = std::min(qsizetype(text.size()), index);
    if (position < 2) return std::nullopt;
    while (true) {
        const char16_t before = text[std::size_t(position - 1)];
        if (before == u'\n' || before == u'\r') return position;
        if ((before == u' ' || before == u'\t') && position >= 2) {
            const char16_t end = text[std::size_t(position - 2)];
            if (end == u'.' || end == u'!' || end == u'?') return position;
        }
        // A sentence end takes two units, so there is nothing left to look at below position 2.
        if (position <= 2) return std::nullopt;
        --position;
    }
}

// Judges a bare host or address by its neighbours and its last label, which findWebLinks does not
// do. Links with a written scheme are laid before this is asked.
bool isPlausibleBareLink(Range range, std::u16string_view text)
{
    if (range.location > 0) {
        const char16_t before = text[std::size_t(range.location - 1)];
        // A path character right before the match makes it the tail of something longer, such as a
        // path.
        if (FilePathToken::isPathCharacter(before) && !(before == u'/' && text[std::size_t(range.location)] == u'/')) return false;
    }
    if (range.end() < qsizetype(text.size())) {
        const char16_t after = text[std::size_t(range.end())];
        if (QChar(after).isLetterOrNumber() || after == u'-' || after == u'_') return false;
    }
    const std::u16string_view matched = text.substr(std::size_t(range.location), std::size_t(range.length));
    const std::u16string_view host = matched.substr(0, std::min(matched.find_first_of(u"/:#"), matched.size()));
    if (host.find(u'.') != std::u16string_view::npos) {
        std::u16string_view last;
        std::size_t start = 0;
        while (start <= host.size()) {
            const std::size_t dot = std::min(host.find(u'.', start), host.size());
            if (dot > start) last = host.substr(start, dot - start);
            start = dot + 1;
        }
        std::u16string lowered(last);
        for (char16_t &c : lowered) c = lower(c);
        if (std::find(kExtensionLikeDomains.begin(), kExtensionLikeDomains.end(), lowered) != kExtensionLikeDomains.end())
            return false;
    }
    return true;
}

bool isWordCharacter(char16_t unit)
{
    if (isAsciiLetter(unit) || isAsciiDigit(unit) || unit == u'_') return true;
    // Half of a surrogate pair says nothing about the character it belongs to, so it counts as no
    // word character; an emoji beside a hash does not spoil it.
    if (QChar::isSurrogate(unit)) return false;
    return QChar(unit).isLetterOrNumber();
}

// True when "commit" or "commit:", in any letter case, and at least one space stand before
// `index`. For "commit 1234567" and index 7 the walk drops the space, reaches 6 and finds the word
// at 0. "recommit 1234567" fails, as a word character stands before the match.
bool followsCommitWord(qsizetype index, std::u16string_view text)
{
    qsizetype position = index;
    if (position == 0 || text[std::size_t(position - 1)] != u' ') return false;
    while (position > 0 && text[std::size_t(position - 1)] == u' ') --position;
    if (position > 0 && text[std::size_t(position - 1)] == u':') --position;
    if (position < 6) return false;
    static constexpr std::u16string_view word = u"commit";
    // Setting bit 0x20 turns an ASCII capital into its small letter, and each small letter of the
    // word is reached from itself and its capital alone.
    for (qsizetype k = 0; k < 6; ++k)
        if ((text[std::size_t(position - 6 + k)] | 0x20) != word[std::size_t(k)]) return false;
    const qsizetype wordStart = position - 6;
    return wordStart == 0 || !isWordCharacter(text[std::size_t(wordStart - 1)]);
}

// Marks runs of lower-case hex digits that may be commit hashes. They are candidates by their
// looks; nothing here checks that such a commit exists. Runs after the links are applied, because
// it reads them from the string.
void markCommitCandidates(AttrString &string)
{
    const std::u16string_view text = view(string.text());
    if (text.size() < 7) return;
    const auto isHex = [](char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); };
    std::vector<Range> ranges;
    std::vector<std::string> hashes;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!isHex(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        bool digit = false, letter = false;
        while (end < text.size() && isHex(text[end])) {
            if (text[end] <= u'9') digit = true;
            else letter = true;
            ++end;
        }
        const std::size_t length = end - i;
        // A digit is required because words such as "defaced" consist of hex letters throughout.
        bool candidate = length >= 7 && length <= 40 && digit;
        // Digits alone are more often a date or a count, as "20240131", so they need inline code
        // around them or the word "commit" before them.
        if (candidate && !letter)
            candidate = string.attributesAt(qsizetype(i)).inlineCode.has_value() || followsCommitWord(qsizetype(i), text);
        if (candidate && i > 0) {
            const char16_t before = text[i - 1];
            // Rules out pieces of longer things: colours such as "#1a2b3c4d", the groups of a
            // UUID, which hyphens join, and path components.
            candidate = !isWordCharacter(before) && before != u'#' && before != u'-' && before != u'/';
        }
        if (candidate && end < text.size()) {
            const char16_t after = text[end];
            candidate = !isWordCharacter(after) && after != u'-' && after != u'/';
        }
        // Both ends are checked, since a link may cover one end of the run and not the other.
        if (candidate)
            candidate = !string.attributesAt(qsizetype(i)).link && !string.attributesAt(qsizetype(end - 1)).link;
        if (candidate) {
            ranges.push_back({qsizetype(i), qsizetype(length)});
            hashes.push_back(utf8(text.substr(i, length)));
        }
        // Moves past the whole run even when it was refused, so a run of 41 digits does not come
        // back as a candidate of 40.
        i = end;
    }
    // The marks change nothing the checks above read, so they go on together.
    string.modifyEach(ranges, [&](std::size_t k, TextAttributes &a) { a.commitCandidate = hashes[k]; });
}

// "a.cpp#L10" gives "a.cpp"; a link that is all fragment, as "#top", gives an empty string.
std::string stripQueryAndFragment(std::string_view link)
{
    return std::string(link.substr(0, std::min(link.find_first_of("#?"), link.size())));
}

} // namespace LinkDetection

namespace {

using Range = AttrString::Range;
using namespace LinkDetection;

// The longest word the path pattern is tried on: past it a word is no
// path, and a hostile text of endless letters costs nothing.
constexpr qsizetype kLongestPathWord = 512;
// How many widened candidates linkPaths may try in one whole text, since each can cost a call of
// the path predicate.
constexpr int kCandidateBudget = 8;

std::u16string_view viewOf(const QString &text) { return {reinterpret_cast<const char16_t *>(text.utf16()), std::size_t(text.size())}; }

// The link target of file reference parts, as a URL string; nothing when
// it does not make one.
std::optional<std::string> anchorURL(const FilePathToken::Parts &parts)
{
    const std::u16string anchor = parts.lineAnchor();
    const QUrl url(QString::fromStdU16String(anchor), QUrl::TolerantMode);
    if (!url.isValid() || anchor.empty()) return std::nullopt;
    // The link is kept percent-encoded, so a space left in the anchor is stored as "%20".
    return url.toString(QUrl::FullyEncoded).toStdString();
}

// The links one step of the detection sets, laid on the text together
// when the step ends: setting each on its own inserts into the text's run
// list, and a reply of 100,000 links would move the list 100,000 times.
// Until then the step asks here whether a unit is linked, and sees its own
// links as it would have seen them set one by one: a table holds, for each
// unit, the last link set over it.
class PendingLinks {
public:
    explicit PendingLinks(AttrString &string) : m_string(string) {}

    bool linkAt(qsizetype index) const
    {
        // The table is asked first; an index outside it, or one without a pending link, falls
        // through to the links already on the text.
        if (index >= 0 && std::size_t(index) < m_owner.size() && m_owner[std::size_t(index)] >= 0) return true;
        return m_string.attributesAt(index).link.has_value();
    }

    void set(Range range, const std::string &url)
    {
        // The range is cut to the text, because begin and end index the table directly.
        const qsizetype begin = std::clamp<qsizetype>(range.location, 0, m_string.length());
        const qsizetype end = std::clamp<qsizetype>(range.end(), begin, m_string.length());
        if (begin == end) return;
        if (m_owner.empty()) m_owner.assign(std::size_t(m_string.length()), -1);
        const int id = int(m_urls.size());
        m_urls.push_back(url);
        std::fill(m_owner.begin() + begin, m_owner.begin() + end, id);
        m_from = std::min(m_from, begin);
        m_to = std::max(m_to, end);
    }

    // Lays the links set so far on the text.
    void apply()
    {
        if (m_urls.empty()) return;
        std::vector<Range> ranges;
        std::vector<int> ids;
        // Walks the touched part and turns each stretch with one owner into a range, so modifyEach
        // gets them in order and apart. If link 0 was set over 0 to 10 and link 1 then over 5 to
        // 8, the ranges are 0 to 5, 5 to 8 and 8 to 10, the outer two with link 0.
        for (qsizetype at = m_from; at < m_to;) {
            const int id = m_owner[std::size_t(at)];
            qsizetype end = at + 1;
            while (end < m_to && m_owner[std::size_t(end)] == id) ++end;
            if (id >= 0) {
                ranges.push_back({at, end - at});
                ids.push_back(id);
            }
            at = end;
        }
        m_string.modifyEach(ranges, [&](std::size_t k, TextAttributes &a) { a.link = m_urls[std::size_t(ids[k])]; });
        // Clears just the touched part and keeps the table's memory for the next step. The ids
        // must go together with the URLs, as the next step numbers its links from 0 again.
        std::fill(m_owner.begin() + m_from, m_owner.begin() + m_to, -1);
        m_urls.clear();
        m_from = std::numeric_limits<qsizetype>::max();
        m_to = 0;
    }

private:
    AttrString &m_string;
    // For each unit the index in `m_urls` of the last link set over it, or -1. It is sized once,
    // at the first link, so the text must keep its length while this object is in use.
    std::vector<int> m_owner;
    std::vector<std::string> m_urls;
    // Bounds of the units touched since the last apply; with nothing pending, `m_from` lies above
    // `m_to`.
    qsizetype m_from = std::numeric_limits<qsizetype>::max();
    qsizetype m_to = 0;
};

// Where the sentence holding each of a rising series of indices starts, as
// `sentenceStart` gives it, reading the text once for the whole series.
class SentenceStarts {
public:
    explicit SentenceStarts(std::u16string_view text) : m_text(text) {}

    std::optional<qsizetype> at(qsizetype index)
    {
        const qsizetype position = std::min(qsizetype(m_text.size()), index);
        // An index behind the scanned part cannot be answered from `m_last`, which may already lie
        // past it, so the text is walked back for it.
        if (position < m_scanned) return sentenceStart(index, m_text);
        for (qsizetype p = std::max<qsizetype>(m_scanned + 1, 2); p <= position; ++p) {
            const char16_t before = m_text[std::size_t(p - 1)];
            const char16_t end = m_text[std::size_t(p - 2)];
            if (before == u'\n' || before == u'\r' || ((before == u' ' || before == u'\t') && (end == u'.' || end == u'!' || end == u'?')))
                m_last = p;
        }
        m_scanned = std::max(m_scanned, position);
        return m_last;
    }

private:
    std::u16string_view m_text;
    // The last position looked at. The scan goes on from 2, the lowest position at which
    // sentenceStart can find a start.
    qsizetype m_scanned = 1;
    std::optional<qsizetype> m_last;
};

// A stretch of text linked to a file. The path is the link's own text less query and fragment, so
// it stays percent-encoded where the link was.
struct FileLink {
    Range range;
    std::string path;
};

// Tries each path-like match as it stands, and if that does not resolve, widened to the left. What
// resolvePath refuses stays plain text, so a name that merely looks like a file gets no link here.
void linkPaths(AttrString &string, PendingLinks &links, const PathPredicate &resolvePath)
{
    const QString plain = string.text();
    const std::u16string_view text = viewOf(plain);
    int budget = kCandidateBudget;
    std::size_t i = 0;
    while (i < text.size()) {
        if (QChar(text[i]).isSpace()) {
            ++i;
            continue;
        }
        std::size_t end = i;
        bool extension = false;
        while (end < text.size() && !QChar(text[end]).isSpace()) {
            if (text[end] == u'.' && end + 1 < text.size() && isAsciiLetter(text[end + 1])) extension = true;
            ++end;
        }
        const std::size_t wordStart = i;
        i = end;
        // Every path has a "." and a letter for its extension.
        if (!extension || qsizetype(end - wordStart) > kLongestPathWord) continue;
        // The ranges found count from the start of the word, so `wordStart` is added to place them
        // in the text.
        for (const FilePathToken::Range local : FilePathToken::findPaths(text.substr(wordStart, end - wordStart))) {
            const Range match{qsizetype(wordStart + local.location), qsizetype(local.length)};
            if (links.linkAt(match.location)) continue;
            const auto parts = FilePathToken::Parts::parse(text.substr(std::size_t(match.location), std::size_t(match.length)));
            if (resolvePath(utf8(parts.path))) {
                if (const auto url = anchorURL(parts)) {
                    links.set(match, *url);
                    continue;
                }
            }
            // With the budget spent, later matches are still tried as written; just the widening
            // stops.
            if (budget <= 0) continue;
            std::vector<Range> candidates;
            for (const Range candidate : pathCandidateRanges(match, text))
                if (!links.linkAt(candidate.location)) candidates.push_back(candidate);
            // The narrowest candidates fall away first, as the widest stand in front. With a
            // budget of 1 and two candidates, the wider one is tried.
            if (qsizetype(candidates.size()) > budget) candidates.resize(std::size_t(budget));
            // Charged for the candidates kept, even when the first of them resolves and the others
            // are not tried.
            budget -= int(candidates.size());
            for (const Range candidate : candidates) {
                const auto wider = FilePathToken::Parts::parse(text.substr(std::size_t(candidate.location), std::size_t(candidate.length)));
                if (!resolvePath(utf8(wider.path))) continue;
                if (const auto url = anchorURL(wider)) {
                    links.set(candidate, *url);
                    break;
                }
            }
        }
    }
}

// Collects the links without a URL scheme, whether the markdown wrote them or linkPaths set them.
// It reads the string itself, so pending links have to be applied before.
std::vector<FileLink> fileLinks(const AttrString &string)
{
    std::vector<FileLink> links;
    string.forEachRun([&](Range range, const TextAttributes &a) {
        if (!a.link) return;
        if (!QUrl(QString::fromStdString(*a.link)).scheme().isEmpty()) return;
        std::string path = stripQueryAndFragment(*a.link);
        if (path.empty()) return;
        // Styling splits one link into several runs, as when part of a file name is bold; touching
        // runs with the same path become one link again.
        if (!links.empty() && links.back().range.end() == range.location && links.back().path == path) {
            links.back().range.length += range.length;
            return;
        }
        links.push_back({range, std::move(path)});
    });
    return links;
}

// Gives a line suffix that stands apart from its file name a link to that file at that line. The
// file is the nearest one linked before it in the same sentence.
void linkLineSuffixes(AttrString &string, PendingLinks &pending, const std::vector<FileLink> &links)
{
    const QString plain = string.text();
    const std::u16string_view text = viewOf(plain);
    SentenceStarts sentences(text);
    for (const FilePathToken::Range found : FilePathToken::findLineSuffixes(text)) {
        const Range match{qsizetype(found.location), qsizetype(found.length)};
        if (pending.linkAt(match.location)) continue;
        // Without a sentence end before the suffix, the sentence starts with the text.
        const qsizetype sentence = sentences.at(match.location).value_or(0);
        const auto suffix = FilePathToken::parseLineSuffix(text.substr(std::size_t(match.location), std::size_t(match.length)));
        if (!suffix) continue;
        // The last link that ends before the suffix, when it starts in the
        // suffix's sentence (the links are in order and apart).
        const auto after = std::upper_bound(links.begin(), links.end(), match.location,
                                            [](qsizetype at, const FileLink &link) { return at < link.range.end(); });
        // With links ending at 10 and 25, a suffix at 30 takes the one ending at 25; a link ending
        // at exactly 30 would count as well. No link before the suffix leaves it plain.
        if (after == links.begin()) continue;
        const FileLink &link = *std::prev(after);
        if (link.range.location < sentence) continue;
        FilePathToken::Parts parts = *suffix;
        parts.path = utf16FromUtf8(link.path);
        if (const auto url = anchorURL(parts)) pending.set(match, *url);
    }
}

// Links a phrase that names a line near a file link, and may also point the file link itself at
// that line. It runs after linkLineSuffixes has been applied, so text that step linked is left
// alone.
void linkLinePhrases(AttrString &string, PendingLinks &pending, const std::vector<FileLink> &links)
{
    const QString plain = string.text();
    // One cheap search spares texts without the word the look around each link.
    if (!plain.contains(QLatin1String("line"), Qt::CaseInsensitive)) return;
    const std::u16string_view text = viewOf(plain);
    for (const FileLink &link : links) {
        // The phrase lies within 40 units of the link; a window around it
        // keeps each look from copying the whole text.
        const std::size_t from = std::size_t(std::max<qsizetype>(0, link.range.location - 64));
        const std::size_t to = std::min(text.size(), std::size_t(link.range.end() + 64));
        const auto phrase = FilePathToken::at({std::size_t(link.range.location) - from, std::size_t(link.range.length)},
                                              text.substr(from, to - from));
        if (!phrase) continue;
        // Back from window to text: for a link at 100 the window starts at 36, so a phrase found
        // at 10 in it stands at 46.
        const Range phraseRange{qsizetype(from + phrase->range.location), qsizetype(phrase->range.length)};
        if (pending.linkAt(phraseRange.location)) continue;
        FilePathToken::Parts parts = phrase->parts;
        parts.path = utf16FromUtf8(link.path);
        const auto url = anchorURL(parts);
        if (!url) continue;
        pending.set(phraseRange, *url);
        const auto own = FilePathToken::Parts::parse(text.substr(std::size_t(link.range.location), std::size_t(link.range.length)));
        // The file name now opens at the line as well, unless its own text already names one,
        // which then stays.
        if (!own.line) pending.set(link.range, *url);
    }
}

} // namespace

// Adds to the links the string already has. An empty `resolvePath` skips the search for paths,
// while file links from the markdown still get their line numbers.
void detectLinks(AttrString &string, const PathPredicate &resolvePath)
{
    if (string.isEmpty()) return;
    const QString plain = string.text();
    const std::u16string_view text = viewOf(plain);
    // Each step sees the links of the steps before it on the text.
    PendingLinks links(string);

    // A: web links written with their scheme.
    const std::vector<WebLink> web = findWebLinks(text);
    for (const WebLink &link : web) {
        const std::u16string_view matched = text.substr(std::size_t(link.location), std::size_t(link.length));
        const bool withScheme = matched.find(u"://") != std::u16string_view::npos
            || (matched.size() >= 7 && QString::fromStdU16String(std::u16string(matched.substr(0, 7))).toLower() == "mailto:");
        if (withScheme && !links.linkAt(link.location)) links.set({link.location, link.length}, link.url);
    }
    links.apply();
    // B: file paths.
    if (resolvePath) linkPaths(string, links, resolvePath);
    // fileLinks below sees just what is on the string, so the new path links must be laid before
    // it collects them.
    links.apply();
    // C and D: line numbers beside file links.
    const std::vector<FileLink> files = fileLinks(string);
    if (!files.empty()) {
        linkLineSuffixes(string, links, files);
        links.apply();
        linkLinePhrases(string, links, files);
        links.apply();
    }
    // E: bare hosts and addresses.
    for (const WebLink &link : web)
        if (!links.linkAt(link.location) && isPlausibleBareLink({link.location, link.length}, text))
            links.set({link.location, link.length}, link.url);
    // Bare hosts come after paths, so a name that resolves to a file has become a file link and no
    // web address. They are laid now because the hash search skips text that the string shows as
    // linked.
    links.apply();
    // F: commit hashes.
    markCommitCandidates(string);
}

} // namespace tamb
