/*
 * Reads the numbers of a unified diff hunk header from either UTF-8 or UTF-16 text. One template
 * serves both: a reader moves a position through the line, and the first piece that doesn't match
 * ends the parse with nothing.
 */
#include "git/diff/HunkHeader.h"

#include <climits>

namespace tamb {

namespace {

template<class Unit>
class HeaderReader {
public:
    explicit HeaderReader(std::basic_string_view<Unit> line) : m_line(line) {}

    bool expect(std::string_view literal)
    {
        // The position never passes the end, so this subtraction cannot wrap.
        if (m_line.size() - m_at < literal.size()) return false;
        for (size_t k = 0; k < literal.size(); ++k)
            if (m_line[m_at + k] != Unit(literal[k])) return false;
        m_at += literal.size();
        return true;
    }

    std::optional<int> number()
    {
        const size_t from = m_at;
        long long value = 0;
        while (m_at < m_line.size() && m_line[m_at] >= Unit('0') && m_line[m_at] <= Unit('9')) {
            value = value * 10 + (m_line[m_at++] - Unit('0'));
            // Checking after each digit keeps the value far from overflowing long long, however
            // many digits follow.
            if (value > INT_MAX) return std::nullopt;
        }
        if (m_at == from) return std::nullopt;
        return int(value);
    }

    // "start[,count]"; the count is 1 when left out.
    bool range(int &start, int &count)
    {
        const auto first = number();
        if (!first) return false;
        start = *first;
        count = 1;
        if (m_at < m_line.size() && m_line[m_at] == Unit(',')) {
            ++m_at;
            const auto second = number();
            if (!second) return false;
            count = *second;
        }
        return true;
    }

private:
    std::basic_string_view<Unit> m_line;
    size_t m_at = 0;
};

template<class Unit>
std::optional<HunkHeader> parseHeader(std::basic_string_view<Unit> line)
{
    HeaderReader<Unit> reader(line);
    HunkHeader header;
    if (!reader.expect("@@ -") || !reader.range(header.oldStart, header.oldCount)) return std::nullopt;
    if (!reader.expect(" +") || !reader.range(header.newStart, header.newCount)) return std::nullopt;
    // Whatever comes after this is not looked at. "@@ -1 +1,2 @@ f" gives old 1,1 and new 1,2.
    if (!reader.expect(" @@")) return std::nullopt;
    return header;
}

} // namespace

std::optional<HunkHeader> HunkHeader::parse(std::string_view line)
{
    return parseHeader(line);
}

std::optional<HunkHeader> HunkHeader::parse(std::u16string_view line)
{
    return parseHeader(line);
}

} // namespace tamb
