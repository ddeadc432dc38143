// The nginx configuration lexer and, on it, the variables a text defines
// and the symbol under an offset.

#include "foundation/NginxConfig.h"

#include <QChar>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <map>
#include <set>

namespace tamb {

namespace {

bool isAsciiWordUnit(char16_t unit)
{
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') || (unit >= u'0' && unit <= u'9') || unit == u'_';
}
bool isAsciiDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

// Pure ASCII is narrowed unit by unit; one unit from 0x80 up sends the whole text through QString,
// since surrogate pairs must be read together.
std::string utf8Of(std::u16string_view text)
{
    // A block's or directive's name is ASCII: its bytes are its units.
    if (std::all_of(text.begin(), text.end(), [](char16_t unit) { return unit < 0x80; })) return std::string(text.begin(), text.end());
    return QString::fromUtf16(text.data(), qsizetype(text.size())).toStdString();
}
std::u16string_view sliceOf(std::u16string_view text, TextRange range) { return text.substr(size_t(range.location), size_t(range.length)); }

} // namespace

// Skips white space as next() does but leaves m_position alone. Returns the text's length when
// nothing else remains.
std::ptrdiff_t NginxConfig::Lexer::nextStart() const
{
    const auto length = std::ptrdiff_t(m_text.size());
    std::ptrdiff_t position = m_position;
    while (position < length && NginxConfig::isLexerSpace(m_text[size_t(position)])) ++position;
    return position;
}

// Reads one lexeme and updates the statement state: m_index counts the tokens since the last
// punctuation, m_first holds the first one's range, and m_blocks stacks the open blocks' names. A
// step reports the state before its lexeme, so in `server {` the brace has index 1 and server
// isn't among its blocks yet.
std::optional<NginxConfig::Step> NginxConfig::Lexer::next(bool withBlocks)
{
    const auto length = std::ptrdiff_t(m_text.size());
    while (m_position < length && NginxConfig::isLexerSpace(m_text[size_t(m_position)])) ++m_position;
    if (m_position >= length) return std::nullopt;
    const std::ptrdiff_t p = m_position;
    const char16_t unit = m_text[size_t(p)];
    Step step;
    if (withBlocks) step.blocks = m_blocks;
    step.index = m_index;
    // Reached only where a lexeme begins: in a#b the # belongs to the token. m_index and m_first
    // are kept, so a comment between two arguments doesn't split the statement.
    if (unit == u'#') {
        std::ptrdiff_t end = p;
        while (end < length && m_text[size_t(end)] != u'\n') ++end;
        step.lexeme = {Lexeme::Kind::comment, {p, end - p}, {p, end - p}, false};
        m_position = end;
        return step;
    }
    if (unit == u';' || unit == u'{' || unit == u'}') {
        step.lexeme = {Lexeme::Kind::punctuation, {p, 1}, {p, 1}, false};
        // `location /a {` pushes location. A brace with no token before it pushes an empty name,
        // so that its closing brace has an entry to pop; a surplus } leaves the empty stack alone.
        if (unit == u'{') m_blocks.push_back(m_first ? utf8Of(sliceOf(m_text, *m_first)) : std::string());
        else if (unit == u'}' && !m_blocks.empty()) m_blocks.pop_back();
        m_first.reset();
        m_index = 0;
        m_position = p + 1;
        return step;
    }
    Lexeme token;
    token.kind = Lexeme::Kind::token;
    if (unit == u'"' || unit == u'\'') {
        std::ptrdiff_t q = p + 1;
        std::ptrdiff_t end = length;
        while (q < length) {
            const char16_t c = m_text[size_t(q)];
            // A backslash takes the next unit with it, so an escaped quote doesn't end the string.
            // q may pass the text's end here; `end` then stays at length.
            if (c == u'\\') {
                q += 2;
                continue;
            }
            if (c == unit) {
                end = q + 1;
                break;
            }
            ++q;
        }
        const std::ptrdiff_t tokenLength = end - p;
        // Quotes to leave out of the content: 'ab' has length 4 and content length 2, while an
        // unterminated 'ab has length 3 and loses just its opening quote. Requiring length 2 keeps
        // a lone quote from counting as its own closing one.
        const std::ptrdiff_t closing = tokenLength >= 2 && m_text[size_t(end - 1)] == unit ? 2 : 1;
        token.range = {p, tokenLength};
        token.content = {p + 1, tokenLength - closing};
        token.quoted = true;
    } else {
        std::ptrdiff_t q = p;
        while (q < length) {
            const char16_t c = m_text[size_t(q)];
            if (c == u'\\') {
                q += 2;
                continue;
            }
            if (c == u'{' || c == u'}' || c == u';' || NginxConfig::isLexerSpace(c)) break;
            // `${name}` is taken whole, because its braces would otherwise end the token and
            // change the block stack. If no } follows the word units, the $ is a plain unit and
            // the { ends the token.
            if (c == u'$' && q + 1 < length && m_text[size_t(q + 1)] == u'{') {
                std::ptrdiff_t r = q + 2;
                while (r < length && isAsciiWordUnit(m_text[size_t(r)])) ++r;
                if (r < length && m_text[size_t(r)] == u'}') {
                    q = r + 1;
                    continue;
                }
            }
            ++q;
        }
        const std::ptrdiff_t end = std::min(q, length);
        token.range = {p, end - p};
        token.content = token.range;
    }
    if (m_index == 0) m_first = token.range;
    step.lexeme = token;
    ++m_index;
    m_position = token.range.end();
    return step;
}

// In `map $a $b { default 1; }` default has index 0 but is an entry of a data block, so the answer
// is false. Only the innermost block counts.
bool NginxConfig::isDirectivePosition(int index, const std::vector<std::string> &blocks)
{
    static const std::set<std::string> dataBlocks{"types", "map", "geo", "split_clients", "charset_map", "match"};
    const std::string innermost = blocks.empty() ? std::string() : blocks.back();
    return index == 0 && dataBlocks.count(innermost) == 0;
}

namespace {

// Where a defining directive's variable is, and how far its statement runs.
enum class DefinerShape { secondToken, lastToken };

// The shape says which token names the variable: `set $a 1;` has it second, whereas `map $uri $b
// {` names its result last, before the brace.
const std::map<std::u16string, DefinerShape> &nginxDefiners()
{
    static const std::map<std::u16string, DefinerShape> table{
        {u"set", DefinerShape::secondToken},           {u"map", DefinerShape::lastToken},
        {u"geo", DefinerShape::lastToken},             {u"split_clients", DefinerShape::lastToken},
        {u"js_set", DefinerShape::secondToken},        {u"perl_set", DefinerShape::secondToken},
        {u"auth_request_set", DefinerShape::secondToken},
    };
    return table;
}

std::ptrdiff_t longestDefiner()
{
    static const std::ptrdiff_t longest = [] {
        std::ptrdiff_t most = 0;
        for (const auto &[name, shape] : nginxDefiners()) most = std::max(most, std::ptrdiff_t(name.size()));
        return most;
    }();
    return longest;
}

// The text from `start` to `end` split at white space (Unicode's, line
// breaks included) and joined by one blank. Called per defining statement,
// so it works on the code units directly rather than through a pattern.
std::string collapsedText(std::u16string_view text, std::ptrdiff_t start, std::ptrdiff_t end)
{
    std::u16string collapsed;
    collapsed.reserve(size_t(end - start));
    bool pendingBlank = false;
    for (std::ptrdiff_t index = start; index < end; ++index) {
        const char16_t unit = text[size_t(index)];
        if (QChar::isSpace(unit)) {
            // White space is only noted here and written before the next visible unit, which drops
            // leading and trailing blanks and turns a run into one.
            pendingBlank = !collapsed.empty();
            continue;
        }
        if (pendingBlank) collapsed += u' ';
        pendingBlank = false;
        collapsed += unit;
    }
    return utf8Of(collapsed);
}

struct StatementToken {
    TextRange range;
    TextRange content;
};

// Named groups ("(?<name>", "(?P<name>", "(?'name'") in a token's content.
void namedGroupsIn(std::u16string_view text, TextRange content, std::vector<TextRange> &names)
{
    const std::ptrdiff_t c = content.location;
    const std::ptrdiff_t end = content.end();
    if (content.length <= 3) return;
    for (std::ptrdiff_t p = c; p + 3 < end; ++p) {
        if (text[size_t(p)] != u'(' || text[size_t(p + 1)] != u'?') continue;
        std::ptrdiff_t q = p + 2;
        if (text[size_t(q)] == u'P') ++q;
        if (q >= end) continue;
        char16_t closer = 0;
        if (text[size_t(q)] == u'<') closer = u'>';
        else if (text[size_t(q)] == u'\'') closer = u'\'';
        else continue;
        const std::ptrdiff_t nameStart = q + 1;
        std::ptrdiff_t nameEnd = nameStart;
        while (nameEnd < end && isAsciiWordUnit(text[size_t(nameEnd)])) ++nameEnd;
        // In `^/(?<id>\d+)`, with the content at 0, the name runs from 5 to 7 and gives the range
        // {5, 2}. A lookbehind such as (?<=a) has no word unit after the < and is passed over
        // here.
        if (nameEnd == nameStart || nameEnd >= end || isAsciiDigit(text[size_t(nameStart)])) continue;
        if (text[size_t(nameEnd)] != closer) continue;
        names.push_back({nameStart, nameEnd - nameStart});
    }
}

// Appends one statement's definitions; `tokens` must not be empty, as front() is read at once.
// Named groups are sought in every token whatever the directive, and come before the variable the
// directive itself defines.
void processStatement(std::u16string_view text, const std::vector<StatementToken> &tokens, std::vector<NginxConfig::Definition> &out)
{
    const std::ptrdiff_t start = tokens.front().range.location;
    std::optional<std::string> whole; // only statements with named groups need it
    for (const StatementToken &token : tokens) {
        std::vector<TextRange> names;
        namedGroupsIn(text, token.content, names);
        for (const TextRange &name : names) {
            if (!whole) whole = collapsedText(text, start, tokens.back().range.end());
            // The name gains a $ to match variable symbols, but the range covers the bare name in
            // the pattern.
            out.push_back({"$" + utf8Of(sliceOf(text, name)), name, *whole});
        }
    }
    if (tokens.size() < 2 || tokens.front().range.length > longestDefiner()) return;
    const auto definer = nginxDefiners().find(std::u16string(sliceOf(text, tokens.front().range)));
    if (definer == nginxDefiners().end()) return;
    const bool last = definer->second == DefinerShape::lastToken;
    const StatementToken &variable = last ? tokens.back() : tokens[1];
    const std::u16string_view name = sliceOf(text, variable.range);
    if (name.size() < 2 || name.front() != u'$') return;
    // `set $a 1 2` is kept as `set $a 1`, and `set $a` ends at its second token. The lastToken
    // shape stops at the variable.
    const std::ptrdiff_t statementEnd = last ? variable.range.end() : tokens[std::min<size_t>(tokens.size(), 3) - 1].range.end();
    out.push_back({utf8Of(name), variable.range, collapsedText(text, start, statementEnd)});
}

} // namespace

// Gathers tokens until punctuation and hands them over as one statement, so results follow
// statement order. Tokens still waiting when the text ends add nothing, and text longer than
// maxScanLength gives an empty result.
std::vector<NginxConfig::Definition> NginxConfig::definitions(std::u16string_view text)
{
    std::vector<Definition> found;
    if (std::ptrdiff_t(text.size()) > maxScanLength) return found;
    Lexer lexer(text);
    std::vector<StatementToken> statement;
    while (const auto step = lexer.next(false)) {
        switch (step->lexeme.kind) {
        case Lexeme::Kind::token: statement.push_back({step->lexeme.range, step->lexeme.content}); break;
        case Lexeme::Kind::comment: break;
        case Lexeme::Kind::punctuation:
            if (!statement.empty()) processStatement(text, statement, found);
            statement.clear();
            break;
        }
    }
    return found;
}

std::optional<NginxConfig::Symbol> NginxConfig::variableAt(std::ptrdiff_t offset, std::u16string_view text)
{
    const auto length = std::ptrdiff_t(text.size());
    if (offset < 0 || offset >= length || length > maxScanLength) return std::nullopt;
    Lexer lexer(text);
    std::optional<Step> under;
    while (auto step = lexer.next(false)) {
        const TextRange range = step->lexeme.range;
        // Lexemes come in ascending order, so the offset lies in white space before this one.
        if (offset < range.location) return std::nullopt;
        if (offset >= range.end()) continue;
        // Only a token is answered for, and a token leaves the blocks as
        // they were before it.
        step->blocks = lexer.blocks();
        under = std::move(step);
        break;
    }
    if (!under || under->lexeme.kind != Lexeme::Kind::token) return std::nullopt;
    const Lexeme &token = under->lexeme;
    const std::ptrdiff_t c = token.content.location;
    const std::ptrdiff_t contentEnd = token.content.end();
    if (!token.quoted && isDirectivePosition(under->index, under->blocks) && token.content.length > 0 && text[size_t(c)] != u'$')
        return Symbol{false, utf8Of(sliceOf(text, token.content)), token.content, under->blocks};
    // Walks left to the $ that starts the variable. In `${host}` at offset 3, k stops on the { at
    // 1 and steps to the $ at 0; s is 2, e is 6, and the range {0, 7} includes the braces. In
    // `$host/a` at offset 2 the range is {0, 5}.
    std::ptrdiff_t k = offset;
    while (k >= c && k < contentEnd && isAsciiWordUnit(text[size_t(k)])) --k;
    if (k >= c && k < contentEnd && text[size_t(k)] == u'{') --k;
    if (k < c || k >= contentEnd || text[size_t(k)] != u'$') return std::nullopt;
    const bool braced = k + 1 < contentEnd && text[size_t(k + 1)] == u'{';
    const std::ptrdiff_t s = braced ? k + 2 : k + 1;
    if (s >= contentEnd) return std::nullopt;
    std::ptrdiff_t e = s;
    while (e < contentEnd && isAsciiWordUnit(text[size_t(e)])) ++e;
    // A $ without a name and numbered captures such as $1 give no symbol.
    if (e == s || isAsciiDigit(text[size_t(s)])) return std::nullopt;
    TextRange range;
    if (!braced) {
        if (offset >= e) return std::nullopt;
        range = {k, e - k};
    } else {
        if (e >= contentEnd || text[size_t(e)] != u'}' || offset >= e + 1) return std::nullopt;
        range = {k, e + 1 - k};
    }
    // `${host}` and `$host` both yield the name $host, so either finds the same definitions.
    return Symbol{true, "$" + utf8Of(text.substr(size_t(s), size_t(e - s))), range, under->blocks};
}

// `known` must stem from the same text, since its ranges are compared with those read from `text`;
// when it is null, the definitions are computed here.
std::optional<std::pair<TextRange, TextRange>> NginxConfig::definition(std::ptrdiff_t offset, std::u16string_view text,
                                                                       const std::vector<Definition> *known)
{
    const auto symbol = variableAt(offset, text);
    if (!symbol || !symbol->isVariable) return std::nullopt;
    std::vector<Definition> computed;
    if (!known) {
        computed = definitions(text);
        known = &computed;
    }
    std::optional<TextRange> first;
    for (const Definition &candidate : *known) {
        if (candidate.name != symbol->name) continue;
        // The offset already stands on a definition, so there is no other place to lead to, even
        // if an earlier one was noted.
        if (candidate.range == symbol->range) return std::nullopt;
        if (!first) first = candidate.range;
    }
    if (!first) return std::nullopt;
    return std::pair{symbol->range, *first};
}

int NginxConfig::lineNumber(std::ptrdiff_t offset, std::u16string_view text)
{
    const std::ptrdiff_t clamped = std::clamp<std::ptrdiff_t>(offset, 0, std::ptrdiff_t(text.size()));
    return 1 + int(std::count(text.begin(), text.begin() + clamped, u'\n'));
}

} // namespace tamb
