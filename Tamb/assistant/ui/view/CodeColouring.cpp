/*
 * Turns fences, edit diffs and file reads into coloured text on worker threads, then paints that
 * text line by line. The builders pair a digest key with a job; coloured() answers from a
 * least-recently-used store or queues the job, and store() files the result on the main thread and
 * tells whoever waited. Equal keys share one result. CodeLineGrid converts between line numbers
 * and heights, so the painter visits only the lines the clip meets. Grid and painters speak in
 * UTF-16 offsets, so the starts must come from the same characters as the text being painted.
 */
#include "assistant/ui/view/CodeColouring.h"

#include "assistant/ui/markdown/AssistantText.h"
#include "assistant/ui/markdown/MarkdownRenderCache.h"
#include "assistant/ui/markdown/ProseBlockText.h"
#include "assistant/ui/view/BlockViews.h"
#include "assistant/ui/view/ChatChrome.h"
#include "richtext/RichTextFonts.h"
#include "foundation/Digest128.h"
#include "foundation/Dispatch.h"
#include "settings/SyntaxTheme.h"

#include <QCoreApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tamb {

namespace {
// Counts stored texts, not their bytes, so the memory held depends on how long the texts are.
constexpr size_t storeLimit = 512;
}

CodeColouring &CodeColouring::shared()
{
    // Never deleted, so the `this` that queued jobs and their main-thread follow-ups capture stays
    // valid for as long as the process runs.
    static CodeColouring *colouring = new CodeColouring;
    return *colouring;
}

CodeColouring::CodeColouring()
    : m_queue(std::make_unique<OperationQueue>("org.tamb.assistant.code-colouring", 2))
{
}

namespace {

// A run key from what decides the colours, fed to the digest piece by
// piece: a long text is read once, never copied or counted in graphemes
// (the digest is wide enough that two texts never share a key).
std::string runKeyOf(std::string_view kind, const Digest128Hasher &hasher, size_t bytes)
{
    // For a fence of 40 bytes this gives "0|fence|40:" and then the digest in hex. The kind stands
    // outside the digest, which keeps a fence and a read of the same text apart.
    return "0|" + std::string(kind) + "|" + std::to_string(bytes) + ":" + hasher.finish().hex();
}

} // namespace

std::string CodeColouring::runKey(std::string_view kind, bool dark, std::string_view language, std::string_view text)
{
    Digest128Hasher hasher;
    hasher.add(dark);
    hasher.add(language);
    hasher.add(text);
    return runKeyOf(kind, hasher, text.size());
}

// Three outcomes: a stored text is returned at once, a key already waiting only gains another
// callback, and a new key also starts its job. A key is never both stored and waiting, since the
// store is looked up first and store() clears the wait.
std::shared_ptr<const AttrString> CodeColouring::coloured(const std::string &key, const Job &job, const std::function<void()> &landed)
{
    // The splice relinks the list node without copying the key, and the iterator kept in m_done
    // stays valid through it.
    if (const auto found = m_done.find(key); found != m_done.end()) {
        // Most recently used last.
        m_order.splice(m_order.end(), m_order, found->second.second);
        return found->second.first;
    }
    // `first` is true only when this ask created the entry, which is what limits a key to one
    // running job however often a paint asks. Every ask that brings a callback adds it, so a row
    // painted three times while waiting is told three times.
    auto [waiting, first] = m_pending.try_emplace(key);
    if (landed) waiting->second.push_back(landed);
    if (!first) return nullptr;
    ++m_runs;
    // The key and job are captured by copy because the caller's references may be gone when the
    // worker gets to them. The worker touches only the job and its result; the maps are changed
    // back on the main thread, which is why they need no lock.
    m_queue->async([this, key, job] {
        auto text = std::make_shared<const AttrString>(job());
        runOnMain([this, key, text] { store(key, text); });
    });
    return nullptr;
}

void CodeColouring::store(const std::string &key, std::shared_ptr<const AttrString> text)
{
    // The key goes to the back before m_done records its position, so std::prev(end) is this key's
    // own node.
    m_order.push_back(key);
    m_done[key] = {std::move(text), std::prev(m_order.end())};
    // The 513th text pushes out the one unused for longest; the new one sits at the back and
    // survives. The map entry goes first because front() refers to the string inside the node that
    // pop_front() destroys.
    while (m_done.size() > storeLimit) {
        m_done.erase(m_order.front());
        m_order.pop_front();
    }
    // The callbacks are moved out and the entry erased before any of them runs, since a callback
    // may call coloured() again and change m_pending. By then the text is stored, so such an ask
    // finds it.
    std::vector<std::function<void()>> told;
    if (const auto found = m_pending.find(key); found != m_pending.end()) {
        told = std::move(found->second);
        m_pending.erase(found);
    }
    for (const auto &tell : told) tell();
}

// The key stands for the whole value: the job and the callback are std::functions, which cannot be
// compared with each other.
bool operator==(const CodeColours &a, const CodeColours &b) { return a.key == b.key; }

std::shared_ptr<const CodeColours> fenceColours(const QString &text, const std::optional<std::string> &language, bool dark)
{
    // The key takes the tag as written while the diff test uses the lowercased one, so "Diff" and
    // "diff" both colour as diffs but are stored separately.
    const std::string tag = language.value_or("");
    const std::string lower = QString::fromStdString(tag).toLower().toStdString();
    CodeColouring::Job job;
    if (lower == "diff" || lower == "patch") {
        job = [text, dark] { return snippetDiffText(text, dark, 12); };
    } else if (const auto extension = fenceLanguageExtension(language)) {
        // Read here and captured by value, so the worker colours with the theme as it was at this
        // call.
        const SyntaxTheme theme = SyntaxTheme::current(dark);
        // A made-up file name that only carries the extension: "py" becomes "code.py".
        const std::string path = "code." + *extension;
        job = [text, path, theme] { return highlightedCodeString(text, std::filesystem::path(path), theme, 12); };
    } else {
        return nullptr;
    }
    return std::make_shared<const CodeColours>(CodeColours{CodeColouring::runKey("fence", dark, tag, text.toStdString()), std::move(job), {}});
}

QString editDiffRowText(const std::vector<EditDiff::Line> &lines) { return editDiffText(lines, 12, false).text(); }

// Each line's kind is digested with its text, because the same words as an added or a removed line
// are different diffs. The job keeps its own copy of the lines, as it may run after the caller's
// vector is gone.
std::shared_ptr<const CodeColours> diffColours(const std::vector<EditDiff::Line> &lines, bool dark)
{
    Digest128Hasher hasher;
    hasher.add(dark);
    size_t bytes = 0;
    for (const EditDiff::Line &line : lines) {
        hasher.add(int(line.kind));
        hasher.add(line.text);
        bytes += line.text.size();
    }
    CodeColouring::Job job = [lines] { return editDiffText(lines, 12); };
    return std::make_shared<const CodeColours>(CodeColours{runKeyOf("diff", hasher, bytes), std::move(job), {}, nullptr});
}

std::shared_ptr<const CodeColours> readColours(std::vector<std::string> numbers, std::string text, const std::string &url, bool dark)
{
    std::string path = url.rfind("file://", 0) == 0 ? url.substr(7) : url;
    Digest128Hasher hasher;
    hasher.add(dark);
    hasher.add(path);
    // The line numbers are part of the coloured text, so the same content read from another place
    // in the file needs its own key.
    for (const std::string &number : numbers) hasher.add(number);
    hasher.add(text);
    // Taken before the text is moved into the shared pair, after which its size would no longer be
    // reliable.
    const size_t bytes = text.size();
    // The jobs and the labels share the numbers and the text, never copies
    // of them: a job is copied whenever it is taken.
    auto shared = std::make_shared<const std::pair<std::vector<std::string>, std::string>>(std::move(numbers), std::move(text));
    const SyntaxTheme theme = SyntaxTheme::current(dark);
    CodeColouring::Job job = [shared, path, theme] {
        const std::vector<std::string> &numbers = shared->first;
        const QString joined = QString::fromStdString(shared->second);
        // The lines are coloured together as the file they came from, cut
        // back into one coloured line per row and joined again, then each
        // line takes its number.
        const std::vector<AttrString> coloured = splitAttributedLines(highlightedCodeString(joined, std::filesystem::path(path), theme, 12));
        AttrString out;
        for (size_t i = 0; i < coloured.size(); ++i) {
            // The break between two rows takes the attributes of the last character before it. An
            // empty row has no such character, so its break gets default attributes. The first row
            // has no break before it and the last none after.
            if (i) out.append(QStringLiteral("\n"), coloured[i - 1].isEmpty() ? TextAttributes() : coloured[i - 1].attributesAt(coloured[i - 1].length() - 1));
            out.append(coloured[i]);
        }
        return numberedCodeText(out, numbers, 12);
    };
    // Points at the numbers but shares ownership of the whole pair, so the labels stay valid even
    // after the job is dropped, and keep the text alive too.
    auto labels = std::shared_ptr<const std::vector<std::string>>(shared, &shared->first);
    return std::make_shared<const CodeColours>(CodeColours{runKeyOf("read", hasher, bytes), std::move(job), {}, std::move(labels)});
}

// The mask keeps the red, green and blue bytes; fromRgb gives an opaque colour.
QColor codePlainInk(bool dark) { return QColor::fromRgb(QRgb(SyntaxTheme::current(dark).plain & 0xFFFFFF)); }

double CodeLineGrid::top(int line) const
{
    if (!isNote(line)) return line * lineHeight;
    return noteLine * lineHeight + noteGap + (line - noteLine) * noteHeight;
}

int CodeLineGrid::lineAt(double y) const
{
    if (starts.empty()) return 0;
    const int last = count() - 1;
    // The gap above the note counts as the last code line: in a grid with 20-high lines, noteLine
    // 3 and a gap of 4, y 62 is short of 64, and the clamp below turns its 3 into 2. Heights past
    // either end give the first or last line.
    if (noteLine <= last && y >= noteLine * lineHeight + noteGap)
        return std::clamp(noteLine + int(std::floor((y - top(noteLine)) / std::max(noteHeight, 1.0))), noteLine, last);
    return std::clamp(int(std::floor(y / std::max(lineHeight, 1.0))), 0, std::min(last, noteLine - 1));
}

int CodeLineGrid::lineEnd(int line, const QString &text) const
{
    if (line + 1 >= count()) return int(text.size());
    const int next = starts[size_t(line) + 1];
    return next > 0 && next <= text.size() && text.at(next - 1) == QLatin1Char('\n') ? next - 1 : next;
}

// The range is half open and a line that merely touches the band is left out: with 20-high lines,
// 20 to 40 gives {1, 2}. A band lying wholly in the gap above the note gives an empty range.
std::pair<int, int> CodeLineGrid::linesMeeting(double from, double to) const
{
    if (starts.empty() || to <= 0 || from >= extent()) return {0, 0};
    int first = lineAt(from);
    if (top(first) + height(first) <= from && first + 1 < count()) ++first;
    int last = lineAt(to) + 1;
    if (last - 1 > first && top(last - 1) >= to) --last;
    return {first, std::max(first, last)};
}

void CodeLineGrid::setNote(int offset, const QFont &font, double gap)
{
    // Finds the first line starting at or after the offset, so an offset inside a line puts the
    // note on the next one. The starts must already be filled in, in ascending order.
    noteLine = int(std::lower_bound(starts.begin(), starts.end(), offset) - starts.begin());
    noteFont = font;
    noteGap = gap;
    const QFontMetricsF metrics(font);
    noteHeight = metrics.lineSpacing();
    noteAscent = metrics.ascent();
}

CodeLineGrid codeLineGrid(const QString &text, const QFont &font, bool note, double lineGap)
{
    CodeLineGrid grid;
    const QFontMetricsF metrics(font);
    grid.lineHeight = metrics.lineSpacing() + lineGap;
    grid.ascent = metrics.ascent();
    grid.starts.push_back(0);
    // One line per break and no wrapping: "a\nb\n" gives starts 0, 2 and 4, the last an empty
    // line. An empty text still has one line.
    for (qsizetype at = text.indexOf(QLatin1Char('\n')); at >= 0; at = text.indexOf(QLatin1Char('\n'), at + 1)) grid.starts.push_back(int(at + 1));
    // Only the last line becomes the note, and a text of a single line stays all code.
    if (note && grid.starts.size() > 1) grid.setNote(grid.starts.back(), editDiffNoteFont(textSize(font)), kEditDiffNoteSpacing);
    return grid;
}

void paintColouredCodeLines(QPainter &painter, const AttrString &text, const QFont &font, const CodeLineGrid &lines, QPointF origin,
                            const QRectF &clip, double washLeft, double washRight, bool dark)
{
    // The size the text set its code at: that of its first run in the code
    // font's family (the jobs set every text at one size, the rows draw it
    // at their own). A run's role is its font's: the code's family is code,
    // any other a fallback glyph.
    const QString family = font.family();
    const auto isCode = [&](const TextAttributes &attributes) { return !attributes.font || attributes.font->family() == family; };
    double gridSize = textSize(font);
    for (qsizetype at = 0; at < text.length();) {
        AttrString::Range run;
        const TextAttributes &attributes = text.attributesAt(at, &run);
        if (attributes.font && attributes.font->family() == family) {
            gridSize = textSize(*attributes.font);
            break;
        }
        // Moves on by at least one unit, so an empty run cannot stall the search.
        at = std::max(run.end(), at + 1);
    }
    // Fallback glyphs grow with the row: text set at 12 and drawn at 14 gives about 1.17, so a
    // 12-point fallback run is drawn at 14.
    const double scale = gridSize > 0 ? textSize(font) / gridSize : 1;
    const auto [first, last] = lines.linesMeeting(clip.top() - origin.y(), clip.bottom() - origin.y());
    const int count = lines.count();
    const QFontMetricsF metrics(font);
    const QColor plain = codePlainInk(dark);
    const QColor label = assistantTertiaryLabelColor().resolve(dark);
    painter.setFont(font);
    for (int line = first; line < last; ++line) {
        const qsizetype start = lines.starts[size_t(line)];
        // A line ends before the break that starts the next; a line cut
        // where it ran out of room keeps every character.
        qsizetype end = line + 1 < count ? lines.starts[size_t(line) + 1] : text.length();
        if (line + 1 < count && end > 0 && end <= text.length() && text.text().at(end - 1) == QLatin1Char('\n')) --end;
        const double top = origin.y() + lines.top(line);
        const double baseline = origin.y() + lines.baseline(line);
        // A last line that is empty starts at the text's length, where there is no character to
        // read attributes from.
        if (start >= text.length()) continue;
        const TextAttributes &head = text.attributesAt(start);
        // A line's number, on the first of its wrapped lines only.
        if (head.lineNumber && (start == 0 || text.text().at(start - 1) == QLatin1Char('\n'))) {
            const QString number = QString::fromStdString(*head.lineNumber);
            painter.setPen(label);
            painter.drawText(QPointF(origin.x() - kNumberedCodeLabelGap - metrics.horizontalAdvance(number), baseline), number);
        }
        // An empty line's start is its own break, so it has had its number drawn above but gets no
        // wash.
        if (end <= start) continue;
        // Filled before the runs so that the text lies over it, and across the full wash width
        // rather than the text's.
        if (head.lineWash.isSet()) painter.fillRect(QRectF(washLeft, top, washRight - washLeft, lines.height(line)), head.lineWash.resolve(dark));
        double x = origin.x();
        if (lines.isNote(line)) {
            painter.setFont(lines.noteFont);
            const QFontMetricsF noteMetrics(lines.noteFont);
            text.forEachRun({start, end - start}, [&](AttrString::Range run, const TextAttributes &attributes) {
                const QString chars = text.text().mid(run.location, run.length);
                painter.setPen(attributes.foreground.isSet() ? attributes.foreground.resolve(dark) : plain);
                painter.drawText(QPointF(x, baseline), chars);
                x += noteMetrics.horizontalAdvance(chars);
            });
            // The next line's number and code are drawn in the code font again.
            painter.setFont(font);
            continue;
        }
        text.forEachRun({start, end - start}, [&](AttrString::Range run, const TextAttributes &attributes) {
            const QString chars = text.text().mid(run.location, run.length);
            painter.setPen(attributes.foreground.isSet() ? attributes.foreground.resolve(dark) : plain);
            if (isCode(attributes)) {
                painter.drawText(QPointF(x, baseline), chars);
                x += metrics.horizontalAdvance(chars);
                return;
            }
            // isCode is false only for a run that has a font, so the dereference holds. The size
            // is kept at 1 or more.
            const QFont shown = withTextSize(*attributes.font, std::max(1.0, textSize(*attributes.font) * scale));
            painter.setFont(shown);
            painter.drawText(QPointF(x, baseline), chars);
            painter.setFont(font);
            // Kerning counts once per UTF-16 unit and scales with the glyphs: 0.5 over 2 units at
            // scale 1.5 adds 1.5.
            x += QFontMetricsF(shown).horizontalAdvance(chars) + attributes.kern.value_or(0) * scale * double(run.length);
        });
    }
}

void paintCodeLineLabels(QPainter &painter, const std::vector<std::string> &labels, const QString &text, const QFont &font,
                         const std::vector<int> &lineStarts, double lineHeight, double ascent, QPointF origin, const QRectF &clip, bool dark)
{
    const int count = int(lineStarts.size());
    const int first = std::clamp(int(std::floor((clip.top() - origin.y()) / lineHeight)), 0, count);
    const int last = std::clamp(int(std::ceil((clip.bottom() - origin.y()) / lineHeight)), 0, count);
    // A line as set starts one of the text's lines when a line break ends
    // the one before it; the text's line that the first shown one belongs to.
    const auto startsLine = [&](int line) { return line == 0 || text.at(lineStarts[size_t(line)] - 1) == QLatin1Char('\n'); };
    size_t number = 0;
    for (int line = 1; line <= first && line < count; ++line) number += startsLine(line);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(assistantTertiaryLabelColor().resolve(dark));
    for (int line = first; line < last; ++line) {
        // The first shown line was already counted above, so only later ones advance the number.
        if (line > first && startsLine(line)) ++number;
        if (!startsLine(line)) continue;
        if (number >= labels.size()) break;
        const QString label = QString::fromStdString(labels[number]);
        painter.drawText(QPointF(origin.x() - kNumberedCodeLabelGap - metrics.horizontalAdvance(label), origin.y() + line * lineHeight + ascent), label);
    }
}

void CodeColouring::waitForIdle()
{
    // Idle workers are not enough: a key leaves m_pending only in store(), which runs on the main
    // thread, hence the event processing. The loop repeats because a callback told there may ask
    // for another colouring.
    while (!m_pending.empty()) {
        m_queue->waitUntilIdleBlocking();
        QCoreApplication::processEvents();
    }
}

} // namespace tamb
