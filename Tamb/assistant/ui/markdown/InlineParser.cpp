/*
 * Turns the inline Markdown of one text into a flat list of styled runs. A single left-to-right
 * scan appends nodes to a root, leaving emphasis marks and open brackets as text nodes of their
 * own with an entry on a delimiter or bracket stack. A closing bracket with a destination wraps
 * the nodes since its opener and settles the emphasis within; the remaining emphasis is settled at
 * the end. The finished tree is then flattened, each level adding its style bit or link. Scans
 * draw on a budget in proportion to the text, and a scan that overdraws it yields nothing.
 */
#include "assistant/ui/markdown/InlineParser.h"

#include "assistant/ui/markdown/BacktickRuns.h"
#include "assistant/ui/markdown/HTMLEntities.h"
#include "assistant/ui/markdown/MarkdownText.h"

#include <QChar>

#include <algorithm>
#include <array>
#include <map>

namespace tamb::AssistantMarkdown {

void PrintTo(const InlineRun &run, std::ostream *out)
{
    *out << '"' << run.text << "\" intent=" << int(run.intent);
    if (run.link) *out << " link=" << *run.link;
    if (run.imageURL) *out << " image=" << *run.imageURL;
}

namespace {

using detail::codePointAt;
using detail::codePointBefore;

bool isAsciiPunctuation(unsigned char c)
{
    return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}

// The spaces of the emphasis rules: the tab, the line breaks that a
// paragraph holds and the space separators.
bool isFlankingSpace(char32_t c)
{
    return c == 9 || c == 10 || c == 12 || c == 13 || c == 32 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A)
        || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isFlankingPunctuation(char32_t c)
{
    // In ASCII, symbols such as "$" and "+" count as punctuation; beyond it just Unicode's
    // punctuation categories do, so "€" does not.
    if (c < 128) return isAsciiPunctuation(static_cast<unsigned char>(c));
    return QChar::isPunct(c);
}

bool isSpaceOrLineBreak(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }
bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiAlnum(char c) { return isAsciiAlpha(c) || isAsciiDigit(c); }

// A character reference at `amp` ("&amp;", "&#35;", "&#x22;"): its text
// and the index after its ";".
std::optional<std::pair<std::string, std::size_t>> characterReference(std::string_view text, std::size_t amp)
{
    // Reading past the end gives a NUL, which matches none of the characters tested for, so the
    // checks below need no bounds of their own.
    const auto at = [&](std::size_t index) { return index < text.size() ? text[index] : '\0'; };
    const std::size_t start = amp + 1;
    if (at(start) == '#') {
        const bool hex = at(start + 1) == 'x' || at(start + 1) == 'X';
        std::size_t i = start + (hex ? 2 : 1);
        const std::size_t digitsStart = i;
        uint32_t value = 0;
        // At most 6 hex or 7 decimal digits are read, which cannot overflow 32 bits. A further
        // digit stands where the ";" is required, so the reference is refused.
        while (i < text.size() && i - digitsStart < (hex ? 6u : 7u)
               && (hex ? std::isxdigit(static_cast<unsigned char>(text[i])) != 0 : isAsciiDigit(text[i]))) {
            const char d = text[i];
            // Setting bit 0x20 lowers the case of a hex letter: "F" becomes "f", worth 15. For
            // "&#x22;" the value runs 2, then 2 * 16 + 2 = 34, the double quote.
            value = value * (hex ? 16 : 10) + uint32_t(isAsciiDigit(d) ? d - '0' : (d | 0x20) - 'a' + 10);
            ++i;
        }
        if (i == digitsStart || at(i) != ';') return std::nullopt;
        // Zero, surrogates and values beyond Unicode have no valid UTF-8 form and become the
        // replacement character.
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) value = 0xFFFD;
        std::string decoded;
        appendUtf8(decoded, char32_t(value));
        return std::pair{std::move(decoded), i + 1};
    }
    std::size_t i = start;
    while (i < text.size() && i - start < 32 && isAsciiAlnum(text[i])) ++i;
    if (i == start || at(i) != ';') return std::nullopt;
    const auto decoded = htmlEntity(text.substr(start, i - start));
    if (!decoded) return std::nullopt;
    return std::pair{std::string(*decoded), i + 1};
}

enum class Kind { Root, Text, Code, Emphasis, Strong, Strike, Link, Image };

// Nodes refer to each other by index into the parser's vector, with -1 for none, because growing
// the vector moves them. Siblings are doubly linked, so a node can be taken out or put in without
// walking the list.
struct Node {
    Kind kind = Kind::Text;
    std::string text; // Text and Code
    std::string url;  // Link and Image
    int parent = -1, previous = -1, next = -1, first = -1, last = -1;
};

// One run of "*", "_" or "~" that may open or close a span. The entries form a linked stack
// through previous and next; one that is removed stays in the vector, so indices remain valid.
struct Delimiter {
    int node = -1;
    char character = 0;
    int count = 0;    // delimiters left in the run
    // Stays fixed while count shrinks, because the length rule for matching works on the run as
    // written.
    int original = 0; // the run's length as written
    bool canOpen = false, canClose = false;
    int previous = -1, next = -1;
};

struct Bracket {
    int node = -1;
    // The floor for processEmphasis() when the bracket closes: delimiters up to this one lie
    // outside the link and must be left alone.
    int delimiterBelow = -1; // the last delimiter before the bracket
    bool image = false;
    // Cleared once a later link has closed inside this bracket, because a link may not contain
    // another.
    bool active = true;
};

class Parser {
public:
    // A text of 100 bytes may spend 5696 steps; the constant part gives short texts room.
    explicit Parser(std::string_view text) : m_text(text), m_budget(16 * text.size() + 4096), m_backtickRuns(text)
    {
        Node root;
        root.kind = Kind::Root;
        // The root must be node 0: the scanning methods append to index 0 by number.
        m_nodes.push_back(std::move(root));
    }

    std::optional<std::vector<InlineRun>> run()
    {
        while (m_position < m_text.size() && !m_failed) step();
        if (m_failed) return std::nullopt;
        // With -1 as the floor, every delimiter left over from the scan is considered, and links
        // already closed have used up their own.
        processEmphasis(-1);
        std::vector<InlineRun> runs;
        flatten(0, 0, std::nullopt, runs);
        return runs;
    }

private:
    // Work in proportion to the text; a text that asks for more fails.
    bool spend(std::size_t steps)
    {
        if (steps > m_budget) {
            // The flag stays set, so the loop in run() stops after the current step even where a
            // caller ignores the result.
            m_failed = true;
            return false;
        }
        m_budget -= steps;
        return true;
    }

    char at(std::size_t index) const { return index < m_text.size() ? m_text[index] : '\0'; }

    // Nodes.

    int newNode(Kind kind, std::string text = {})
    {
        Node node;
        node.kind = kind;
        node.text = std::move(text);
        m_nodes.push_back(std::move(node));
        return int(m_nodes.size() - 1);
    }

    void appendChild(int parent, int child)
    {
        // The child must be detached first: its sibling links are overwritten here without mending
        // the list it was in.
        Node &node = m_nodes[std::size_t(child)];
        node.parent = parent;
        node.next = -1;
        node.previous = m_nodes[std::size_t(parent)].last;
        if (node.previous != -1) m_nodes[std::size_t(node.previous)].next = child;
        else m_nodes[std::size_t(parent)].first = child;
        m_nodes[std::size_t(parent)].last = child;
    }

    void unlink(int index)
    {
        // Neighbours, or the parent where there is none, are joined up before the node's own links
        // are cleared. Its children stay attached, so a whole subtree moves with it.
        Node &node = m_nodes[std::size_t(index)];
        if (node.previous != -1) m_nodes[std::size_t(node.previous)].next = node.next;
        else if (node.parent != -1) m_nodes[std::size_t(node.parent)].first = node.next;
        if (node.next != -1) m_nodes[std::size_t(node.next)].previous = node.previous;
        else if (node.parent != -1) m_nodes[std::size_t(node.parent)].last = node.previous;
        node.parent = node.previous = node.next = -1;
    }

    void insertAfter(int anchor, int index)
    {
        Node &node = m_nodes[std::size_t(index)];
        // The anchor must have a parent, since the parent's index is used unchecked when the node
        // becomes the last child.
        const int parent = m_nodes[std::size_t(anchor)].parent;
        const int following = m_nodes[std::size_t(anchor)].next;
        node.parent = parent;
        node.previous = anchor;
        node.next = following;
        m_nodes[std::size_t(anchor)].next = index;
        if (following != -1) m_nodes[std::size_t(following)].previous = index;
        else m_nodes[std::size_t(parent)].last = index;
    }

    // Moves the siblings after `from` up to (not including) `until` (or
    // to the end when -1) into `container`, which then stands after `from`.
    void wrapAfter(int from, int until, int container)
    {
        int current = m_nodes[std::size_t(from)].next;
        while (current != -1 && current != until) {
            // Read before unlink(), which clears the link. For the siblings "*", "a", "*",
            // wrapping between the two marks leaves "*", the container holding "a", and "*".
            const int following = m_nodes[std::size_t(current)].next;
            unlink(current);
            appendChild(container, current);
            current = following;
        }
        insertAfter(from, container);
    }

    void addText(std::string text)
    {
        if (text.empty()) return;
        const int last = m_nodes[0].last;
        // Plain text joins the text before it, unless that is a
        // delimiter or bracket, whose node must stay its own.
        if (last != -1 && m_nodes[std::size_t(last)].kind == Kind::Text && m_plainTail == last) {
            m_nodes[std::size_t(last)].text += text;
            return;
        }
        // Remembered as the plain tail, so the pieces of text between two marks gather in one
        // node.
        const int node = newNode(Kind::Text, std::move(text));
        appendChild(0, node);
        m_plainTail = node;
    }

    int addMarkerText(std::string text)
    {
        const int node = newNode(Kind::Text, std::move(text));
        appendChild(0, node);
        // Ends the plain tail, so following text gets its own node. Otherwise shortening or
        // unlinking the marker later would take prose with it.
        m_plainTail = -1;
        return node;
    }

    // Delimiters.

    void pushDelimiter(int node, char character, int count, bool canOpen, bool canClose)
    {
        Delimiter delimiter{node, character, count, count, canOpen, canClose, m_lastDelimiter, -1};
        m_delimiters.push_back(delimiter);
        const int index = int(m_delimiters.size() - 1);
        if (m_lastDelimiter != -1) m_delimiters[std::size_t(m_lastDelimiter)].next = index;
        m_lastDelimiter = index;
    }

    void removeDelimiter(int index)
    {
        // Only the stack entry goes; the marker's text node stays in the tree and shows as literal
        // text unless the caller unlinks it. The entry's links are cleared, so a caller that walks
        // on must read them beforehand.
        Delimiter &delimiter = m_delimiters[std::size_t(index)];
        if (delimiter.next != -1) m_delimiters[std::size_t(delimiter.next)].previous = delimiter.previous;
        else m_lastDelimiter = delimiter.previous;
        if (delimiter.previous != -1) m_delimiters[std::size_t(delimiter.previous)].next = delimiter.next;
        delimiter.previous = delimiter.next = -1;
    }

    // Pairs closers with openers above stackBottom, from the lowest closer up, wraps what lies
    // between them and finally drops the entries above the floor. Marks that found no partner
    // remain as text.
    void processEmphasis(int stackBottom)
    {
        // The lowest opener still worth looking at, per character and per
        // closer length modulo 3: keeps the search linear.
        std::map<std::pair<char, int>, int> openersBottom;
        const auto bottomFor = [&](char character, int length) {
            auto it = openersBottom.find({character, length % 3});
            return it == openersBottom.end() ? stackBottom : it->second;
        };
        int closer = m_lastDelimiter;
        // Nothing lies above the floor, and the walk down to the lowest entry needs at least one.
        if (closer == stackBottom) return;
        while (m_delimiters[std::size_t(closer)].previous != stackBottom) closer = m_delimiters[std::size_t(closer)].previous;

        while (closer != -1) {
            if (!spend(1)) return;
            Delimiter &close = m_delimiters[std::size_t(closer)];
            if (!close.canClose) {
                closer = close.next;
                continue;
            }
            int opener = close.previous;
            bool found = false;
            const int bottom = bottomFor(close.character, close.original);
            // The nearest opener is tried first, which makes inner spans close before outer ones.
            while (opener != -1 && opener != stackBottom && opener != bottom) {
                if (!spend(1)) return;
                const Delimiter &open = m_delimiters[std::size_t(opener)];
                // A run that can both open and close does not pair when the two lengths add up to
                // a multiple of 3, unless both are multiples of 3. In "*a**b*" the "**" cannot
                // close the first "*" (1 + 2 = 3), so the last "*" does and "a**b" is emphasised
                // as a whole.
                const bool oddMatch = (close.canOpen || open.canClose) && close.original % 3 != 0
                    && (open.original + close.original) % 3 == 0;
                if (open.character == close.character && open.canOpen && !oddMatch) {
                    found = true;
                    break;
                }
                opener = open.previous;
            }
            const int oldCloser = closer;
            // Tildes pair whole or not at all: "~~a~~" is struck through, while in "~~a~" the
            // counts differ, the closer is dropped and the opener waits for a later one.
            if (found && close.character == '~') {
                Delimiter &open = m_delimiters[std::size_t(opener)];
                // Taken now, because removing the closer clears its links.
                const int after = close.next;
                if (open.count == close.count) {
                    const int strike = newNode(Kind::Strike);
                    wrapAfter(open.node, close.node, strike);
                    removeDelimitersBetween(opener, closer);
                    unlink(open.node);
                    unlink(close.node);
                    removeDelimiter(opener);
                    removeDelimiter(closer);
                } else {
                    removeDelimiter(closer);
                }
                closer = after;
                continue;
            }
            if (found) {
                Delimiter &open = m_delimiters[std::size_t(opener)];
                // Two marks from each side make strong, one makes emphasis. "***a***" first spends
                // 2 and 2 on strong, then the remaining 1 and 1 on emphasis around it.
                const int use = close.count >= 2 && open.count >= 2 ? 2 : 1;
                open.count -= use;
                close.count -= use;
                // These references hold only until newNode() below, which may move the nodes, so
                // both texts are trimmed first. The opener gives up characters from its end and
                // the closer from its front, those nearest the content.
                Node &openNode = m_nodes[std::size_t(open.node)];
                Node &closeNode = m_nodes[std::size_t(close.node)];
                openNode.text.erase(openNode.text.size() - std::min(openNode.text.size(), std::size_t(use)));
                closeNode.text.erase(0, std::size_t(use));
                const int emphasis = newNode(use == 1 ? Kind::Emphasis : Kind::Strong);
                wrapAfter(open.node, close.node, emphasis);
                // A mark inside the new span may not pair across its edge. In "*a _b* c_" the
                // first "_" is dropped here, and both underscores stay literal.
                removeDelimitersBetween(opener, closer);
                if (m_delimiters[std::size_t(opener)].count == 0) {
                    unlink(m_delimiters[std::size_t(opener)].node);
                    removeDelimiter(opener);
                }
                // A closer with marks left keeps its place and looks for another opener in the
                // next round; a spent one hands over to its successor.
                if (m_delimiters[std::size_t(closer)].count == 0) {
                    const int after = m_delimiters[std::size_t(closer)].next;
                    unlink(m_delimiters[std::size_t(closer)].node);
                    removeDelimiter(closer);
                    closer = after;
                }
                continue;
            }
            // The successor is read before the closer may be removed below.
            closer = close.next;
            // No opener for this character and length was found below the closer, so later closers
            // of the same kind stop their search here.
            openersBottom[{m_delimiters[std::size_t(oldCloser)].character, m_delimiters[std::size_t(oldCloser)].original % 3}] =
                m_delimiters[std::size_t(oldCloser)].previous;
            // One that can also open stays on the stack, as a closer further on may still match
            // it.
            if (!m_delimiters[std::size_t(oldCloser)].canOpen) removeDelimiter(oldCloser);
        }
        while (m_lastDelimiter != -1 && m_lastDelimiter != stackBottom) removeDelimiter(m_lastDelimiter);
    }

    void removeDelimitersBetween(int opener, int closer)
    {
        int current = m_delimiters[std::size_t(closer)].previous;
        while (current != -1 && current != opener) {
            // Read before the removal, which clears the link.
            const int before = m_delimiters[std::size_t(current)].previous;
            removeDelimiter(current);
            current = before;
        }
    }

    // Scanning.

    void step()
    {
        // Every branch moves m_position forward, which is what ends the loop in run().
        const char c = m_text[m_position];
        switch (c) {
        case '`': codeSpan(); return;
        case '\\': backslash(); return;
        case '&': entity(); return;
        case '<': pointyBrace(); return;
        case '*':
        case '_':
        case '~': delimiterRun(c); return;
        case '[':
            // The current top of the delimiter stack is noted with the bracket, marking where the
            // link's own delimiters will begin.
            m_brackets.push_back({addMarkerText("["), m_lastDelimiter, false, true});
            ++m_position;
            return;
        case '!':
            if (at(m_position + 1) == '[') {
                m_brackets.push_back({addMarkerText("!["), m_lastDelimiter, true, true});
                m_position += 2;
            } else {
                addText("!");
                ++m_position;
            }
            return;
        case ']': closeBracket(); return;
        default: break;
        }
        // Ordinary text is taken up to the next special character. The stop list has to name each
        // character the switch handles; one left out would be swallowed as text when it follows a
        // letter.
        std::size_t end = m_position + 1;
        while (end < m_text.size()) {
            const char d = m_text[end];
            if (d == '`' || d == '\\' || d == '&' || d == '<' || d == '*' || d == '_' || d == '~' || d == '[' || d == '!'
                || d == ']')
                break;
            ++end;
        }
        addText(std::string(m_text.substr(m_position, end - m_position)));
        m_position = end;
    }

    void codeSpan()
    {
        std::size_t end = m_position;
        while (end < m_text.size() && m_text[end] == '`') ++end;
        const std::size_t length = end - m_position;
        // The closing run is a later raw run of exactly this length (an
        // escaped backtick may have taken the first of this opening's run).
        const std::optional<std::size_t> closing = m_backtickRuns.firstOfLength(length, end);
        if (!closing) {
            // Without a closing run the whole opening run is literal. Moving past all of it keeps
            // a shorter part from being tried as an opening.
            addText(std::string(length, '`'));
            m_position = end;
            return;
        }
        const std::size_t closeStart = m_backtickRuns.runs()[*closing].start;
        // Taken raw from the text: escapes, references and marks inside code have no effect.
        std::string content(m_text.substr(end, closeStart - end));
        for (std::size_t k = 0; k < content.size(); ++k) {
            // Dropping the "\r" of a CRLF pair first makes the pair one space and not two.
            if (content[k] == '\r' && k + 1 < content.size() && content[k + 1] == '\n') content.erase(k, 1);
            if (content[k] == '\n' || content[k] == '\r') content[k] = ' ';
        }
        // One space is stripped from each side, so that code can begin or end with a backtick: "`
        // `` `" holds two backticks. Content of spaces alone is kept whole.
        if (content.size() >= 2 && content.front() == ' ' && content.back() == ' '
            && content.find_first_not_of(' ') != std::string::npos)
            content = content.substr(1, content.size() - 2);
        appendChild(0, newNode(Kind::Code, std::move(content)));
        m_plainTail = -1;
        m_position = closeStart + length;
    }

    void backslash()
    {
        const char next = at(m_position + 1);
        // The backslash is dropped and the newline stays in the text.
        if (next == '\n') {
            addText("\n");
            m_position += 2;
        } else if (m_position + 1 < m_text.size() && isAsciiPunctuation(static_cast<unsigned char>(next))) {
            // Added as plain text, so an escaped mark does not reach the delimiter or bracket
            // stacks.
            addText(std::string(1, next));
            m_position += 2;
        } else {
            addText("\\");
            m_position += 1;
        }
    }

    void entity()
    {
        if (auto reference = characterReference(m_text, m_position)) {
            // Decoded text is not scanned again: "&#42;" shows a "*" that cannot open emphasis.
            addText(std::move(reference->first));
            m_position = reference->second;
            return;
        }
        addText("&");
        ++m_position;
    }

    void delimiterRun(char c)
    {
        const std::size_t start = m_position;
        std::size_t end = start;
        while (end < m_text.size() && m_text[end] == c) ++end;
        const int count = int(end - start);
        const char32_t before = characterBeforeRun(start);
        const char32_t after = characterAfterRun(end);
        const bool spaceBefore = isFlankingSpace(before), spaceAfter = isFlankingSpace(after);
        const bool punctuationBefore = isFlankingPunctuation(before), punctuationAfter = isFlankingPunctuation(after);
        // A run leans left, towards what follows, when no space comes after it. If punctuation
        // comes after, there must also be a space or punctuation before. The next line mirrors
        // this for closing.
        const bool leftFlanking = !spaceAfter && (!punctuationAfter || spaceBefore || punctuationBefore);
        const bool rightFlanking = !spaceBefore && (!punctuationBefore || spaceAfter || punctuationAfter);
        bool canOpen = leftFlanking, canClose = rightFlanking;
        // An underscore within a word does neither: in "snake_case" the run flanks on both sides
        // with no punctuation around, so both flags are false. A "*" in the same place could do
        // both.
        if (c == '_') {
            canOpen = leftFlanking && (!rightFlanking || punctuationBefore);
            canClose = rightFlanking && (!leftFlanking || punctuationAfter);
        }
        // The node is made whether or not the run can act as a delimiter, so its characters are
        // not lost.
        const int node = addMarkerText(std::string(std::size_t(count), c));
        m_position = end;
        if (c == '~') {
            // Three or more tildes are left as text.
            if ((leftFlanking || rightFlanking) && count <= 2) pushDelimiter(node, c, count, leftFlanking, rightFlanking);
            return;
        }
        if (canOpen || canClose) pushDelimiter(node, c, count, canOpen, canClose);
    }

    // The neighbours of a delimiter run, as GFM reads them: tildes (the
    // strikethrough's own delimiters) are looked through, so "~_a_" and
    // "_a_~" flank as "_a_" between the tilde's neighbours do.
    char32_t characterBeforeRun(std::size_t start) const
    {
        // The start of the text counts as a line break, so a run there can open but not close.
        if (start == 0) return U'\n';
        std::size_t i = utf8PreviousStart(m_text, start);
        while (i > 0 && m_text[i] == '~') i = utf8PreviousStart(m_text, i);
        std::size_t length = 0;
        return codePointAt(m_text.substr(0, start), i, length);
    }

    char32_t characterAfterRun(std::size_t end) const
    {
        std::size_t i = end;
        while (i < m_text.size() && m_text[i] == '~') ++i;
        // The end of the text counts as a line break too, which lets a final run close but not
        // open.
        if (i >= m_text.size()) return U'\n';
        std::size_t length = 0;
        return codePointAt(m_text, i, length);
    }

    // "<": an autolink, raw HTML (kept as text), or a plain "<".
    void pointyBrace()
    {
        // The forms are tried from autolink to tag, and a plain "<" is what remains. The index
        // returned lies after ">", so the text between the brackets is 2 shorter than the
        // distance: "<ab:c>" ends at 6 and yields 4 characters.
        if (const auto end = autolinkURI(m_position)) {
            const std::string address(m_text.substr(m_position + 1, *end - m_position - 2));
            addLink(address, address);
            m_position = *end;
            return;
        }
        if (const auto end = autolinkEmail(m_position)) {
            const std::string address(m_text.substr(m_position + 1, *end - m_position - 2));
            addLink("mailto:" + address, address);
            m_position = *end;
            return;
        }
        if (const auto end = htmlTag(m_position)) {
            // The tag is taken in one piece, so marks and brackets within its attributes are not
            // read as Markdown.
            const int node = newNode(Kind::Text, std::string(m_text.substr(m_position, *end - m_position)));
            appendChild(0, node);
            m_plainTail = -1;
            m_position = *end;
            return;
        }
        addText("<");
        ++m_position;
    }

    void addLink(std::string url, std::string text)
    {
        const int link = newNode(Kind::Link);
        // Reached by index each time, as the newNode() for the text may move the link node.
        m_nodes[std::size_t(link)].url = std::move(url);
        appendChild(0, link);
        appendChild(link, newNode(Kind::Text, std::move(text)));
        m_plainTail = -1;
    }

    std::optional<std::size_t> autolinkURI(std::size_t start)
    {
        std::size_t i = start + 1;
        if (!isAsciiAlpha(at(i))) return std::nullopt;
        const std::size_t schemeStart = i;
        ++i;
        while (i < m_text.size() && (isAsciiAlnum(m_text[i]) || m_text[i] == '+' || m_text[i] == '.' || m_text[i] == '-')) ++i;
        const std::size_t schemeLength = i - schemeStart;
        // A scheme has 2 to 32 characters, so "<a:b>" is not an autolink.
        if (schemeLength < 2 || schemeLength > 32 || at(i) != ':') return std::nullopt;
        ++i;
        const std::size_t from = i;
        while (i < m_text.size()) {
            const unsigned char c = static_cast<unsigned char>(m_text[i]);
            if (c == '>') {
                if (!spend(i - from)) return std::nullopt;
                return i + 1;
            }
            if (c <= 0x20 || c == '<') break;
            ++i;
        }
        // A failed search is charged as well; otherwise many openings without a ">" could each
        // walk far at no cost. The result does not matter, since nothing is returned either way.
        spend(i - from);
        return std::nullopt;
    }

    std::optional<std::size_t> autolinkEmail(std::size_t start)
    {
        std::size_t i = start + 1;
        const auto localCharacter = [](char c) {
            return isAsciiAlnum(c) || std::string_view(".!#$%&'*+/=?^_`{|}~-").find(c) != std::string_view::npos;
        };
        const std::size_t localStart = i;
        while (i < m_text.size() && localCharacter(m_text[i])) ++i;
        if (!spend(i - localStart + 1)) return std::nullopt;
        if (i == localStart || at(i) != '@') return std::nullopt;
        ++i;
        while (true) {
            const std::size_t labelStart = i;
            // Each label of the domain starts with a letter or digit and has at most 63
            // characters. A longer one stops at its 64th, which is neither "." nor ">", and is
            // refused.
            if (!isAsciiAlnum(at(i))) return std::nullopt;
            while (i < m_text.size() && i - labelStart < 63 && (isAsciiAlnum(m_text[i]) || m_text[i] == '-')) ++i;
            // At least one character was read, so the index is valid; a label may not end in a
            // hyphen.
            if (m_text[i - 1] == '-') return std::nullopt;
            if (!spend(i - labelStart)) return std::nullopt;
            if (at(i) == '>') return i + 1;
            if (at(i) != '.') return std::nullopt;
            ++i;
        }
    }

    std::optional<std::size_t> htmlTag(std::size_t start)
    {
        std::size_t i = start + 1;
        const char c = at(i);
        if (isAsciiAlpha(c)) return openTag(i);
        if (c == '/') {
            // A closing tag takes a name and spaces but no attributes.
            ++i;
            if (!isAsciiAlpha(at(i))) return std::nullopt;
            while (isAsciiAlnum(at(i)) || at(i) == '-') ++i;
            while (isSpaceOrLineBreak(at(i))) ++i;
            if (!spend(i - start)) return std::nullopt;
            return at(i) == '>' ? std::optional<std::size_t>(i + 1) : std::nullopt;
        }
        if (c == '?') return until(i + 1, "?>", m_noProcessingEnd);
        if (c == '!') {
            if (m_text.substr(i, 3) == "!--") {
                // "<!-->" and "<!--->" are no comments; the body may not
                // hold "--".
                std::size_t body = i + 3;
                if (at(body) == '>') return std::nullopt;
                if (at(body) == '-' && at(body + 1) == '>') return std::nullopt;
                // The first "--" has to be the closing one: in "<!-- a -- b -->" a space follows
                // it, so the text is no comment.
                const auto end = until(body, "--", m_noDoubleDash);
                if (!end) return std::nullopt;
                if (at(*end) != '>') return std::nullopt;
                if (*end - 2 > body && m_text[*end - 3] == '-') return std::nullopt;
                return *end + 1;
            }
            if (m_text.substr(i, 8) == "![CDATA[") return until(i + 8, "]]>", m_noCDataEnd);
            // A declaration needs a name in capitals and then a space, as in "<!DOCTYPE html>".
            std::size_t j = i + 1;
            if (!(at(j) >= 'A' && at(j) <= 'Z')) return std::nullopt;
            while (at(j) >= 'A' && at(j) <= 'Z') ++j;
            if (!isSpaceOrLineBreak(at(j))) return std::nullopt;
            return until(j, ">", m_noDeclarationEnd);
        }
        return std::nullopt;
    }

    // The index after `terminator` at or after `from`; a search that
    // failed once is remembered, so many openings cost one walk.
    std::optional<std::size_t> until(std::size_t from, std::string_view terminator, std::size_t &failedFrom)
    {
        // If no terminator follows an earlier position, none follows a later one. This holds for
        // one terminator only, so each has its own memory.
        if (from >= failedFrom) return std::nullopt;
        const std::size_t found = m_text.find(terminator, from);
        if (found == std::string_view::npos) {
            spend(m_text.size() - from);
            failedFrom = std::min(failedFrom, from);
            return std::nullopt;
        }
        if (!spend(found - from)) return std::nullopt;
        return found + terminator.size();
    }

    std::optional<std::size_t> openTag(std::size_t i)
    {
        const std::size_t start = i;
        while (isAsciiAlnum(at(i)) || at(i) == '-') ++i;
        while (true) {
            if (!spend(1)) return std::nullopt;
            // Attributes must be set apart by space: the tag in `<a b="c"d>` is refused at "d".
            const std::size_t beforeSpace = i;
            while (isSpaceOrLineBreak(at(i))) ++i;
            const bool spaced = i > beforeSpace;
            const char c = at(i);
            if (c == '>') return i + 1;
            if (c == '/') return at(i + 1) == '>' ? std::optional<std::size_t>(i + 2) : std::nullopt;
            if (!spaced || !(isAsciiAlpha(c) || c == '_' || c == ':')) return std::nullopt;
            (void)start;
            while (isAsciiAlnum(at(i)) || at(i) == '_' || at(i) == '.' || at(i) == ':' || at(i) == '-') ++i;
            // Looks past the spaces for "=" with a second index. When there is none, i still
            // stands before them, so they separate the next attribute, as in "<a b c>".
            std::size_t j = i;
            while (isSpaceOrLineBreak(at(j))) ++j;
            if (at(j) != '=') continue;
            ++j;
            while (isSpaceOrLineBreak(at(j))) ++j;
            const char quote = at(j);
            if (quote == '"' || quote == '\'') {
                // A quoted value runs to the same quote and may hold ">" and line breaks.
                const std::size_t close = m_text.find(quote, j + 1);
                if (close == std::string_view::npos || !spend(close - j)) return std::nullopt;
                i = close + 1;
            } else {
                const std::size_t valueStart = j;
                while (j < m_text.size()) {
                    const unsigned char v = static_cast<unsigned char>(m_text[j]);
                    if (v <= 0x20 || v == '"' || v == '\'' || v == '=' || v == '<' || v == '>' || v == '`') break;
                    ++j;
                }
                // An unquoted value may not be empty, so "<a b=>" is no tag.
                if (j == valueStart || !spend(j - valueStart)) return std::nullopt;
                i = j;
            }
        }
    }

    // "]": a link or image when the latest bracket is followed by an
    // inline destination.
    void closeBracket()
    {
        if (m_brackets.empty()) {
            addText("]");
            ++m_position;
            return;
        }
        const Bracket opener = m_brackets.back();
        // A link has already closed inside this bracket, so its "]" is text even when a
        // destination follows.
        if (!opener.active) {
            m_brackets.pop_back();
            addText("]");
            ++m_position;
            return;
        }
        std::string url;
        const auto end = inlineLink(m_position + 1, url);
        // Only the inline form makes a link; a "]" without a valid "(...)" after it closes the
        // bracket as literal text.
        if (!end) {
            m_brackets.pop_back();
            addText("]");
            ++m_position;
            return;
        }
        const int link = newNode(opener.image ? Kind::Image : Kind::Link);
        m_nodes[std::size_t(link)].url = std::move(url);
        // Everything after the opening marker up to the end moves into the link.
        wrapAfter(opener.node, -1, link);
        // Run after the move, so the new spans are built among the link's children. It also
        // empties the stack down to the bracket, so no mark inside can pair with one outside.
        processEmphasis(opener.delimiterBelow);
        unlink(opener.node);
        m_brackets.pop_back();
        m_plainTail = -1;
        // In "[a [b](c) d](e)" the inner link wins and the outer brackets stay literal. Images
        // neither cause this nor suffer it, so "[![x](a)](b)" is a linked image.
        if (!opener.image)
            for (Bracket &earlier : m_brackets)
                if (!earlier.image) earlier.active = false;
        m_position = *end;
    }

    std::size_t skipSpaces(std::size_t i) const
    {
        while (isSpaceOrLineBreak(at(i))) ++i;
        return i;
    }

    // "(destination title)" from `i`; the index after ")" and the cleaned
    // destination.
    std::optional<std::size_t> inlineLink(std::size_t i, std::string &url)
    {
        if (at(i) != '(') return std::nullopt;
        const std::size_t start = i;
        i = skipSpaces(i + 1);
        std::string_view destination;
        if (at(i) == '<') {
            std::size_t j = i + 1;
            while (j < m_text.size() && m_text[j] != '>') {
                // Steps over the escaped character, which may carry j past the end; the check
                // after the loop covers that.
                if (m_text[j] == '\\') j += 2;
                else if (m_text[j] == '\n' || m_text[j] == '<') return fail(start, j);
                else ++j;
            }
            if (j >= m_text.size()) return fail(start, j);
            destination = m_text.substr(i + 1, j - i - 1);
            i = j + 1;
            if (i >= m_text.size()) return fail(start, i);
        } else {
            std::size_t j = i;
            // Balanced parentheses belong to the destination: in "(a(b)c)" the depth goes to 1 and
            // back to 0, and the last ")" at depth 0 ends it, giving "a(b)c".
            int depth = 0;
            while (j < m_text.size()) {
                const unsigned char c = static_cast<unsigned char>(m_text[j]);
                if (c == '\\' && j + 1 < m_text.size() && isAsciiPunctuation(static_cast<unsigned char>(m_text[j + 1]))) {
                    j += 2;
                } else if (c == '(') {
                    if (++depth > 32) return fail(start, j);
                    ++j;
                } else if (c == ')') {
                    if (depth == 0) break;
                    --depth;
                    ++j;
                } else if (isSpaceOrLineBreak(char(c)) || isControl(c)) {
                    // Spaces were skipped already, so a stop on the first character means a
                    // control character. An empty "()" stops at ")" instead and gives an empty
                    // address.
                    if (j == i) return fail(start, j);
                    break;
                } else {
                    ++j;
                }
            }
            if (j >= m_text.size()) return fail(start, j);
            destination = m_text.substr(i, j - i);
            i = j;
        }
        const std::size_t afterDestination = i;
        std::size_t titleStart = skipSpaces(i);
        std::size_t titleEnd = titleStart;
        // A title counts only when space separates it from the destination. It is checked for form
        // and then discarded.
        if (titleStart > afterDestination) {
            const char open = at(titleStart);
            const char close = open == '(' ? ')' : open;
            if (open == '"' || open == '\'' || open == '(') {
                std::size_t j = titleStart + 1;
                while (j < m_text.size() && m_text[j] != close) {
                    if (m_text[j] == '\\' && j + 1 < m_text.size() && isAsciiPunctuation(static_cast<unsigned char>(m_text[j + 1]))) j += 2;
                    else if (open == '(' && m_text[j] == '(') break;
                    else ++j;
                }
                // Without its closing mark titleEnd stays at the start, so the test for ")" below
                // meets the opening mark and the link fails.
                if (j < m_text.size() && m_text[j] == close) titleEnd = j + 1;
            }
        }
        const std::size_t closing = skipSpaces(titleEnd);
        if (!spend(closing - start + 1)) return std::nullopt;
        if (at(closing) != ')') return std::nullopt;
        // Written just before success, so a failed attempt leaves the caller's address empty.
        url = cleanDestination(destination);
        return closing + 1;
    }

    std::optional<std::size_t> fail(std::size_t start, std::size_t reached)
    {
        spend(reached - start + 1);
        return std::nullopt;
    }

    // Backslash escapes and character references resolved.
    static std::string cleanDestination(std::string_view text)
    {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '\\' && i + 1 < text.size() && isAsciiPunctuation(static_cast<unsigned char>(text[i + 1]))) {
                out += text[++i];
                continue;
            }
            if (c == '&') {
                if (auto reference = characterReference(text, i)) {
                    out += reference->first;
                    // One less than the index after ";", because the loop header adds 1.
                    i = reference->second - 1;
                    continue;
                }
            }
            out += c;
        }
        return out;
    }

    // Output.

    static std::string plainText(const std::vector<Node> &nodes, int index)
    {
        std::string out;
        for (int child = nodes[std::size_t(index)].first; child != -1; child = nodes[std::size_t(child)].next) {
            const Node &node = nodes[std::size_t(child)];
            if (node.kind == Kind::Text || node.kind == Kind::Code) out += node.text;
            else out += plainText(nodes, child);
        }
        return out;
    }

    void flatten(int index, uint8_t intent, const std::optional<std::string> &link, std::vector<InlineRun> &runs) const
    {
        const auto emit = [&](InlineRun run) {
            if (run.text.empty()) return;
            // Neighbours with the same style and link become one run, so marks that stayed literal
            // leave no seams: "a ** b" is three nodes but one run.
            if (!runs.empty() && runs.back().intent == run.intent && runs.back().link == run.link
                && runs.back().imageURL == run.imageURL && !run.imageURL) {
                runs.back().text += run.text;
                return;
            }
            runs.push_back(std::move(run));
        };
        for (int child = m_nodes[std::size_t(index)].first; child != -1; child = m_nodes[std::size_t(child)].next) {
            const Node &node = m_nodes[std::size_t(child)];
            switch (node.kind) {
            case Kind::Text: emit({node.text, intent, link, std::nullopt}); break;
            case Kind::Code: emit({node.text, uint8_t(intent | CodeIntent), link, std::nullopt}); break;
            case Kind::Emphasis: flatten(child, uint8_t(intent | Emphasized), link, runs); break;
            case Kind::Strong: flatten(child, uint8_t(intent | StronglyEmphasized), link, runs); break;
            case Kind::Strike: flatten(child, uint8_t(intent | Strikethrough), link, runs); break;
            // The link's address replaces the one passed down and applies to everything below it.
            case Kind::Link: flatten(child, intent, node.url, runs); break;
            case Kind::Image: {
                // Bypasses emit(), so an image with empty alternative text still gets its run and
                // is not merged with a neighbour.
                InlineRun image{plainText(m_nodes, child), intent, link, node.url};
                runs.push_back(std::move(image));
                break;
            }
            case Kind::Root: break;
            }
        }
    }

    // A view, so the caller's text must stay alive while the parser runs.
    std::string_view m_text;
    std::size_t m_position = 0;
    std::size_t m_budget;
    bool m_failed = false;
    // Nodes are added and unlinked but not erased, so an index stays valid; a reference does not
    // survive newNode().
    std::vector<Node> m_nodes;
    // The text node that addText() may extend, or -1 when the next text must start its own.
    int m_plainTail = -1;
    std::vector<Delimiter> m_delimiters;
    int m_lastDelimiter = -1;
    std::vector<Bracket> m_brackets;
    BacktickRuns m_backtickRuns;
    // This and the next three hold the lowest position from which a search for their terminator
    // has failed; npos means none has failed yet.
    std::size_t m_noProcessingEnd = std::string_view::npos;
    std::size_t m_noDoubleDash = std::string_view::npos;
    std::size_t m_noCDataEnd = std::string_view::npos;
    std::size_t m_noDeclarationEnd = std::string_view::npos;
};

} // namespace

std::optional<std::vector<InlineRun>> parseInlineMarkdown(std::string_view text)
{
    // A parser serves one text, as its position, stacks and budget are not reset.
    return Parser(text).run();
}

} // namespace tamb::AssistantMarkdown
