/*
 * Colours code text on worker threads, and sets, measures, hit-tests and paints its lines. The
 * builders for fences, diffs and reads pair a run key with a job; a paint asks CodeColouring for
 * that key, which answers from its store or queues the job once and takes the result back on the
 * main thread. Line geometry lives apart in CodeLineGrid, built from plain text and a font, so
 * rows can be measured before colours land. Carets, line widths and painting share walkCodeLine,
 * so hit positions follow the runs as drawn. The store's maps take no lock and belong to the main
 * thread.
 */
#include "assistant/ui/blocks/CodeColouring.h"

#include "assistant/ui/markdown/AssistantText.h"
#include "assistant/ui/markdown/MarkdownRenderCache.h"
#include "assistant/ui/markdown/ProseBlockText.h"
#include "assistant/ui/blocks/BlockViews.h"
#include "assistant/ui/chatview/ChatChrome.h"
#include "richtext/RichTextFonts.h"
#include "richtext/RichTextLayout.h"
#include "richtext/WordWrapBreaks.h"
#include "foundation/Digest128.h"
#include "foundation/Dispatch.h"
#include "look/palette/SyntaxTheme.h"

#include <QCoreApplication>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace tamb {

namespace {
// Counts finished texts, not their bytes.
constexpr size_t storeLimit = 512;
}

CodeColouring &CodeColouring::shared()
{
    // Allocated once and never deleted: closures on the workers and on their way to the main
    // thread hold `this`, so the object has to outlive them, at exit too.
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
    // The size counts the code's bytes alone, without language, path or numbers: a fence of 5
    // bytes gives "0|fence|5:" and then the digest.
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

// A null result means "paint the plain text for now": it is returned both by the ask that queues
// the job and by those made while it runs.
std::shared_ptr<const AttrString> CodeColouring::coloured(const std::string &key, const Job &job, const std::function<void()> &landed)
{
    // Splicing moves the list node without invalidating the iterator kept in m_done, so a hit
    // costs no allocation and no second update of the map.
    if (const auto found = m_done.find(key); found != m_done.end()) {
        // Most recently used last.
        m_order.splice(m_order.end(), m_order, found->second.second);
        return found->second.first;
    }
    // `first` is true only when this call made the entry, which is what limits a key to one run at
    // a time. Later asks just add their callback, so a row that paints three times before its
    // colours land is told three times.
    auto [waiting, first] = m_pending.try_emplace(key);
    if (landed) waiting->second.push_back(landed);
    if (!first) return nullptr;
    ++m_runs;
    // Key and job are captured by value because the row that asked may be gone before the worker
    // gets to them. The result travels in a shared pointer, so the hop to the main thread copies
    // no text.
    m_queue->async([this, key, job] {
        auto text = std::make_shared<const AttrString>(job());
        runOnMain([this, key, text] { store(key, text); });
    });
    return nullptr;
}

// Nothing is stored or announced for this work, and it leaves no entry in m_pending: `work` must
// hand over its own result, and waitForIdle returns at once if only such work is queued.
void CodeColouring::prepare(std::function<void()> work) { m_queue->async(std::move(work)); }

void CodeColouring::store(const std::string &key, std::shared_ptr<const AttrString> text)
{
    // The key cannot be in the store already: a run starts only when m_done lacks it, and
    // m_pending bars a second one. So m_order holds each key once, and both containers stay the
    // same size.
    m_order.push_back(key);
    m_done[key] = {std::move(text), std::prev(m_order.end())};
    // The new entry sits at the back and so survives; the 513th text drops the one unused for
    // longest. Whoever still holds a dropped text keeps it alive through its pointer, and the next
    // ask for its key colours it again.
    while (m_done.size() > storeLimit) {
        m_done.erase(m_order.front());
        m_order.pop_front();
    }
    // The callbacks are moved out and the entry erased before the first is called: one that asks
    // for colours again may change m_pending, and finds this text already stored.
    std::vector<std::function<void()>> told;
    if (const auto found = m_pending.find(key); found != m_pending.end()) {
        told = std::move(found->second);
        m_pending.erase(found);
    }
    for (const auto &tell : told) tell();
}

// The job, the callback and the labels are left out of the comparison, so two equal values may
// still differ in whom they tell.
bool operator==(const CodeColours &a, const CodeColours &b) { return a.key == b.key; }

// Null when the language is missing or has no known extension, and the row then stays plain.
std::shared_ptr<const CodeColours> fenceColours(const QString &text, const std::optional<std::string> &language, bool dark)
{
    const std::string tag = language.value_or("");
    // Lower case serves only the diff test. The key takes the tag as written, so "Diff" and "diff"
    // run the same job under two keys.
    const std::string lower = QString::fromStdString(tag).toLower().toStdString();
    CodeColouring::Job job;
    if (lower == "diff" || lower == "patch") {
        job = [text, dark] { return snippetDiffText(text, dark, 12); };
    } else if (const auto extension = fenceLanguageExtension(language)) {
        // Read here, not in the job, so the worker uses the theme as it stood when the row was
        // built.
        const SyntaxTheme theme = SyntaxTheme::current(dark);
        // No such file need exist: the name only carries the extension to the highlighter, as in
        // "code.py" for the extension "py".
        const std::string path = "code." + *extension;
        job = [text, path, theme] { return highlightedCodeString(text, std::filesystem::path(path), theme, 12); };
    } else {
        return nullptr;
    }
    return std::make_shared<const CodeColours>(CodeColours{.key = CodeColouring::runKey("fence", dark, tag, text.toStdString()), .job = std::move(job)});
}

// Comes from the same editDiffText as the job in diffColours: line offsets found in this text are
// used to index the coloured one, so both must hold the same characters.
QString editDiffRowText(const std::vector<EditDiff::Line> &lines) { return editDiffText(lines, 12, false).text(); }

std::shared_ptr<const CodeColours> diffColours(const std::vector<EditDiff::Line> &lines, bool dark)
{
    Digest128Hasher hasher;
    hasher.add(dark);
    size_t bytes = 0;
    for (const EditDiff::Line &line : lines) {
        // The kind is part of the key because two lines with equal text take different colours
        // when their kinds differ.
        hasher.add(int(line.kind));
        hasher.add(line.text);
        bytes += line.text.size();
    }
    // The job owns a copy of the lines, since it may run after the caller's vector is gone.
    CodeColouring::Job job = [lines] { return editDiffText(lines, 12); };
    return std::make_shared<const CodeColours>(CodeColours{runKeyOf("diff", hasher, bytes), std::move(job), {}, nullptr});
}

namespace {

std::string readPath(const std::string &url) { return url.rfind("file://", 0) == 0 ? url.substr(7) : url; }

} // namespace

std::string readColoursKey(const std::vector<std::string> &numbers, std::string_view text, const std::string &url, bool dark)
{
    Digest128Hasher hasher;
    hasher.add(dark);
    hasher.add(readPath(url));
    // The numbers are stored as part of the coloured text, so the same code read at another place
    // in its file needs a key of its own.
    for (const std::string &number : numbers) hasher.add(number);
    hasher.add(text);
    return runKeyOf("read", hasher, text.size());
}

std::shared_ptr<const CodeColours> readColours(std::vector<std::string> numbers, std::string text, const std::string &url, bool dark, std::string key)
{
    std::string path = readPath(url);
    // Has to come before the move below, which empties both arguments.
    if (key.empty()) key = readColoursKey(numbers, text, url, dark);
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
            // A line break takes the attributes of the character before it, so they run on to the
            // end of the line. An empty line has no last character to ask, and its break gets
            // plain attributes.
            if (i) out.append(QStringLiteral("\n"), coloured[i - 1].isEmpty() ? TextAttributes() : coloured[i - 1].attributesAt(coloured[i - 1].length() - 1));
            out.append(coloured[i]);
        }
        return numberedCodeText(out, numbers, 12);
    };
    // Points at the numbers but shares ownership of the whole pair, so the labels stay valid after
    // the job is gone, without a copy.
    auto labels = std::shared_ptr<const std::vector<std::string>>(shared, &shared->first);
    return std::make_shared<const CodeColours>(CodeColours{std::move(key), std::move(job), {}, std::move(labels)});
}

// The mask drops the top byte and fromRgb sets full opacity: 0x80112233 gives the opaque colour
// 0x112233.
QColor codePlainInk(bool dark) { return QColor::fromRgb(QRgb(SyntaxTheme::current(dark).plain & 0xFFFFFF)); }

double CodeLineGrid::top(int line) const
{
    const auto codeTop = [&](int at) {
        const int gaps = breaksBefore.empty() ? 0 : breaksBefore[size_t(std::clamp(at, 0, int(breaksBefore.size()) - 1))];
        return at * lineHeight + gaps * rowGap;
    };
    if (!isNote(line)) return codeTop(line);
    return codeTop(noteLine) + noteGap + (line - noteLine) * noteHeight;
}

int CodeLineGrid::lineAt(double y) const
{
    if (starts.empty()) return 0;
    const int last = count() - 1;
    // Without a note, noteLine is the largest int, so this test fails and the code's last line
    // below is simply the last line.
    if (noteLine <= last && y >= top(noteLine))
        return std::clamp(noteLine + int(std::floor((y - top(noteLine)) / std::max(noteHeight, 1.0))), noteLine, last);
    const int lastCode = std::min(last, noteLine - 1);
    // Evenly spaced lines need only a division; the floor of 1 on the height avoids dividing by
    // zero, and a `y` above or below the text is held to the first or last code line.
    if (breaksBefore.empty() || rowGap == 0) return std::clamp(int(std::floor(y / std::max(lineHeight, 1.0))), 0, lastCode);
    // The last line whose top is at or above `y`; a row's gap belongs to the row above it.
    int low = 0, high = lastCode;
    while (low < high) {
        const int middle = (low + high + 1) / 2;
        if (top(middle) <= y) low = middle;
        else high = middle - 1;
    }
    return low;
}

int CodeLineGrid::lineEnd(int line, const QString &text) const
{
    if (line + 1 >= count()) return int(text.size());
    const int next = starts[size_t(line) + 1];
    return next > 0 && next <= text.size() && text.at(next - 1) == QLatin1Char('\n') ? next - 1 : next;
}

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
    // Needs `starts` complete and in ascending order. An offset past the last start gives a
    // noteLine equal to the count, so no line is a note.
    noteLine = int(std::lower_bound(starts.begin(), starts.end(), offset) - starts.begin());
    noteFont = font;
    noteGap = gap;
    const QFontMetricsF metrics(font);
    noteHeight = metrics.lineSpacing();
    noteAscent = metrics.ascent();
}

void CodeLineGrid::setRowGap(const QString &text, double gap)
{
    rowGap = gap;
    breaksBefore.clear();
    // An empty breaksBefore is how `top` and `lineAt` know that the lines are evenly spaced.
    if (gap == 0) return;
    breaksBefore.reserve(starts.size());
    int breaks = 0;
    for (size_t line = 0; line < starts.size(); ++line) {
        // "abcd\ne" wrapped into starts {0, 2, 5} gives {0, 0, 1}: only the line at 5 follows a
        // line break. `starts` must be final by now, as each line needs its entry.
        if (line > 0 && startsRow(text, starts[line])) ++breaks;
        breaksBefore.push_back(breaks);
    }
}

CodeLineGrid codeLineGrid(const QString &text, const QFont &font, bool note, double lineGap, double rowGap)
{
    CodeLineGrid grid;
    const QFontMetricsF metrics(font);
    grid.lineHeight = metrics.lineSpacing() + lineGap;
    grid.lineGap = lineGap;
    grid.ascent = metrics.ascent();
    // Empty text still has one line, and text that ends in a line break has an empty last one.
    grid.starts.push_back(0);
    for (qsizetype at = text.indexOf(QLatin1Char('\n')); at >= 0; at = text.indexOf(QLatin1Char('\n'), at + 1)) grid.starts.push_back(int(at + 1));
    // The note is the last line; a text of a single line is taken as code even when a note is
    // asked for.
    if (note && grid.starts.size() > 1) grid.setNote(grid.starts.back(), editDiffNoteFont(textSize(font)), kEditDiffNoteSpacing);
    grid.setRowGap(text, rowGap);
    return grid;
}

CodeLineGrid wrappedCodeLineGrid(const QString &text, const QFont &font, double width, bool note, double lineGap, double rowGap, double *widest)
{
    // One layout of the whole text: its breaks are the lines' own, the
    // note's range in the note's font so it breaks by its own widths.
    QString shown = withBidiControlPictures(text);
    // QTextLayout breaks at a line separator, not at "\n". The swap is one character for one,
    // which it has to be: the layout's line starts are used as offsets into `text`.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(shown, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // Without a line break lastIndexOf gives -1, so this is 0, which stands for "no note" below.
    const qsizetype noteAt = note ? text.lastIndexOf(QLatin1Char('\n')) + 1 : 0;
    const QFont noteFont = editDiffNoteFont(textSize(font));
    if (noteAt > 0) {
        QTextLayout::FormatRange range;
        range.start = int(noteAt);
        range.length = int(text.size() - noteAt);
        range.format.setFont(noteFont);
        layout.setFormats({range});
    }
    CodeLineGrid grid;
    const QFontMetricsF metrics(font);
    grid.lineHeight = metrics.lineSpacing() + lineGap;
    grid.lineGap = lineGap;
    grid.ascent = metrics.ascent();
    double wide = 0;
    // A line of minified code or a run of one character wraps in time
    // linear in its length.
    const WordWrapBreaks breaks(shown);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // Zero or negative room is held to 1.
        breaks.setLineWidth(layout, line, std::max(1.0, width));
        grid.starts.push_back(line.textStart());
        wide = std::max(wide, double(line.naturalTextWidth()));
    }
    layout.endLayout();
    // The caret functions treat a grid without starts as having no lines, so at least one is kept
    // here, as in codeLineGrid.
    if (grid.starts.empty()) grid.starts.push_back(0);
    if (noteAt > 0) grid.setNote(int(noteAt), noteFont, kEditDiffNoteSpacing);
    grid.setRowGap(text, rowGap);
    if (widest) *widest = wide;
    return grid;
}

namespace {

// The size the text set its code at: that of its first run in the code
// font's family (the jobs set every text at one size, the rows draw it at
// their own); how much larger the row draws it.
double codeScaleOf(const AttrString &text, const QFont &font)
{
    const QString family = font.family();
    double gridSize = textSize(font);
    for (qsizetype at = 0; at < text.length();) {
        AttrString::Range run;
        const TextAttributes &attributes = text.attributesAt(at, &run);
        if (attributes.font && attributes.font->family() == family) {
            // Only the first run in the code's family counts: text set at 12 and drawn at 15 gives
            // a scale of 1.25. With no such run, the size stays that of `font` and the scale is 1.
            gridSize = textSize(*attributes.font);
            break;
        }
        // Steps at least one character, so an empty run cannot hold the loop in place.
        at = std::max(run.end(), at + 1);
    }
    return gridSize > 0 ? textSize(font) / gridSize : 1;
}

// One run of a code line as it is drawn: its characters, the font it
// draws in, where it starts and how far each character adds past its
// glyphs (a fallback glyph's kerning to the grid).
struct DrawnRun {
    // Counted from the start of the whole text, not of the line.
    qsizetype location = 0, length = 0;
    QFont font;
    double x = 0;
    double kern = 0;
    // Null when plain text is walked. It refers to attributes met during the walk, so it is for
    // use inside the callback.
    const TextAttributes *attributes = nullptr;
};

// Walks the runs of a line from `start` to `end` as they are drawn,
// calling `each` with every run and its advance; returns the line's
// advance. A run's role is its font's: the code's family is code, any
// other a glyph the code font lacks, in its fallback scaled as the code is.
template <class Each>
double walkCodeLine(const AttrString *text, const QString &plain, const QFont &font, double scale, const CodeLineGrid &lines, int line,
                    qsizetype start, qsizetype end, Each &&each)
{
    // An empty line calls `each` not once, so callers need an answer of their own for it.
    if (end <= start) return 0;
    const bool note = lines.isNote(line);
    if (!text) {
        DrawnRun run{start, end - start, note ? lines.noteFont : font, 0, 0, nullptr};
        const double advance = QFontMetricsF(run.font).horizontalAdvance(withBidiControlPictures(plain.mid(start, end - start)));
        each(run, advance);
        return advance;
    }
    const QString family = font.family();
    double x = 0;
    text->forEachRun({start, end - start}, [&](AttrString::Range range, const TextAttributes &attributes) {
        DrawnRun run{range.location, range.length, font, x, 0, &attributes};
        // On a note line the note's font wins over the run's own, and no kerning is added.
        if (note) run.font = lines.noteFont;
        else if (attributes.font && attributes.font->family() != family) {
            // The kerning was made for the text's own size, so it grows with the glyph: at a scale
            // of 1.25, a fallback glyph of size 12 with kerning 0.5 draws at 15 with 0.625.
            run.font = withTextSize(*attributes.font, std::max(1.0, textSize(*attributes.font) * scale));
            run.kern = attributes.kern.value_or(0) * scale;
        }
        const double advance =
            QFontMetricsF(run.font).horizontalAdvance(withBidiControlPictures(text->text().mid(range.location, range.length))) + run.kern * double(range.length);
        each(run, advance);
        x += advance;
    });
    return x;
}

// A line outside the grid is held to the nearest one. The grid must not be empty, which the
// callers check first.
qsizetype lineStartOf(const CodeLineGrid &lines, int line) { return lines.starts[size_t(std::clamp(line, 0, lines.count() - 1))]; }

} // namespace

double codeLineX(const AttrString *text, const QString &plain, const QFont &font, const CodeLineGrid &lines, int line, int offset)
{
    if (lines.starts.empty()) return 0;
    const QString &chars = text ? text->text() : plain;
    const qsizetype start = lineStartOf(lines, line);
    // Held to the characters at hand, as the grid may have been made from a longer text.
    const qsizetype end = std::min<qsizetype>(lines.lineEnd(line, chars), chars.size());
    const qsizetype at = std::clamp<qsizetype>(offset, start, std::max(start, end));
    if (at == start) return 0;
    double found = -1;
    const double advance = walkCodeLine(text, plain, font, text ? codeScaleOf(*text, font) : 1, lines, line, start, end,
                                        [&](const DrawnRun &run, double) {
                                            // The first run that reaches the offset answers. An
                                            // offset on the border of two runs is thus the end of
                                            // the earlier one, which is also where the later one
                                            // starts.
                                            if (found >= 0 || at > run.location + run.length) return;
                                            const qsizetype into = at - run.location;
                                            found = run.x + QFontMetricsF(run.font).horizontalAdvance(chars.mid(run.location, into)) + run.kern * double(into);
                                        });
    return found >= 0 ? found : advance;
}

// Left of the line gives its start and right of its last run its end, so a click beside the text
// still lands on the line.
int codeLineOffsetAt(const AttrString *text, const QString &plain, const QFont &font, const CodeLineGrid &lines, int line, double x)
{
    if (lines.starts.empty()) return 0;
    const QString &chars = text ? text->text() : plain;
    const qsizetype start = lineStartOf(lines, line);
    const qsizetype end = std::min<qsizetype>(lines.lineEnd(line, chars), chars.size());
    if (x <= 0 || end <= start) return int(start);
    std::optional<qsizetype> found;
    walkCodeLine(text, plain, font, text ? codeScaleOf(*text, font) : 1, lines, line, start, end, [&](const DrawnRun &run, double advance) {
        if (found || x > run.x + advance) return;
        const QString runChars = withBidiControlPictures(chars.mid(run.location, run.length));
        if (run.kern == 0) {
            // The run's own shaping, as it draws.
            QTextLayout single(runChars, run.font);
            single.beginLayout();
            QTextLine only = single.createLine();
            // Wide enough that the run stays on one line; xToCursor then gives an index within the
            // run, to which its location is added.
            if (only.isValid()) only.setLineWidth(1e6);
            single.endLayout();
            found = run.location + (only.isValid() ? only.xToCursor(x - run.x) : 0);
            return;
        }
        // A fallback glyph or two: the nearest of its carets.
        const QFontMetricsF metrics(run.font);
        qsizetype best = 0;
        double bestDistance = std::numeric_limits<double>::max();
        for (qsizetype into = 0; into <= run.length; ++into) {
            // A caret between the halves of a surrogate pair would split one character, so it is
            // passed over.
            if (into > 0 && into < run.length && runChars.at(into).isLowSurrogate()) continue;
            const double at = run.x + metrics.horizontalAdvance(runChars.left(into)) + run.kern * double(into);
            // Strictly nearer, so of two carets equally far the earlier is kept.
            if (std::abs(at - x) < bestDistance) {
                bestDistance = std::abs(at - x);
                best = into;
            }
        }
        found = run.location + best;
    });
    return int(found.value_or(end));
}

double codeLineAdvance(const AttrString *text, const QString &plain, const QFont &font, const CodeLineGrid &lines, int line)
{
    if (lines.starts.empty()) return 0;
    const QString &chars = text ? text->text() : plain;
    const qsizetype start = lineStartOf(lines, line);
    const qsizetype end = std::min<qsizetype>(lines.lineEnd(line, chars), chars.size());
    return walkCodeLine(text, plain, font, text ? codeScaleOf(*text, font) : 1, lines, line, start, end, [](const DrawnRun &, double) {});
}

void paintColouredCodeLines(QPainter &painter, const AttrString &text, const QFont &font, const CodeLineGrid &lines, QPointF origin,
                            const QRectF &clip, double washLeft, double washRight, bool dark, std::optional<double> washAlongText)
{
    const double scale = codeScaleOf(text, font);
    // The clip is in the painter's coordinates and the grid counts from its first line's top, so
    // the origin is taken off; lines out of sight cost nothing.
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
        // There is no first character here to read a number or a wash from: the last line is
        // empty, or the coloured text is shorter than the grid's.
        if (start >= text.length()) continue;
        const TextAttributes &head = text.attributesAt(start);
        // A line's number, on the first of its wrapped lines only.
        if (head.lineNumber && CodeLineGrid::startsRow(text.text(), int(start))) {
            const QString number = QString::fromStdString(*head.lineNumber);
            painter.setPen(label);
            // Right-aligned by its own width: with the code at x 60, a gap of 8 and a number 16
            // wide, it starts at 36 and ends at 52.
            painter.drawText(QPointF(origin.x() - kNumberedCodeLabelGap - metrics.horizontalAdvance(number), baseline), number);
        }
        // An empty line inside the text has taken its number above, read from its line break; it
        // has no wash and no runs to draw.
        if (end <= start) continue;
        if (head.lineWash.isSet()) {
            const QColor wash = head.lineWash.resolve(dark);
            if (washAlongText) {
                const double advance = walkCodeLine(&text, text.text(), font, scale, lines, line, start, end, [](const DrawnRun &, double) {});
                painter.fillRect(QRectF(origin.x() - *washAlongText, top, advance + 2 * *washAlongText, lines.height(line)), wash);
            } else {
                painter.fillRect(QRectF(washLeft, top, washRight - washLeft, lines.height(line)), wash);
            }
        }
        walkCodeLine(&text, text.text(), font, scale, lines, line, start, end, [&](const DrawnRun &run, double) {
            painter.setPen(run.attributes && run.attributes->foreground.isSet() ? run.attributes->foreground.resolve(dark) : plain);
            painter.setFont(run.font);
            painter.drawText(QPointF(origin.x() + run.x, baseline), withBidiControlPictures(text.text().mid(run.location, run.length)));
        });
        // The runs may have left a fallback or note font on the painter, and the next line's
        // number draws in `font`.
        painter.setFont(font);
    }
}

void paintCodeLineLabels(QPainter &painter, const std::vector<std::string> &labels, const QString &text, const QFont &font,
                         const CodeLineGrid &lines, QPointF origin, const QRectF &clip, bool dark)
{
    const int count = lines.count();
    const auto [first, last] = lines.linesMeeting(clip.top() - origin.y(), clip.bottom() - origin.y());
    // A line as set starts one of the text's lines when a line break ends
    // the one before it; the text's line that the first shown one belongs to.
    const auto startsLine = [&](int line) { return CodeLineGrid::startsRow(text, lines.starts[size_t(line)]); };
    size_t number = 0;
    for (int line = 1; line <= first && line < count; ++line) number += startsLine(line);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(assistantTertiaryLabelColor().resolve(dark));
    for (int line = first; line < last; ++line) {
        // The first shown line was counted above, so only later ones move on.
        if (line > first && startsLine(line)) ++number;
        if (!startsLine(line)) continue;
        // With fewer labels than lines, the rest go without a number.
        if (number >= labels.size()) break;
        const QString label = QString::fromStdString(labels[number]);
        painter.drawText(QPointF(origin.x() - kNumberedCodeLabelGap - metrics.horizontalAdvance(label), origin.y() + lines.baseline(line)), label);
    }
}

// A key leaves m_pending only when `store` runs on the main thread, so waiting for the workers is
// not enough: the events that carry the results have to be processed here. It loops because a
// callback told of its colours may ask for more.
void CodeColouring::waitForIdle()
{
    while (!m_pending.empty()) {
        m_queue->waitUntilIdleBlocking();
        QCoreApplication::processEvents();
    }
}

} // namespace tamb
