/*
 * Ranks completion items for a typed prefix and returns copies of the best ones, at most `cap`.
 * With an empty prefix the whole list is sorted by sort text and label; otherwise items whose
 * filterText fails the fuzzy match are dropped and the rest are sorted by tier, score and
 * tie-breakers. Both paths compare string views whose bytes live in the caller's items or in one
 * OrderKeys object, so both must outlive the sort. ASCII text takes a shortcut past the Unicode
 * conversions.
 */
#include "language/CompletionRanking.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <deque>
#include <string>

#include "foundation/FuzzyMatcher.h"
#include "foundation/Graphemes.h"

namespace tamb {

namespace {
namespace ranking_detail {

bool isAscii(std::string_view text)
{
    for (const char byte : text)
        if (static_cast<unsigned char>(byte) >= 0x80) return false;
    return true;
}

QString rankingQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Full Unicode lower-case mapping; ASCII text the cheap way.
std::string lowercasedForRanking(std::string_view text)
{
    if (isAscii(text)) {
        std::string out(text);
        for (char &byte : out)
            if (byte >= 'A' && byte <= 'Z') byte = char(byte - 'A' + 'a');
        return out;
    }
    return rankingQString(text).toLower().toStdString();
}

// `text` begins with `prefix` in whole characters: the bytes agree and
// the prefix does not end inside one of the text's grapheme clusters.
bool startsWithWholeCharacters(std::string_view text, std::string_view prefix)
{
    if (!text.starts_with(prefix)) return false;
    if (text.size() == prefix.size() || prefix.empty()) return true;
    const auto next = static_cast<unsigned char>(text[prefix.size()]);
    const auto last = static_cast<unsigned char>(prefix.back());
    // Between two ASCII characters only CR LF forms one cluster, so other ASCII pairs skip the
    // boundary search. With prefix "e" and text "e" plus U+0301, `next` is 0xCC, the finder runs,
    // and position 1 is no boundary: not a prefix.
    if (next < 0x80 && last < 0x80 && !(last == '\r' && next == '\n')) return true;
    const QString whole = rankingQString(text);
    // The finder counts UTF-16 units, not bytes: a composed "é" is two bytes but gives position 1.
    const qsizetype boundary = rankingQString(prefix).size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, whole);
    finder.setPosition(boundary);
    return finder.isAtBoundary();
}

int64_t characterCount(std::string_view text)
{
    // A CR may join a following LF into one cluster, so such text needs the real count.
    if (isAscii(text) && text.find('\r') == std::string_view::npos) return int64_t(text.size());
    return graphemeCount(text);
}

// Strings are ordered by scalar values with canonically equivalent forms
// equal: UTF-8 bytes compare in scalar order, and non-ASCII text is
// compared in its composed form. The composed copies live here.
class OrderKeys {
public:
    // ASCII is already composed, so the view points straight into `text`: pass a string that
    // outlives the sort, not a temporary.
    std::string_view key(const std::string &text)
    {
        if (isAscii(text)) return text;
        return m_owned.emplace_back(rankingQString(text).normalized(QString::NormalizationForm_C).toStdString());
    }

private:
    // A deque, because appending leaves existing strings in place; a growing vector would move
    // them and leave earlier views dangling.
    std::deque<std::string> m_owned;
};

struct Scored {
    const LSPCompletionItem *item = nullptr;
    // 0 when filterText begins with the prefix as typed, 1 when it does so ignoring case, 2 for
    // other fuzzy matches. Lower sorts first.
    int tier = 0;
    int score = 0;
    std::vector<int> indices;
    std::string_view sortKey;
    std::string_view labelKey;
    int64_t labelLength = 0;
};

} // namespace ranking_detail
} // namespace

using namespace ranking_detail;

std::vector<CompletionRanking::Ranked> CompletionRanking::rank(const std::vector<LSPCompletionItem> &items,
                                                               std::string_view prefix, size_t cap)
{
    std::vector<Ranked> rows;
    if (cap == 0 || items.empty()) return rows;
    OrderKeys keys;

    if (prefix.empty()) {
        struct Unfiltered {
            const LSPCompletionItem *item;
            std::string_view sortKey;
            std::string lowerLabel;
            std::string_view labelKey;
        };
        std::vector<Unfiltered> all;
        all.reserve(items.size());
        for (const LSPCompletionItem &item : items) {
            std::string lower = lowercasedForRanking(item.label);
            all.push_back({&item, keys.key(item.sortText), std::move(lower), keys.key(item.label)});
        }
        // Composing comes after lower-casing, so canonically equivalent labels compare equal
        // whichever form the server sent.
        for (Unfiltered &entry : all)
            if (!isAscii(entry.lowerLabel))
                entry.lowerLabel = rankingQString(entry.lowerLabel).normalized(QString::NormalizationForm_C).toStdString();
        std::stable_sort(all.begin(), all.end(), [](const Unfiltered &a, const Unfiltered &b) {
            if (a.sortKey != b.sortKey) return a.sortKey < b.sortKey;
            if (a.lowerLabel != b.lowerLabel) return a.lowerLabel < b.lowerLabel;
            return a.labelKey < b.labelKey;
        });
        const size_t count = std::min(cap, all.size());
        rows.reserve(count);
        for (size_t index = 0; index < count; ++index) rows.push_back({*all[index].item, {}});
        return rows;
    }

    const std::string lowerPrefix = lowercasedForRanking(prefix);
    std::vector<Scored> scored;
    // Only a starting guess; the vector grows when more than a quarter of the items match.
    scored.reserve(items.size() / 4);
    for (const LSPCompletionItem &item : items) {
        auto match = fuzzyMatch(prefix, item.filterText);
        if (!match) continue;
        Scored entry;
        entry.item = &item;
        entry.score = match->score;
        if (startsWithWholeCharacters(item.filterText, prefix)) entry.tier = 0;
        else if (startsWithWholeCharacters(lowercasedForRanking(item.filterText), lowerPrefix)) entry.tier = 1;
        else entry.tier = 2;
        // The matched positions refer to filterText and fit the label only when the two are equal.
        // Otherwise the label is matched by itself, and if that fails the item stays, without
        // highlights.
        if (item.filterText == item.label) {
            entry.indices = std::move(match->positions);
        } else if (auto onLabel = fuzzyMatch(prefix, item.label)) {
            entry.indices = std::move(onLabel->positions);
        }
        entry.sortKey = keys.key(item.sortText);
        entry.labelKey = keys.key(item.label);
        entry.labelLength = characterCount(item.label);
        scored.push_back(std::move(entry));
    }
    std::stable_sort(scored.begin(), scored.end(), [](const Scored &a, const Scored &b) {
        if (a.tier != b.tier) return a.tier < b.tier;
        if (a.score != b.score) return a.score > b.score;
        if (a.sortKey != b.sortKey) return a.sortKey < b.sortKey;
        if (a.labelLength != b.labelLength) return a.labelLength < b.labelLength;
        return a.labelKey < b.labelKey;
    });
    const size_t count = std::min(cap, scored.size());
    rows.reserve(count);
    // The items are copied because the caller's list is const; the indices can be moved since
    // `scored` ends here.
    for (size_t index = 0; index < count; ++index) rows.push_back({*scored[index].item, std::move(scored[index].indices)});
    return rows;
}

} // namespace tamb
