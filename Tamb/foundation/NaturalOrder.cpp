/*
 * Compares and searches names byte by byte, folding only ASCII letters, so the bytes of other
 * UTF-8 characters must match exactly.
 */
#include "foundation/NaturalOrder.h"

#include <algorithm>

namespace tamb {

namespace {

char foldNameCase(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
bool isNameDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

int localizedStandardCompare(std::string_view a, std::string_view b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isNameDigit(a[i]) && isNameDigit(b[j])) {
            size_t iEnd = i, jEnd = j;
            while (iEnd < a.size() && isNameDigit(a[iEnd])) ++iEnd;
            while (jEnd < b.size() && isNameDigit(b[jEnd])) ++jEnd;
            // Leading zeros are skipped but the last digit stays, so "000" counts as "0". Without
            // zeros the longer run is the larger number, which avoids any conversion that could
            // overflow. "007" and "7" both reduce to "7" here, and the byte comparison at the end
            // puts "007" first.
            size_t iStart = i, jStart = j;
            while (iStart + 1 < iEnd && a[iStart] == '0') ++iStart;
            while (jStart + 1 < jEnd && b[jStart] == '0') ++jStart;
            const size_t iLength = iEnd - iStart, jLength = jEnd - jStart;
            if (iLength != jLength) return iLength < jLength ? -1 : 1;
            if (const int c = a.substr(iStart, iLength).compare(b.substr(jStart, jLength)); c != 0) return c < 0 ? -1 : 1;
            i = iEnd;
            j = jEnd;
            continue;
        }
        // Compared as unsigned, so that bytes from 0x80 up sort after ASCII even where char is
        // signed.
        const unsigned char x = static_cast<unsigned char>(foldNameCase(a[i]));
        const unsigned char y = static_cast<unsigned char>(foldNameCase(b[j]));
        if (x != y) return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    // One name is used up: the shorter one sorts first.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    // Equal under the loose order: fall back to the bytes, so the order is total.
    return a < b ? -1 : (a == b ? 0 : 1);
}

bool localizedCaseInsensitiveContains(std::string_view text, std::string_view part)
{
    if (part.empty()) return true;
    const auto found = std::search(text.begin(), text.end(), part.begin(), part.end(),
                                   [](char x, char y) { return foldNameCase(x) == foldNameCase(y); });
    return found != text.end();
}

} // namespace tamb
