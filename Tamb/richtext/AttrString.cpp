#include "richtext/AttrString.h"

#include "richtext/RichImage.h"
#include "richtext/TextDump.h"

#include <algorithm>
#include <atomic>
#include <map>

namespace tamb {

bool operator==(const TextAttributes &a, const TextAttributes &b)
{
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

const std::vector<AttrString::Run> &AttrString::emptyRuns()
{
    static const std::vector<Run> none;
    return none;
}

std::vector<AttrString::Run> &AttrString::editRuns()
{
    if (!m_runs) m_runs = std::make_shared<std::vector<Run>>();
    else if (m_runs.use_count() > 1) {
        // With room to grow: a copy is changed to be appended to, mostly.
        auto own = std::make_shared<std::vector<Run>>();
        own->reserve(m_runs->size() + m_runs->size() / 2 + 16);
        own->assign(m_runs->begin(), m_runs->end());
        m_runs = std::move(own);
    }
    // The last other holder may have let go on another thread: what it
    // read of the runs comes before they change here.
    else std::atomic_thread_fence(std::memory_order_acquire);
    return *m_runs;
}

AttrString::AttrString(const QString &text, const TextAttributes &attributes)
{
    append(text, attributes);
}

void AttrString::pushRun(qsizetype end, const TextAttributes &attributes)
{
    std::vector<Run> &runs = editRuns();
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

void AttrString::pushRun(qsizetype end, std::shared_ptr<const TextAttributes> attributes)
{
    std::vector<Run> &runs = editRuns();
    runs.push_back({end, std::move(attributes)});
}

void AttrString::append(const QString &text, const TextAttributes &attributes)
{
    if (text.isEmpty()) return;
    std::vector<Run> &runs = editRuns();
    m_text += text;
    if (!runs.empty() && *runs.back().attributes == attributes) {
        runs.back().end = m_text.size();
        return;
    }
    pushRun(m_text.size(), attributes);
}

void AttrString::append(const AttrString &other)
{
    if (other.isEmpty()) return;
    std::vector<Run> &runs = editRuns();
    const qsizetype offset = m_text.size();
    m_text += other.m_text;
    bool first = true;
    for (const Run &run : other.runList()) {
        if (first && !runs.empty()
            && (runs.back().attributes == run.attributes || *runs.back().attributes == *run.attributes))
            runs.back().end = offset + run.end;
        else runs.push_back({offset + run.end, run.attributes});
        first = false;
    }
}

void AttrString::truncate(qsizetype length)
{
    if (length >= m_text.size()) return;
    if (m_runs && m_runs.use_count() > 1) {
        // Shared: only the runs that stay are copied, with room to grow,
        // as a text cut back is usually appended to next.
        const std::size_t kept = length > 0 ? runIndexAt(length - 1) + 1 : 0;
        auto own = std::make_shared<std::vector<Run>>();
        own->reserve(kept + kept / 2 + 16);
        own->assign(m_runs->begin(), m_runs->begin() + std::ptrdiff_t(kept));
        m_runs = std::move(own);
    }
    std::vector<Run> &runs = editRuns();
    m_text.truncate(std::max<qsizetype>(length, 0));
    while (!runs.empty()) {
        const qsizetype start = runs.size() > 1 ? runs[runs.size() - 2].end : 0;
        if (start >= m_text.size()) {
            runs.pop_back();
            continue;
        }
        runs.back().end = m_text.size();
        break;
    }
}

std::size_t AttrString::runIndexAt(qsizetype index) const
{
    const std::vector<Run> &runs = runList();
    const auto it = std::upper_bound(runs.begin(), runs.end(), index, [](qsizetype value, const Run &run) { return value < run.end; });
    return std::size_t(it - runs.begin());
}

const TextAttributes &AttrString::attributesAt(qsizetype index, Range *run) const
{
    const std::vector<Run> &runs = runList();
    static const TextAttributes none;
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
    if (position >= m_text.size()) return runList().size();
    std::vector<Run> &runs = editRuns();
    const std::size_t k = runIndexAt(position);
    const qsizetype start = k ? runs[k - 1].end : 0;
    if (start == position) return k;
    Run before = runs[k];
    before.end = position;
    runs.insert(runs.begin() + std::ptrdiff_t(k), std::move(before));
    return k + 1;
}

void AttrString::mergeAround(std::size_t first, std::size_t last)
{
    std::vector<Run> &runs = editRuns();
    // Runs [first, last) changed: each may now equal its neighbours.
    std::size_t k = first > 0 ? first - 1 : 0;
    std::size_t stop = std::min(last + 1, runs.size());
    while (k + 1 < stop) {
        if (runs[k].attributes == runs[k + 1].attributes || *runs[k].attributes == *runs[k + 1].attributes) {
            runs[k].end = runs[k + 1].end;
            runs.erase(runs.begin() + std::ptrdiff_t(k + 1));
            --stop;
        } else {
            ++k;
        }
    }
}

void AttrString::modify(Range range, const std::function<void(TextAttributes &)> &change)
{
    const qsizetype begin = std::clamp<qsizetype>(range.location, 0, m_text.size());
    const qsizetype end = std::clamp<qsizetype>(range.end(), begin, m_text.size());
    if (begin == end) return;
    const std::size_t first = splitAt(begin);
    const std::size_t last = splitAt(end);
    std::vector<Run> &runs = editRuns();
    // The change is the same for every run: runs that shared their
    // attributes share the changed ones (a paragraph of many code spans
    // alternates a few).
    std::vector<std::pair<std::shared_ptr<const TextAttributes>, std::shared_ptr<const TextAttributes>>> made;
    for (std::size_t k = first; k < last; ++k) {
        const std::shared_ptr<const TextAttributes> source = runs[k].attributes;
        const auto known = std::find_if(made.begin(), made.end(), [&](const auto &entry) { return entry.first == source; });
        if (known != made.end()) {
            runs[k].attributes = known->second;
            continue;
        }
        auto changed = std::make_shared<TextAttributes>(*source);
        change(*changed);
        if (made.size() >= 8) made.erase(made.begin());
        made.emplace_back(source, changed);
        runs[k].attributes = std::move(changed);
    }
    mergeAround(first, last);
}

void AttrString::modifyEach(const std::vector<Range> &ranges, const std::function<void(std::size_t, TextAttributes &)> &change)
{
    const std::vector<Run> &runs = runList();
    if (ranges.empty() || m_text.isEmpty()) return;
    std::vector<Run> out;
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
    // A change that gives the same attributes as the change before it
    // (every link inked alike) shares them.
    std::shared_ptr<const TextAttributes> lastSource, lastResult;
    std::size_t k = 0;
    qsizetype at = 0;
    // Copies or changes the runs from `at` up to `stop`.
    const auto advance = [&](qsizetype stop, const std::size_t *range) {
        while (at < stop) {
            const qsizetype end = std::min(runs[k].end, stop);
            if (range) {
                auto changed = std::make_shared<TextAttributes>(*runs[k].attributes);
                change(*range, *changed);
                // Equal to what the same source gave before: share that.
                if (lastResult && lastSource == runs[k].attributes && *lastResult == *changed) {
                    push(end, lastResult, true);
                } else {
                    lastSource = runs[k].attributes;
                    lastResult = std::move(changed);
                    push(end, lastResult, true);
                }
            } else {
                push(end, runs[k].attributes, false);
            }
            at = end;
            if (at == runs[k].end) ++k;
        }
    };
    for (std::size_t index = 0; index < ranges.size(); ++index) {
        const qsizetype begin = std::clamp<qsizetype>(ranges[index].location, at, m_text.size());
        const qsizetype end = std::clamp<qsizetype>(ranges[index].end(), begin, m_text.size());
        if (begin == end) continue;
        advance(begin, nullptr);
        advance(end, &index);
    }
    advance(m_text.size(), nullptr);
    m_runs = std::make_shared<std::vector<Run>>(std::move(out));
}

void AttrString::forEachRun(Range range, const std::function<void(Range, const TextAttributes &)> &visit) const
{
    const std::vector<Run> &runs = runList();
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

qsizetype AttrString::sharedStartWith(const AttrString &other) const
{
    const std::vector<Run> &runs = runList();
    qsizetype shared = 0;
    for (std::size_t k = 0; k < runs.size() && k < other.runList().size(); ++k) {
        if (runs[k].attributes != other.runList()[k].attributes) break;
        shared = std::min(runs[k].end, other.runList()[k].end);
        if (runs[k].end != other.runList()[k].end) break;
    }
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
    const std::vector<Run> &runs = runList();
    if (range.length != otherRange.length || range.location < 0 || otherRange.location < 0 || range.end() > length()
        || otherRange.end() > other.length())
        return false;
    if (QStringView(m_text).mid(range.location, range.length) != QStringView(other.m_text).mid(otherRange.location, otherRange.length))
        return false;
    if (range.length == 0) return true;
    std::size_t k = runIndexAt(range.location), j = other.runIndexAt(otherRange.location);
    while (true) {
        const qsizetype end = std::min(runs[k].end, range.end()) - range.location;
        const qsizetype otherEnd = std::min(other.runList()[j].end, otherRange.end()) - otherRange.location;
        if (end != otherEnd) return false;
        if (runs[k].attributes != other.runList()[j].attributes && !same(*runs[k].attributes, *other.runList()[j].attributes)) return false;
        if (end == range.length) return true;
        ++k;
        ++j;
    }
}

AttrString AttrString::mid(Range range) const
{
    const std::vector<Run> &runs = runList();
    AttrString out;
    const qsizetype begin = std::clamp<qsizetype>(range.location, 0, m_text.size());
    const qsizetype end = std::clamp<qsizetype>(range.end(), begin, m_text.size());
    if (begin == end) return out;
    out.m_text = m_text.mid(begin, end - begin);
    std::vector<Run> &outRuns = out.editRuns();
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
        if (chars.at(at) != QLatin1Char('\n') || (at > 0 && chars.at(at - 1) == QLatin1Char('\r'))) continue;
        lines.push_back(text.mid({start, at - start}));
        start = at + 1;
    }
    lines.push_back(text.mid({start, chars.size() - start}));
    return lines;
}

} // namespace tamb
