#pragma once

#include "git/diff/EditDiff.h"
#include "richtext/AttrString.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <limits>
#include <optional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class QPainter;

namespace tamb {

class OperationQueue;

// Colours code off the main thread: fences, file reads and edit diffs ask
// for their coloured text under a run key (the markdown digest of what
// decides the colours, never a short hash); the first ask starts the
// colouring on a worker and shows the plain text meanwhile; the result is
// stored under its key, so a stale one is never shown, and whoever asked
// is told on the main thread. The store is bounded. Main thread.
class CodeColouring {
public:
    static CodeColouring &shared();

    using Job = std::function<AttrString()>;
    // The coloured text under `key`, or nothing yet (then `job` runs on a
    // worker once per key, and `landed` runs on the main thread when done).
    // Asked at every paint: the job and the callback are copied only when
    // they are taken, since a job holds the whole text it colours.
    std::shared_ptr<const AttrString> coloured(const std::string &key, const Job &job, const std::function<void()> &landed);
    // The run key of a colouring: kind, then the texts that decide it.
    static std::string runKey(std::string_view kind, bool dark, std::string_view language, std::string_view text);

    // Runs `work` on the colouring's workers: what a large code row's text
    // is made of is put together there, as its colours are.
    void prepare(std::function<void()> work);

    // How many colourings ran on workers (tests, benchmarks).
    size_t runs() const { return m_runs; }
    // Blocks until the workers are idle and their results stored (tests).
    void waitForIdle();
    size_t pending() const { return m_pending.size(); }

private:
    CodeColouring();
    void store(const std::string &key, std::shared_ptr<const AttrString> text);

    std::unique_ptr<OperationQueue> m_queue;
    std::unordered_map<std::string, std::pair<std::shared_ptr<const AttrString>, std::list<std::string>::iterator>> m_done;
    std::list<std::string> m_order;
    std::unordered_map<std::string, std::vector<std::function<void()>>> m_pending;
    size_t m_runs = 0;
};

// The colours of one code row of the canvas: its run key and the job that
// colours its text, asked for at every paint. Rows compare by key.
struct CodeColours {
    std::string key;
    CodeColouring::Job job;
    // Runs when the colours land (the canvas paints again).
    std::function<void()> landed{};
    // A read's line numbers, one per line of the text: the coloured text
    // carries them as it is numbered; until it lands they are drawn from here.
    std::shared_ptr<const std::vector<std::string>> labels{};
    std::shared_ptr<const AttrString> current() const { return CodeColouring::shared().coloured(key, job, landed); }
};
bool operator==(const CodeColours &a, const CodeColours &b);

// The colours of a transcript code row's text, made on a worker: a fence
// by its language (a diff or patch by its line kinds), an edit's diff by
// its line kinds with washes, a read by its file's language. None where
// nothing colours the text.
std::shared_ptr<const CodeColours> fenceColours(const QString &text, const std::optional<std::string> &language, bool dark);
// An edit's diff as the row shows it: each line behind its prefix, at most
// 400 of them and a faint note of the rest (the row's text is
// `editDiffRowText`).
std::shared_ptr<const CodeColours> diffColours(const std::vector<EditDiff::Line> &lines, bool dark);
QString editDiffRowText(const std::vector<EditDiff::Line> &lines);
// A read's lines as the row shows them (`text`, the row's text: the lines
// joined with "\n", without their numbers): coloured as the file they came
// from, then numbered, each number in the gutter before its line; the
// numbers show at once, before the colours land.
// `key`, when given, is the run key `readColoursKey` gave for the same
// inputs (a large read's is made off the main thread).
std::shared_ptr<const CodeColours> readColours(std::vector<std::string> numbers, std::string text, const std::string &url, bool dark,
                                               std::string key = {});
std::string readColoursKey(const std::vector<std::string> &numbers, std::string_view text, const std::string &url, bool dark);

// Code not coloured (yet): the syntax theme's text colour for the
// appearance, opaque, as every coloured run that names no colour.
QColor codePlainInk(bool dark);

// Where the lines of a code text lie as they are set: each `lineHeight`
// under the one before, its baseline `ascent` under its top; between two
// of the text's own lines (not between the pieces of one wrapped line),
// `rowGap` more. A closing note (a diff's "… N more lines") is no code:
// from `noteLine` on, lines are set in `noteFont`, as tall as its lines,
// `noteGap` under the code.
struct CodeLineGrid {
    std::vector<int> starts;
    double lineHeight = 0;
    double ascent = 0;
    int noteLine = std::numeric_limits<int>::max();
    QFont noteFont{};
    double noteGap = 0, noteHeight = 0, noteAscent = 0;
    double rowGap = 0;
    // With a row gap: how many of the text's line breaks come before each line.
    std::vector<int> breaksBefore{};
    // How much of `lineHeight` is room between lines: none after the last.
    double lineGap = 0;

    int count() const { return int(starts.size()); }
    bool isNote(int line) const { return line >= noteLine; }
    double top(int line) const;
    double height(int line) const { return isNote(line) ? noteHeight : lineHeight; }
    double baseline(int line) const { return top(line) + (isNote(line) ? noteAscent : ascent); }
    // From the first line's top to the last line's bottom (its ink's, without the room a next line would keep).
    double extent() const
    {
        if (starts.empty()) return 0;
        const int last = count() - 1;
        return top(last) + height(last) - (isNote(last) ? 0 : lineGap);
    }
    // The line at `y` from the first line's top, held to the lines.
    int lineAt(double y) const;
    // Where a line's characters end in `text`: before the break that ends
    // it, or where the next line takes over a line wrapped short of room.
    int lineEnd(int line, const QString &text) const;
    // Whether a line starts one of the text's own lines (not the rest of a wrapped one).
    static bool startsRow(const QString &text, int start) { return start == 0 || (start <= text.size() && text.at(start - 1) == QLatin1Char('\n')); }
    // The lines that meet the band from `from` to `to`: [first, last).
    std::pair<int, int> linesMeeting(double from, double to) const;
    // The lines from the one that starts at or after `offset` of the text
    // are a note in `font`, `gap` under the code.
    void setNote(int offset, const QFont &font, double gap);
    // Sets `gap` between the text's own lines.
    void setRowGap(const QString &text, double gap);
};
// Lines of `text` set in `font`, one per line break: a line's height is the
// font's line spacing and `lineGap` more, `rowGap` between them; an edit's
// diff that ends in a note, the note apart.
CodeLineGrid codeLineGrid(const QString &text, const QFont &font, bool note, double lineGap = 0, double rowGap = 0);
// The same text wrapped by words at `width` (a word longer than the room
// breaks where it runs out), as every wrapped code plate sets it; the note
// breaks by its own font's widths. `widest`, when given, takes the widest
// line's width.
CodeLineGrid wrappedCodeLineGrid(const QString &text, const QFont &font, double width, bool note, double lineGap = 0, double rowGap = 0,
                                 double *widest = nullptr);

// Where characters of a code line lie as `paintColouredCodeLines` draws
// them: `text` the attributed text drawn (whose glyphs the code font lacks
// draw in their fallback at its widths), or none for `plain` in `font`.
// The x of the caret before `offset` (held to the line), from the line's start.
double codeLineX(const AttrString *text, const QString &plain, const QFont &font, const CodeLineGrid &lines, int line, int offset);
// The caret nearest `x` on a line.
int codeLineOffsetAt(const AttrString *text, const QString &plain, const QFont &font, const CodeLineGrid &lines, int line, double x);
// How wide a line is drawn.
double codeLineAdvance(const AttrString *text, const QString &plain, const QFont &font, const CodeLineGrid &lines, int line);

// Paints lines of code set in `font` on `lines`, each run in its colour and
// each line over its wash, a line's number (its first character's line
// number) right-aligned in the gutter before it, 8 points from the code (a
// wrapped line's rest starts a line of its own and takes no number). Runs
// in the code font's family are code and draw in `font`, whatever size the
// text set them at; a run in another font on a code line is a glyph the
// code font lacks, in its fallback scaled as `font` is to the code's runs;
// note lines draw in the grid's note font.
// A line's wash crosses from `washLeft` to `washRight`; with
// `washAlongText`, it runs along the line's own text only, that far past
// each end (an unwrapped edit's lines, each as wide as itself).
void paintColouredCodeLines(QPainter &painter, const AttrString &text, const QFont &font, const CodeLineGrid &lines, QPointF origin,
                            const QRectF &clip, double washLeft, double washRight, bool dark,
                            std::optional<double> washAlongText = std::nullopt);
// The same numbers over the plain text, before the colours land: `labels`
// in order, one per line of `text`.
void paintCodeLineLabels(QPainter &painter, const std::vector<std::string> &labels, const QString &text, const QFont &font,
                         const CodeLineGrid &lines, QPointF origin, const QRectF &clip, bool dark);

} // namespace tamb
