/*
 * Stores text beside a list of runs, where a run holds only its end and starts where the one
 * before it ended. Edits keep three things true: ends rise strictly, the last end equals the text
 * length, and neighbouring runs differ in attributes. Appending extends the last run or adds one;
 * changing attributes over a range cuts runs at its edges, swaps their attribute sets and merges
 * neighbours that became equal. Lookups, cuts and comparisons find their first run by binary
 * search and walk on from there. Attribute sets and full chunks of runs are shared between copies,
 * so a writer must take its own chunk before changing it.
 */
#include "richtext/AttrString.h"

#include "richtext/RichImage.h"
#include "richtext/TextDump.h"

#include <algorithm>
#include <atomic>
#include <map>

namespace tamb {

// Decides when runs merge, so a field left out here would be lost whenever two runs differing only
// in it met. Paragraph styles compare by value, but attachments and images by pointer: two
// separately made attachments with the same content keep their runs apart.
bool operator==(const TextAttributes &a, const TextAttributes &b)
{
    // Two null styles are equal through the pointer test; a null and a set one are not.
    const auto sameStyle = [](const std::shared_ptr<const ParagraphStyle> &x, const std::shared_ptr<const ParagraphStyle> &y) {
        if (x == y) return true;
        return x && y && *x == *y;
    };
    return a.font == b.font && a.foreground == b.foreground && a.link == b.link && a.kern == b.kern
        && a.strikethrough == b.strikethrough && a.strikethroughColor == b.strikethroughColor
        && sameStyle(a.paragraphStyle, b.paragraphStyle) && a.attachment == b.attachment && a.inlineCode == b.inlineCode
        && a.quoteBar == b.quoteBar && a.listMarker == b.listMarker && a.lineWash == b.lineWash
        && a.lineNumber == b.lineNumber && a.commitCandidate == b.commitCandidate && a.assistantImage == b.assistantImage
        && a.assistantImageSource == b.assistantImageSource;
}

// `chunk` indexes m_chunks, which leaves out the first chunk, so run 128 is in chunk 0 here.
// Copying a shared chunk copies the pointers to attributes, not the attributes themselves, and the
// other holders keep the old chunk unchanged.
AttrString::RunList::Chunk &AttrString::RunList::own(std::size_t chunk)
{
    std::shared_ptr<Chunk> &held = m_chunks[chunk];
    if (held.use_count() > 1) {
        held = std::make_shared<Chunk>(*held);
    } else {
        // The last other holder may have let go on another thread: what it
        // read of the chunk comes before it changes here.
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *held;
}

// Takes the run as given: merging with an equal neighbour and keeping the ends rising are up to
// the caller.
void AttrString::RunList::push_back(Run run)
{
    if (m_size < chunkSize) {
        m_first.push_back(std::move(run));
    } else {
        // Past the first 128 runs, a size that is a multiple of 128 means the last chunk is full.
        // Run 128 opens m_chunks[0] and run 256 opens m_chunks[1].
        if (m_size % chunkSize == 0) {
            auto chunk = std::make_shared<Chunk>();
            chunk->reserve(chunkSize);
            m_chunks.push_back(std::move(chunk));
        }
        own(m_chunks.size() - 1).push_back(std::move(run));
    }
    ++m_size;
}

// Drops whole chunks first, then shortens the last one kept. Other texts that share the dropped
// chunks still hold them.
void AttrString::RunList::truncate(std::size_t count)
{
    if (count >= m_size) return;
    if (count <= chunkSize) {
        m_chunks.clear();
        m_first.resize(count);
    } else {
        // For 300 runs, (300 - 1) / 128 = 2 chunks stay beside the first, and the second is cut to
        // 300 % 128 = 44 runs. For 256 runs one chunk stays; the remainder is 0, so it is left
        // full and is not copied when shared.
        m_chunks.resize((count - 1) / chunkSize);
        if (count % chunkSize) own(m_chunks.size() - 1).resize(count % chunkSize);
    }
    m_size = count;
}

// The runs from `to` on are copied behind the new ones before the cut, since truncate drops them.
// Chunks lying wholly before `from` stay shared; the cost grows with the runs after it.
void AttrString::RunList::replace(std::size_t from, std::size_t to, std::vector<Run> runs)
{
    runs.reserve(runs.size() + (m_size - to));
    for (std::size_t k = to; k < m_size; ++k) runs.push_back((*this)[k]);
    truncate(from);
    for (Run &run : runs) push_back(std::move(run));
}

// Equal sizes imply equally many chunks, so indexing `other` stays in range. A chunk held by both
// is passed without reading its runs.
bool AttrString::RunList::equals(const RunList &other) const
{
    if (m_size != other.m_size || m_first != other.m_first) return false;
    for (std::size_t chunk = 0; chunk < m_chunks.size(); ++chunk)
        if (m_chunks[chunk] != other.m_chunks[chunk] && *m_chunks[chunk] != *other.m_chunks[chunk]) return false;
    return true;
}

AttrString::AttrString(const QString &text, const TextAttributes &attributes)
{
    append(text, attributes);
}

// Expects that the caller has already compared the last run, so the search starts at the second
// last and stops at the third last. In prose, code, prose, the third run reuses the first one's
// attributes instead of allocating an equal set.
void AttrString::pushRun(qsizetype end, const TextAttributes &attributes)
{
    RunList &runs = m_runs;
    const std::size_t count = runs.size();
    for (std::size_t back = 2; back <= 3 && back <= count; ++back) {
        const std::shared_ptr<const TextAttributes> &recent = runs[count - back].attributes;
        if (*recent == attributes) {
            runs.push_back({end, recent});
            return;
        }
    }
    runs.push_back({end, std::make_shared<const TextAttributes>(attributes)});
}

// Empty text adds nothing, so no run of zero length arises.
void AttrString::append(const QString &text, const TextAttributes &attributes)
{
    if (text.isEmpty()) return;
    RunList &runs = m_runs;
    m_text += text;
    if (!runs.empty() && *runs.back().attributes == attributes) {
        runs.edit(runs.size() - 1).end = m_text.size();
        return;
    }
    pushRun(m_text.size(), attributes);
}

// Null attributes make the call do nothing, text included, because every stored run must point to
// a set. Unlike append, this stores the caller's pointer without looking for an equal set in
// earlier runs.
void AttrString::appendShared(const QString &text, std::shared_ptr<const TextAttributes> attributes)
{
    if (text.isEmpty() || !attributes) return;
    RunList &runs = m_runs;
    m_text += text;
    if (!runs.empty() && (runs.back().attributes == attributes || *runs.back().attributes == *attributes)) {
        runs.edit(runs.size() - 1).end = m_text.size();
        return;
    }
    runs.push_back({m_text.size(), std::move(attributes)});
}

void AttrString::append(const AttrString &other)
{
    if (other.isEmpty()) return;
    // Appending a text to itself would read the run list while it grows, and the loop's bound
    // would move with it; a copy holds the source still.
    if (&other == this) {
        const AttrString copy = other;
        append(copy);
        return;
    }
    RunList &runs = m_runs;
    // Taken before the text grows. A run ending at 3 in `other`, appended to 5 units, ends at 8.
    const qsizetype offset = m_text.size();
    m_text += other.m_text;
    bool first = true;
    // Only the first run of `other` can equal the run before it, since the runs inside `other`
    // already differ from their neighbours.
    for (std::size_t k = 0; k < other.m_runs.size(); ++k) {
        const Run &run = other.m_runs[k];
        if (first && !runs.empty()
            && (runs.back().attributes == run.attributes || *runs.back().attributes == *run.attributes))
            runs.edit(runs.size() - 1).end = offset + run.end;
        else runs.push_back({offset + run.end, run.attributes});
        first = false;
    }
}

// A length past the end changes nothing, and a negative one empties the text. With runs ending at
// 4 and 10, truncate(6) keeps both and ends the second at 6, while truncate(4) keeps only the
// first.
void AttrString::truncate(qsizetype length)
{
    if (length >= m_text.size()) return;
    // The runs up to the one holding the last character kept stay; that
    // one ends with the text.
    const std::size_t kept = length > 0 ? runIndexAt(length - 1) + 1 : 0;
    m_text.truncate(std::max<qsizetype>(length, 0));
    m_runs.truncate(kept);
    if (kept > 0) m_runs.edit(kept - 1).end = m_text.size();
}

// An index equal to a run's end belongs to the next run: with ends 4 and 10, index 4 gives run 1.
// An index at or past the end of the text gives the run count, which must not be used to read a
// run.
std::size_t AttrString::runIndexAt(qsizetype index) const
{
    const RunList &runs = m_runs;
    // The first run that ends after `index`.
    std::size_t low = 0, high = runs.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (index < runs[middle].end) high = middle;
        else low = middle + 1;
    }
    return low;
}

const TextAttributes &AttrString::attributesAt(qsizetype index, Range *run) const
{
    const RunList &runs = m_runs;
    static const TextAttributes none;
    // Outside the text the answer is a default set and an empty range at `index`. The set is
    // static, so the returned reference stays valid.
    if (index < 0 || index >= m_text.size()) {
        if (run) *run = {index, 0};
        return none;
    }
    const std::size_t k = runIndexAt(index);
    if (run) {
        const qsizetype start = k ? runs[k - 1].end : 0;
        *run = {start, runs[k].end - start};
    }
    return *runs[k].attributes;
}

std::size_t AttrString::splitAt(qsizetype position)
{
    // The run count serves as the end index when a range reaches the end of the text.
    if (position >= m_text.size()) return m_runs.size();
    RunList &runs = m_runs;
    const std::size_t k = runIndexAt(position);
    const qsizetype start = k ? runs[k - 1].end : 0;
    if (start == position) return k;
    // The new run takes the part before `position`; the old one keeps its end and so now starts
    // there. With ends 4 and 10, splitAt(6) gives 4, 6, 10 and returns 2. The two halves have
    // equal attributes until the caller changes one or merges them again.
    Run before = runs[k];
    before.end = position;
    runs.replace(k, k, {std::move(before)});
    return k + 1;
}

void AttrString::mergeAround(std::size_t first, std::size_t last)
{
    // Runs [first, last) changed: each may now equal its neighbours. The
    // runs from the one before them to the one after are merged in one pass.
    const std::size_t from = first > 0 ? first - 1 : 0;
    const std::size_t stop = std::min(last + 1, m_runs.size());
    // A single run has no neighbour to merge with.
    if (from + 1 >= stop) return;
    std::vector<Run> merged;
    merged.reserve(stop - from);
    for (std::size_t k = from; k < stop; ++k) {
        const Run &run = m_runs[k];
        if (!merged.empty() && (merged.back().attributes == run.attributes || *merged.back().attributes == *run.attributes))
            merged.back().end = run.end;
        else merged.push_back(run);
    }
    // When nothing merged, the list is left alone, which spares copying the runs behind and any
    // shared chunks.
    if (merged.size() < stop - from) m_runs.replace(from, stop, std::move(merged));
}

void AttrString::modify(Range range, const std::function<void(TextAttributes &)> &change)
{
    const qsizetype begin = std::clamp<qsizetype>(range.location, 0, m_text.size());
    const qsizetype end = std::clamp<qsizetype>(range.end(), begin, m_text.size());
    if (begin == end) return;
    // The start is split first: the later split at `end` inserts behind `first` and leaves that
    // index valid. In the other order, a split at `begin` would shift `last` by one.
    const std::size_t first = splitAt(begin);
    const std::size_t last = splitAt(end);
    RunList &runs = m_runs;
    // The change is the same for every run: runs that shared their
    // attributes share the changed ones (a paragraph of many code spans
    // alternates a few).
    std::vector<std::pair<std::shared_ptr<const TextAttributes>, std::shared_ptr<const TextAttributes>>> made;
    for (std::size_t k = first; k < last; ++k) {
        const std::shared_ptr<const TextAttributes> source = runs[k].attributes;
        // Matches by pointer, so `change` may run once for many runs and must depend only on the
        // attributes it is given. The entry holds its source, so the address cannot be reused by
        // another set while it is listed.
        const auto known = std::find_if(made.begin(), made.end(), [&](const auto &entry) { return entry.first == source; });
        if (known != made.end()) {
            runs.edit(k).attributes = known->second;
            continue;
        }
        auto changed = std::make_shared<TextAttributes>(*source);
        change(*changed);
        // Bounds the search to eight entries, dropping the oldest. A source that comes back later
        // is simply changed again.
        if (made.size() >= 8) made.erase(made.begin());
        made.emplace_back(source, changed);
        runs.edit(k).attributes = std::move(changed);
    }
    mergeAround(first, last);
}

// Builds a complete new list in `out` and swaps it in at the end, so m_runs stays untouched while
// the pieces refer to it. With runs ending at 4 and 10 and a range from 2 to 7, the pieces end at
// 2, 4, 7 and 10, and the middle two are changed.
void AttrString::modifyEach(const std::vector<Range> &ranges, const std::function<void(std::size_t, TextAttributes &)> &change)
{
    const RunList &runs = m_runs;
    if (ranges.empty() || m_text.isEmpty()) return;
    std::vector<Run> out;
    // Each range adds at most two cuts, one at either edge.
    out.reserve(runs.size() + 2 * ranges.size());
    // Runs copied as they were never equal their neighbours; only a
    // changed run may need to merge with the one before it or after it.
    bool lastChanged = false;
    const auto push = [&](qsizetype end, std::shared_ptr<const TextAttributes> attributes, bool changed) {
        if (!out.empty() && (changed || lastChanged) && (out.back().attributes == attributes || *out.back().attributes == *attributes))
            out.back().end = end;
        else out.push_back({end, std::move(attributes)});
        lastChanged = changed;
    };
    // A change that gives the same attributes as a recent change of the
    // same source (every link inked alike, code spans kerned alike among
    // prose) shares them: only a new result is made.
    std::vector<std::pair<std::shared_ptr<const TextAttributes>, std::shared_ptr<const TextAttributes>>> made;
    std::size_t k = 0;
    qsizetype at = 0;
    // Copies or changes the runs from `at` up to `stop`.
    const auto advance = [&](qsizetype stop, const std::size_t *range) {
        while (at < stop) {
            const qsizetype end = std::min(runs[k].end, stop);
            if (range) {
                const std::shared_ptr<const TextAttributes> &source = runs[k].attributes;
                TextAttributes changed = *source;
                change(*range, changed);
                // `change` also sees the range's index and may give different results for one
                // source, so it runs for each piece and the result is compared too, not just the
                // source.
                const auto known = std::find_if(made.begin(), made.end(),
                                                [&](const auto &entry) { return entry.first == source && *entry.second == changed; });
                if (known != made.end()) {
                    push(end, known->second, true);
                } else {
                    auto result = std::make_shared<const TextAttributes>(std::move(changed));
                    if (made.size() >= 8) made.erase(made.begin());
                    made.emplace_back(source, result);
                    push(end, std::move(result), true);
                }
            } else {
                push(end, runs[k].attributes, false);
            }
            at = end;
            // Moves on only when the run is used up; a stop inside it leaves `k` there for the
            // next call.
            if (at == runs[k].end) ++k;
        }
    };
    for (std::size_t index = 0; index < ranges.size(); ++index) {
        // Clamping to `at` keeps the walk from going backwards: a range starting before that point
        // loses the part already passed.
        const qsizetype begin = std::clamp<qsizetype>(ranges[index].location, at, m_text.size());
        const qsizetype end = std::clamp<qsizetype>(ranges[index].end(), begin, m_text.size());
        // Must come before advance: an empty range would cut an unchanged run in two, and push
        // does not merge two unchanged pieces.
        if (begin == end) continue;
        advance(begin, nullptr);
        advance(end, &index);
    }
    advance(m_text.size(), nullptr);
    m_runs.replace(0, m_runs.size(), std::move(out));
}

// `visit` gets positions in the whole text, not relative to `range`. With ends 4 and 10, a range
// from 2 to 7 gives {2, 2} and {4, 3}.
void AttrString::forEachRun(Range range, const std::function<void(Range, const TextAttributes &)> &visit) const
{
    const RunList &runs = m_runs;
    const qsizetype begin = std::clamp<qsizetype>(range.location, 0, m_text.size());
    const qsizetype end = std::clamp<qsizetype>(range.end(), begin, m_text.size());
    if (begin == end) return;
    for (std::size_t k = runIndexAt(begin); k < runs.size(); ++k) {
        const qsizetype start = std::max(k ? runs[k - 1].end : 0, begin);
        const qsizetype stop = std::min(runs[k].end, end);
        if (start >= end) break;
        visit({start, stop - start}, *runs[k].attributes);
    }
}

// Compares attribute pointers only, so equal sets held in separate objects end the common part,
// and the result may be shorter than the equal start.
qsizetype AttrString::sharedStartWith(const AttrString &other) const
{
    const RunList &runs = m_runs;
    qsizetype shared = 0;
    for (std::size_t k = 0; k < runs.size() && k < other.m_runs.size();) {
        // A chunk both hold is the same runs: passed over whole.
        if (k % RunList::chunkSize == 0 && runs.sharesChunk(other.m_runs, k / RunList::chunkSize)) {
            // Both sides read the same run objects here, so this text's ends hold for `other` too.
            // The first 128 runs are never in a shared chunk and are compared one by one.
            const std::size_t end = std::min(k + RunList::chunkSize, runs.size());
            shared = runs[end - 1].end;
            k = end;
            continue;
        }
        if (runs[k].attributes != other.m_runs[k].attributes) break;
        // When the last common run grew from 10 to 14, the common part reaches 10 and the walk
        // stops.
        shared = std::min(runs[k].end, other.m_runs[k].end);
        if (runs[k].end != other.m_runs[k].end) break;
        ++k;
    }
    // Matching runs say nothing about the characters, so the text is compared as well and the
    // result cut back to the first difference.
    const QStringView mine = QStringView(m_text).left(shared);
    const QStringView theirs = QStringView(other.m_text).left(shared);
    if (mine == theirs) return shared;
    qsizetype same = 0;
    while (same < shared && mine[same] == theirs[same]) ++same;
    return same;
}

bool AttrString::sameRunsAs(Range range, const AttrString &other, Range otherRange,
                            const std::function<bool(const TextAttributes &, const TextAttributes &)> &same) const
{
    const RunList &runs = m_runs;
    if (range.length != otherRange.length || range.location < 0 || otherRange.location < 0 || range.end() > length()
        || otherRange.end() > other.length())
        return false;
    if (QStringView(m_text).mid(range.location, range.length) != QStringView(other.m_text).mid(otherRange.location, otherRange.length))
        return false;
    // An empty range may sit at the very end of the text, where runIndexAt gives no readable run.
    if (range.length == 0) return true;
    std::size_t k = runIndexAt(range.location), j = other.runIndexAt(otherRange.location);
    while (true) {
        // Ends are measured from each range's own start, so equal stretches at different places
        // match. Both are capped at the range length, so the loop ends before either index leaves
        // its list.
        const qsizetype end = std::min(runs[k].end, range.end()) - range.location;
        const qsizetype otherEnd = std::min(other.m_runs[j].end, otherRange.end()) - otherRange.location;
        if (end != otherEnd) return false;
        if (runs[k].attributes != other.m_runs[j].attributes && !same(*runs[k].attributes, *other.m_runs[j].attributes)) return false;
        if (end == range.length) return true;
        ++k;
        ++j;
    }
}

// The range is clamped to the text, and the cut shares its attributes with this one. With ends 4
// and 10, mid({2, 5}) has runs ending at 2 and 5. No merging is needed, as neighbours already
// differ.
AttrString AttrString::mid(Range range) const
{
    const RunList &runs = m_runs;
    AttrString out;
    const qsizetype begin = std::clamp<qsizetype>(range.location, 0, m_text.size());
    const qsizetype end = std::clamp<qsizetype>(range.end(), begin, m_text.size());
    if (begin == end) return out;
    out.m_text = m_text.mid(begin, end - begin);
    RunList &outRuns = out.m_runs;
    for (std::size_t k = runIndexAt(begin); k < runs.size(); ++k) {
        const qsizetype stop = std::min(runs[k].end, end);
        outRuns.push_back({stop - begin, runs[k].attributes});
        if (stop == end) break;
    }
    return out;
}

namespace {

std::string quoted(const QString &text)
{
    std::string out = "\"";
    // Goes by code points, so a surrogate pair is written as one character and not as two halves.
    for (const char32_t c : text.toUcs4()) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (c < 0x20 || c == 0x200B || c == 0x2060 || c == 0xFFFC) {
                char code[16];
                std::snprintf(code, sizeof code, "\\u{%X}", unsigned(c));
                out += code;
            } else {
                out += QString::fromUcs4(&c, 1).toStdString();
            }
        }
    }
    return out + "\"";
}

} // namespace

std::string AttrString::dump() const
{
    std::string out;
    std::vector<const ParagraphStyle *> styles;
    // Numbers from 1 and compares by value, so equal styles in separate objects share a number.
    // The pointers stay valid because the runs hold the styles throughout the dump.
    const auto styleNumber = [&](const ParagraphStyle &style) {
        for (std::size_t k = 0; k < styles.size(); ++k)
            if (*styles[k] == style) return k + 1;
        styles.push_back(&style);
        return styles.size();
    };
    forEachRun([&](Range range, const TextAttributes &a) {
        out += quoted(m_text.mid(range.location, range.length));
        if (a.font) out += " font=" + fontDescription(*a.font);
        if (a.foreground.isSet()) out += " color=" + a.foreground.description();
        if (a.link) out += " link=" + *a.link;
        if (a.kern) out += " kern=" + shortestNumber(*a.kern);
        if (a.strikethrough) out += " strike=" + std::to_string(a.strikethrough);
        if (a.strikethroughColor.isSet()) out += " strikeColor=" + a.strikethroughColor.description();
        if (a.paragraphStyle) out += " style=#" + std::to_string(styleNumber(*a.paragraphStyle));
        if (a.attachment) out += " attachment=" + a.attachment->description;
        if (a.inlineCode) out += " inlineCode=" + fontDescription(*a.inlineCode);
        if (a.quoteBar) out += " quoteBar";
        if (a.listMarker) out += " listMarker=" + shortestNumber(*a.listMarker);
        if (a.lineWash.isSet()) out += " lineWash=" + a.lineWash.description();
        if (a.lineNumber) out += " lineNumber=" + *a.lineNumber;
        if (a.commitCandidate) out += " commit=" + *a.commitCandidate;
        if (a.assistantImage) out += " image=" + std::to_string(a.assistantImage->size().width()) + "x" + std::to_string(a.assistantImage->size().height());
        if (a.assistantImageSource) out += " imageSource=" + *a.assistantImageSource;
        out += '\n';
    });
    for (std::size_t k = 0; k < styles.size(); ++k) out += "#" + std::to_string(k + 1) + ": " + styles[k]->describe() + "\n";
    return out;
}

std::vector<AttrString> splitAttributedLines(const AttrString &text)
{
    // A line feed is a grapheme cluster of its own except right after a
    // carriage return, where the pair forms one cluster (the boundary rules
    // always break after a line feed), so a scan of code units finds the
    // same cuts as a walk over the clusters, in one pass.
    std::vector<AttrString> lines;
    const QString &chars = text.text();
    qsizetype start = 0;
    for (qsizetype at = 0; at < chars.size(); ++at) {
        // "a\nb\r\nc\n" gives "a", "b\r\nc" and an empty line.
        if (chars.at(at) != QLatin1Char('\n') || (at > 0 && chars.at(at - 1) == QLatin1Char('\r'))) continue;
        lines.push_back(text.mid({start, at - start}));
        start = at + 1;
    }
    // Runs even when nothing is left after the last line feed, which is what yields the empty last
    // line.
    lines.push_back(text.mid({start, chars.size() - start}));
    return lines;
}

} // namespace tamb
