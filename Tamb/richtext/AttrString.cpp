#include "richtext/AttrString.h"

#include "richtext/RichImage.h"
#include "richtext/TextDump.h"

#include <algorithm>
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

AttrString::AttrString(const QString &text, const TextAttributes &attributes)
{
    append(text, attributes);
}

void AttrString::pushRun(qsizetype end, const TextAttributes &attributes)
{
    const std::size_t count = m_runs.size();
    for (std::size_t back = 2; back <= 3 && back <= count; ++back) {
        const std::shared_ptr<const TextAttributes> &recent = m_runs[count - back].attributes;
        if (*recent == attributes) {
            m_runs.push_back({end, recent});
            return;
        }
    }
    m_runs.push_back({end, std::make_shared<const TextAttributes>(attributes)});
}

void AttrString::pushRun(qsizetype end, std::shared_ptr<const TextAttributes> attributes)
{
    m_runs.push_back({end, std::move(attributes)});
}

void AttrString::append(const QString &text, const TextAttributes &attributes)
{
    if (text.isEmpty()) return;
    m_text += text;
    if (!m_runs.empty() && *m_runs.back().attributes == attributes) {
        m_runs.back().end = m_text.size();
        return;
    }
    pushRun(m_text.size(), attributes);
}

void AttrString::append(const AttrString &other)
{
    if (other.isEmpty()) return;
    const qsizetype offset = m_text.size();
    m_text += other.m_text;
    bool first = true;
    for (const Run &run : other.m_runs) {
        if (first && !m_runs.empty()
            && (m_runs.back().attributes == run.attributes || *m_runs.back().attributes == *run.attributes))
            m_runs.back().end = offset + run.end;
        else m_runs.push_back({offset + run.end, run.attributes});
        first = false;
    }
}

void AttrString::truncate(qsizetype length)
{
    if (length >= m_text.size()) return;
    m_text.truncate(std::max<qsizetype>(length, 0));
    while (!m_runs.empty()) {
        const qsizetype start = m_runs.size() > 1 ? m_runs[m_runs.size() - 2].end : 0;
        if (start >= m_text.size()) {
            m_runs.pop_back();
            continue;
        }
        m_runs.back().end = m_text.size();
        break;
    }
}

std::size_t AttrString::runIndexAt(qsizetype index) const
{
    const auto it = std::upper_bound(m_runs.begin(), m_runs.end(), index, [](qsizetype value, const Run &run) { return value < run.end; });
    return std::size_t(it - m_runs.begin());
}

const TextAttributes &AttrString::attributesAt(qsizetype index, Range *run) const
{
    static const TextAttributes none;
    if (index < 0 || index >= m_text.size()) {
        if (run) *run = {index, 0};
        return none;
    }
    const std::size_t k = runIndexAt(index);
    if (run) {
        const qsizetype start = k ? m_runs[k - 1].end : 0;
        *run = {start, m_runs[k].end - start};
    }
    return *m_runs[k].attributes;
}

std::size_t AttrString::splitAt(qsizetype position)
{
    if (position >= m_text.size()) return m_runs.size();
    const std::size_t k = runIndexAt(position);
    const qsizetype start = k ? m_runs[k - 1].end : 0;
    if (start == position) return k;
    Run before = m_runs[k];
    before.end = position;
    m_runs.insert(m_runs.begin() + std::ptrdiff_t(k), std::move(before));
    return k + 1;
}

void AttrString::mergeAround(std::size_t first, std::size_t last)
{
    // Runs [first, last) changed: each may now equal its neighbours.
    std::size_t k = first > 0 ? first - 1 : 0;
    std::size_t stop = std::min(last + 1, m_runs.size());
    while (k + 1 < stop) {
        if (m_runs[k].attributes == m_runs[k + 1].attributes || *m_runs[k].attributes == *m_runs[k + 1].attributes) {
            m_runs[k].end = m_runs[k + 1].end;
            m_runs.erase(m_runs.begin() + std::ptrdiff_t(k + 1));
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
    // The change is the same for every run: runs that shared their
    // attributes share the changed ones (a paragraph of many code spans
    // alternates a few).
    std::vector<std::pair<std::shared_ptr<const TextAttributes>, std::shared_ptr<const TextAttributes>>> made;
    for (std::size_t k = first; k < last; ++k) {
        const std::shared_ptr<const TextAttributes> source = m_runs[k].attributes;
        const auto known = std::find_if(made.begin(), made.end(), [&](const auto &entry) { return entry.first == source; });
        if (known != made.end()) {
            m_runs[k].attributes = known->second;
            continue;
        }
        auto changed = std::make_shared<TextAttributes>(*source);
        change(*changed);
        if (made.size() >= 8) made.erase(made.begin());
        made.emplace_back(source, changed);
        m_runs[k].attributes = std::move(changed);
    }
    mergeAround(first, last);
}

void AttrString::modifyEach(const std::vector<Range> &ranges, const std::function<void(std::size_t, TextAttributes &)> &change)
{
    if (ranges.empty() || m_text.isEmpty()) return;
    std::vector<Run> out;
    out.reserve(m_runs.size() + 2 * ranges.size());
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
            const qsizetype end = std::min(m_runs[k].end, stop);
            if (range) {
                const std::shared_ptr<const TextAttributes> &source = m_runs[k].attributes;
                TextAttributes changed = *source;
                change(*range, changed);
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
                push(end, m_runs[k].attributes, false);
            }
            at = end;
            if (at == m_runs[k].end) ++k;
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
    m_runs = std::move(out);
}

void AttrString::forEachRun(Range range, const std::function<void(Range, const TextAttributes &)> &visit) const
{
    const qsizetype begin = std::clamp<qsizetype>(range.location, 0, m_text.size());
    const qsizetype end = std::clamp<qsizetype>(range.end(), begin, m_text.size());
    if (begin == end) return;
    for (std::size_t k = runIndexAt(begin); k < m_runs.size(); ++k) {
        const qsizetype start = std::max(k ? m_runs[k - 1].end : 0, begin);
        const qsizetype stop = std::min(m_runs[k].end, end);
        if (start >= end) break;
        visit({start, stop - start}, *m_runs[k].attributes);
    }
}

qsizetype AttrString::sharedStartWith(const AttrString &other) const
{
    qsizetype shared = 0;
    for (std::size_t k = 0; k < m_runs.size() && k < other.m_runs.size(); ++k) {
        if (m_runs[k].attributes != other.m_runs[k].attributes) break;
        shared = std::min(m_runs[k].end, other.m_runs[k].end);
        if (m_runs[k].end != other.m_runs[k].end) break;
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
    if (range.length != otherRange.length || range.location < 0 || otherRange.location < 0 || range.end() > length()
        || otherRange.end() > other.length())
        return false;
    if (QStringView(m_text).mid(range.location, range.length) != QStringView(other.m_text).mid(otherRange.location, otherRange.length))
        return false;
    if (range.length == 0) return true;
    std::size_t k = runIndexAt(range.location), j = other.runIndexAt(otherRange.location);
    while (true) {
        const qsizetype end = std::min(m_runs[k].end, range.end()) - range.location;
        const qsizetype otherEnd = std::min(other.m_runs[j].end, otherRange.end()) - otherRange.location;
        if (end != otherEnd) return false;
        if (m_runs[k].attributes != other.m_runs[j].attributes && !same(*m_runs[k].attributes, *other.m_runs[j].attributes)) return false;
        if (end == range.length) return true;
        ++k;
        ++j;
    }
}

AttrString AttrString::mid(Range range) const
{
    AttrString out;
    const qsizetype begin = std::clamp<qsizetype>(range.location, 0, m_text.size());
    const qsizetype end = std::clamp<qsizetype>(range.end(), begin, m_text.size());
    if (begin == end) return out;
    out.m_text = m_text.mid(begin, end - begin);
    for (std::size_t k = runIndexAt(begin); k < m_runs.size(); ++k) {
        const qsizetype stop = std::min(m_runs[k].end, end);
        out.m_runs.push_back({stop - begin, m_runs[k].attributes});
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
