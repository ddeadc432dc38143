#include "terminal/TerminalEmulator.h"

#include "foundation/PercentEncoding.h"
#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"
#include "terminal/TerminalLink.h"

#include <vterm.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <utility>

#include <unistd.h>

namespace tamb {

namespace {

// libvterm keeps only a short buffer for OSC strings; working folders,
// hyperlinks and notifications are longer, so OSC sequences are taken out
// of the stream before it reaches libvterm and handled here.
constexpr size_t maximumOSCLength = 65536;
constexpr size_t maximumHyperlinks = 4096;
// libvterm (0.1.4) keeps sixteen parameters of a CSI sequence and writes a
// seventeenth past the end of its array. Separators beyond the fifteenth
// are left out of what it is given, with the digits after them: the
// sequence keeps its first sixteen parameters.
constexpr int maximumCSISeparators = 15;

TerminalColor fromVTerm(const VTermColor &color, bool foreground)
{
    TerminalColor result;
    if ((foreground && VTERM_COLOR_IS_DEFAULT_FG(&color)) || (!foreground && VTERM_COLOR_IS_DEFAULT_BG(&color)))
        return result;
    if (VTERM_COLOR_IS_INDEXED(&color)) {
        result.kind = TerminalColor::Kind::Indexed;
        result.index = color.indexed.idx;
    } else {
        result.kind = TerminalColor::Kind::RGB;
        result.red = color.rgb.red;
        result.green = color.rgb.green;
        result.blue = color.rgb.blue;
    }
    return result;
}

void appendColor(std::string &out, const TerminalColor &color, bool foreground)
{
    switch (color.kind) {
    case TerminalColor::Kind::Default:
        return;
    case TerminalColor::Kind::Indexed:
        if (color.index < 8)
            out += ";" + std::to_string((foreground ? 30 : 40) + color.index);
        else if (color.index < 16)
            out += ";" + std::to_string((foreground ? 90 : 100) + color.index - 8);
        else
            out += std::string(foreground ? ";38;5;" : ";48;5;") + std::to_string(color.index);
        return;
    case TerminalColor::Kind::RGB:
        out += std::string(foreground ? ";38;2;" : ";48;2;") + std::to_string(color.red) + ";" +
               std::to_string(color.green) + ";" + std::to_string(color.blue);
        return;
    }
}

struct Pen {
    TerminalCellAttributes attributes;
    TerminalColor foreground, background;
    bool isDefault() const { return *this == Pen{}; }
    friend bool operator==(const Pen &, const Pen &) = default;
};

std::string sgr(const Pen &pen)
{
    std::string out = "\x1b[0";
    if (pen.attributes.bold) out += ";1";
    if (pen.attributes.italic) out += ";3";
    if (pen.attributes.underline == 1) out += ";4";
    if (pen.attributes.underline == 2) out += ";21";
    if (pen.attributes.underline == 3) out += ";4:3";
    if (pen.attributes.blink) out += ";5";
    if (pen.attributes.reverse) out += ";7";
    if (pen.attributes.strike) out += ";9";
    appendColor(out, pen.foreground, true);
    appendColor(out, pen.background, false);
    out += "m";
    return out;
}

// The path of an OSC 7 report: file://host/path (percent-encoded) on this
// host, or a bare path. A folder on another machine (a shell over ssh
// reporting its own) is no folder here.
std::optional<std::string> directoryFromReport(std::string_view report)
{
    if (report.starts_with("file://")) {
        std::string_view rest = report.substr(7);
        const size_t slash = rest.find('/');
        if (slash == std::string_view::npos || !TerminalLink::namesThisHost(rest.substr(0, slash))) return std::nullopt;
        std::string path = percentDecoded(rest.substr(slash));
        // No path holds a NUL: one encoded there would cut the folder short.
        if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
        return path;
    }
    if (report.starts_with("/")) {
        std::string path = percentDecoded(report);
        if (path.find('\0') != std::string::npos) return std::nullopt;
        return path;
    }
    return std::nullopt;
}

// A line of the screen or the scrollback. `wrappedAt`: the terminal's
// width when it carried the text of the line above over into this one,
// the line above having reached the right edge (0: the line starts on its
// own, after a line feed, a cursor movement or an erase).
struct StoredLine : TerminalLineCells {
    using TerminalLineCells::TerminalLineCells;
    int wrappedAt = 0;
};

} // namespace

size_t writtenCellCount(const TerminalLineCells &line)
{
    size_t count = line.size();
    while (count > 0 && line[count - 1].character == 0 && line[count - 1].width != 0 && line[count - 1].isBlank()) --count;
    return count;
}

struct TerminalEmulator::Private {
    TerminalEmulator *owner = nullptr;
    VTerm *vt = nullptr;
    VTermState *state = nullptr;
    int rows = 0, columns = 0;

    std::deque<StoredLine> scrollback;
    size_t scrollbackLimit = defaultScrollbackLimit;
    int64_t dropped = 0;

    Callbacks callbacks;
    std::string versionName = "Tamb(?)";
    bool muted = false;
    bool altScreen = false;
    bool cursorVisible = true;
    int mouseMode = 0;
    std::string title;
    ShellIntegrationState integration;
    // What the prompt itself shows after the input start (a right-hand
    // prompt), as the shell first drew it: taken at the first input mark
    // after a prompt mark, since a shell that redraws its line (readline
    // going back to the start) marks the input start again with the typing
    // already there.
    std::optional<std::string> promptTail;
    std::vector<TerminalHyperlink> hyperlinks;
    std::optional<TerminalHyperlink> openHyperlink;
    VTermColor defaultForeground{}, defaultBackground{};
    std::string reportedForeground = "rgb:abab/b2b2/bfbf";
    std::string reportedBackground = "rgb:1d1d/1d1d/1f1f";

    // Where the scan of the program's output stands. From an ESC on, the
    // states follow libvterm's own parser byte for byte, so that what it is
    // handed never holds more CSI parameters than it keeps, a C1 control in
    // its UTF-8 text, or a repeat of a glyph without width (scanText and
    // scanSequence say why).
    enum class Scan {
        Normal,
        HeldEscape,      // an ESC at the end of a chunk, not given to libvterm yet
        Escape,          // after an ESC given to libvterm
        CSILeader,       // after ESC [
        CSIParameters,
        CSIExcess,       // parameters beyond the ones libvterm keeps: dropped
        CSIIntermediate,
        LibvtermString,  // a DCS, or an OSC not taken out, that libvterm reads itself
        OSC,
        OSCEscape,
    };
    Scan scan = Scan::Normal;
    std::string escapeIntermediates; // as many as libvterm keeps
    int csiSeparators = 0;
    bool csiPlain = true;   // no leader and no intermediate byte so far
    bool heldC2 = false;    // a C2 at the end of the last chunk, not given to libvterm yet
    std::string heldTail;   // a character cut off at the end of the last chunk, not scanned yet
    int lastGlyphWidth = 0; // the width of libvterm's last glyph, which REP repeats
    VTermPos lastGlyphAt{-1, -1};
    bool glyphEndsInput = false; // the last byte given to libvterm ends a character of text
    bool singleShift = false;    // an SS2 or SS3 given to libvterm waits for the glyph it shifts
    bool asciiMayBeMapped = false; // a set that draws ASCII otherwise (line drawing, UK) was named since the last reset
    // A terminal of libvterm's own that tells which characters it joins to
    // the glyph before them (its table of combining marks is not public).
    VTerm *combiningProbe = nullptr;
    bool probeJoined = false;
    std::string osc;

    // The screen is ours (libvterm's state layer drives it): whole-line
    // scrolls move line buffers instead of copying every cell, and lines
    // that leave the top go straight into the scrollback ring.
    std::vector<StoredLine> primary, alternate;
    std::vector<StoredLine> *lines = &primary;
    int primaryCursorRow = 0; // while the alternate screen is up
    Pen pen;
    StoredLine spare; // a line buffer to reuse
    // The screen row whose end the last glyph reached (its last column, or
    // the one before, where a wide glyph does not fit), while the cursor
    // stays there: a glyph the terminal puts at the start of the row below
    // it now is the line wrapping. A glyph put there after a line feed or
    // a cursor movement is not: the cursor left that place, which libvterm
    // reports (onMoveCursor).
    std::optional<int> wrapRow;
    // The cursor's row, while the cursor stays on the row a wrap took it
    // to: a glyph the program puts at its start after a carriage return
    // (readline wraps its cursor onto the next row with a blank and goes
    // back over it) writes over the line's continuation, which goes on.
    std::optional<int> wrappedCursorRow;

    TerminalCell blankCell() const
    {
        TerminalCell cell;
        cell.background = pen.background; // erased cells take the current background
        return cell;
    }

    StoredLine freshLine()
    {
        StoredLine line = std::move(spare);
        spare = {};
        line.assign(size_t(columns), blankCell());
        line.wrappedAt = 0;
        return line;
    }

    // The screen changed under the cursor (a resize, the other screen, a
    // reset): no glyph after it wraps from what the cursor was at.
    void forgetWrapsInProgress()
    {
        wrapRow.reset();
        wrappedCursorRow.reset();
    }

    // The screen row no longer goes on from the one above it (that one was
    // replaced or moved away).
    void endWrapInto(int row)
    {
        if (row >= 0 && row < rows) (*lines)[size_t(row)].wrappedAt = 0;
    }

    void pushToScrollback(StoredLine &&line)
    {
        size_t used = line.size();
        while (used > 0 && line[used - 1].isBlank() && line[used - 1].width != 0 && line[used - 1].attributes == TerminalCellAttributes{})
            --used;
        line.resize(used);
        scrollback.push_back(std::move(line));
        while (scrollback.size() > scrollbackLimit) {
            spare = std::move(scrollback.front());
            scrollback.pop_front();
            ++dropped;
        }
    }

    // A glyph written over half of a wide one leaves the other half blank,
    // as terminals draw it: a line never holds half a glyph (the wide one
    // and what covers its half would both be drawn, a column too many, and
    // a dump would wrap the line there).
    void breakWideGlyphAt(TerminalLineCells &line, size_t col) const
    {
        if (col >= line.size()) return;
        const TerminalCell &cell = line[col];
        if (cell.width == 0 && cell.character == 0 && col > 0 && line[col - 1].width == 2) line[col - 1] = blankCell();
        else if (cell.width == 2 && col + 1 < line.size() && line[col + 1].width == 0 && line[col + 1].character == 0)
            line[col + 1] = blankCell();
    }

    // Cells moved or erased up to `col` from either side: a wide glyph cut
    // there (its first half before `col`, or its second half at it, the
    // other half gone or at the right edge) leaves blanks, for the reason
    // above.
    void mendWideGlyphAcross(TerminalLineCells &line, int col) const
    {
        const auto continuation = [](const TerminalCell &cell) { return cell.width == 0 && cell.character == 0; };
        const int shown = std::min(columns, int(line.size()));
        if (col > 0 && col - 1 < shown && line[size_t(col - 1)].width == 2 && (col >= shown || !continuation(line[size_t(col)])))
            line[size_t(col - 1)] = blankCell();
        if (col >= 0 && col < shown && continuation(line[size_t(col)]) && (col == 0 || line[size_t(col - 1)].width != 2))
            line[size_t(col)] = blankCell();
    }

    static int onPutGlyph(VTermGlyphInfo *info, VTermPos pos, void *user)
    {
        auto *d = static_cast<Private *>(user);
        d->lastGlyphWidth = info->width;
        d->lastGlyphAt = pos;
        const bool wrapped = pos.col == 0 && d->wrapRow && *d->wrapRow + 1 == pos.row;
        const bool onWrappedRow = d->wrappedCursorRow == pos.row;
        if (wrapped) d->wrappedCursorRow = pos.row;
        if (pos.col + std::max(info->width, 1) >= d->columns - 1) d->wrapRow = pos.row;
        else d->wrapRow.reset();
        if (pos.row < 0 || pos.row >= d->rows || pos.col < 0 || pos.col >= d->columns) return 1;
        StoredLine &line = (*d->lines)[size_t(pos.row)];
        // Text the program put at the start of a row it moved the cursor to
        // (a line feed, a cursor movement) begins a line of its own there,
        // whatever the row held before (a shell's line that wrapped its
        // cursor onto the row with a blank and then went back up).
        if (wrapped) line.wrappedAt = d->columns;
        else if (pos.col == 0 && !onWrappedRow) line.wrappedAt = 0;
        d->breakWideGlyphAt(line, size_t(pos.col));
        if (info->width > 1) d->breakWideGlyphAt(line, size_t(pos.col) + 1);
        TerminalCell &cell = line[size_t(pos.col)];
        if (info->width > 1 && pos.col + 1 >= d->columns) {
            // A wide glyph in the last column (libvterm's REP puts one there
            // rather than on the next line): half of it cannot be drawn,
            // and a dump would bring it back on the next line, moving every
            // line after it. The column is left empty.
            cell = TerminalCell{};
            return 1;
        }
        if (info->width == 0 && info->chars[0]) {
            // A combining mark printed alone (nothing before it to join):
            // it sits on a blank, as it is drawn and as a dump redraws it.
            // Written alone, the mark would join the glyph before it in
            // the fresh terminal and every later cell of the line would
            // land a column to the left.
            cell.character = U' ';
            cell.combining = info->chars[0];
        } else {
            cell.character = info->chars[0];
            cell.combining = info->chars[0] ? info->chars[1] : 0;
        }
        cell.width = uint8_t(info->width > 1 ? 2 : 1);
        cell.attributes = d->pen.attributes;
        cell.foreground = d->pen.foreground;
        cell.background = d->pen.background;
        if (info->width > 1 && pos.col + 1 < d->columns) {
            TerminalCell &rest = line[size_t(pos.col + 1)];
            rest = cell;
            rest.character = 0;
            rest.combining = 0;
            rest.width = 0;
        }
        return 1;
    }

    static int onMoveCursor(VTermPos pos, VTermPos, int visible, void *user)
    {
        auto *d = static_cast<Private *>(user);
        d->cursorVisible = visible;
        // (libvterm reports a wrap's own move to the next row after the
        // text: the row the cursor stands on is what counts.)
        if (d->wrappedCursorRow && pos.row != *d->wrappedCursorRow) d->wrappedCursorRow.reset();
        if (d->wrapRow && !(pos.row == *d->wrapRow && pos.col == d->columns - 1)) d->wrapRow.reset();
        return 1;
    }

    static int onScrollRect(VTermRect rect, int downward, int rightward, void *user)
    {
        auto *d = static_cast<Private *>(user);
        if (rightward != 0 || rect.start_col != 0 || rect.end_col != d->columns) {
            d->forgetWrapsInProgress();
            return 0; // cell-wise: moverect + erase
        }
        const int height = rect.end_row - rect.start_row;
        if (height <= 0 || downward == 0) return 1;
        d->wrappedCursorRow.reset();
        // A wrap waiting at the region's last row scrolls up with it
        // (libvterm scrolls before it puts the glyph that wraps).
        if (d->wrapRow && *d->wrapRow >= rect.start_row && *d->wrapRow < rect.end_row) {
            if (downward > 0 && *d->wrapRow - downward >= rect.start_row) *d->wrapRow -= downward;
            else d->wrapRow.reset();
        }
        d->scrollLines(rect, downward, height);
        // Rows at the region's edges get other rows above them: the first
        // one below the region, the first one of the region (save at the
        // top of the main screen, where the line above went on into the
        // scrollback) and the first one a downward scroll kept.
        d->endWrapInto(rect.end_row);
        if (downward < 0) d->endWrapInto(rect.start_row - downward);
        else if (rect.start_row > 0 || d->lines != &d->primary) d->endWrapInto(rect.start_row);
        return 1;
    }

    void scrollLines(VTermRect rect, int downward, int height)
    {
        auto &buffer = *lines;
        const auto first = buffer.begin() + rect.start_row, last = buffer.begin() + rect.end_row;
        if (std::abs(downward) >= height) {
            for (auto it = first; it != last; ++it) {
                if (downward > 0 && rect.start_row == 0 && lines == &primary) pushToScrollback(std::move(*it));
                *it = freshLine();
            }
            return;
        }
        if (downward > 0) {
            // Lines scroll up; the top ones leave the region.
            for (auto it = first; it != first + downward; ++it) {
                if (rect.start_row == 0 && lines == &primary) pushToScrollback(std::move(*it));
                else spare = std::move(*it);
                *it = freshLine();
            }
            std::rotate(first, first + downward, last);
        } else {
            const int count = -downward;
            for (auto it = last - count; it != last; ++it) *it = freshLine();
            std::rotate(first, last - count, last);
        }
    }

    static int onMoveRect(VTermRect dest, VTermRect src, void *user)
    {
        auto *d = static_cast<Private *>(user);
        auto &buffer = *d->lines;
        const int height = src.end_row - src.start_row, width = src.end_col - src.start_col;
        // On a double-width line with the cursor past its half, libvterm
        // asks for rectangles that end before they start: nothing to move.
        if (height <= 0 || width <= 0 || src.start_col < 0 || dest.start_col < 0 || src.end_col > d->columns ||
            dest.start_col + width > d->columns || src.start_row < 0 || dest.start_row < 0 || src.end_row > d->rows ||
            dest.start_row + height > d->rows)
            return 1;
        std::vector<TerminalLineCells> copied;
        copied.reserve(size_t(height));
        for (int row = src.start_row; row < src.end_row; ++row)
            copied.emplace_back(buffer[size_t(row)].begin() + src.start_col, buffer[size_t(row)].begin() + src.start_col + width);
        for (int i = 0; i < height; ++i) {
            TerminalLineCells &line = buffer[size_t(dest.start_row + i)];
            std::copy(copied[size_t(i)].begin(), copied[size_t(i)].end(), line.begin() + dest.start_col);
            // Characters inserted or deleted up to the right edge leave no
            // kept cells beyond it (below).
            if (dest.end_col >= d->columns) d->dropKeptCells(line);
            d->mendWideGlyphAcross(line, dest.start_col);
            d->mendWideGlyphAcross(line, dest.end_col);
        }
        return 1;
    }

    static int onErase(VTermRect rect, int, void *user)
    {
        auto *d = static_cast<Private *>(user);
        const TerminalCell blank = d->blankCell();
        // (A rectangle may end before it starts: see onMoveRect.)
        const int from = std::max(rect.start_col, 0), to = std::min(rect.end_col, d->columns);
        if (from >= to) return 1;
        for (int row = std::max(rect.start_row, 0); row < std::min(rect.end_row, d->rows); ++row) {
            StoredLine &line = (*d->lines)[size_t(row)];
            std::fill(line.begin() + from, line.begin() + to, blank);
            // What the line above carried over begins the row: erased, the
            // row goes on from nothing, unless the cursor still stands on
            // the row the wrap took it to (zsh clears the row it wrapped
            // its cursor onto before it goes on with the line there).
            if (from == 0 && d->wrappedCursorRow != row) line.wrappedAt = 0;
            // Erased to the end of the line: nothing beyond the edge either,
            // and the line no longer runs on into the next row (readline
            // goes back up a line exactly as wide as the terminal and
            // erases its end before it ends it with a line feed).
            if (rect.end_col >= d->columns) {
                d->dropKeptCells(line);
                d->endWrapInto(row + 1);
            }
            d->mendWideGlyphAcross(line, rect.start_col);
            d->mendWideGlyphAcross(line, rect.end_col);
        }
        return 1;
    }

    static int onInitPen(void *user)
    {
        static_cast<Private *>(user)->pen = Pen{};
        return 1;
    }

    static int onSetPenAttribute(VTermAttr attribute, VTermValue *value, void *user)
    {
        Pen &pen = static_cast<Private *>(user)->pen;
        switch (attribute) {
        case VTERM_ATTR_BOLD: pen.attributes.bold = value->boolean; break;
        case VTERM_ATTR_UNDERLINE: pen.attributes.underline = uint8_t(value->number); break;
        case VTERM_ATTR_ITALIC: pen.attributes.italic = value->boolean; break;
        case VTERM_ATTR_BLINK: pen.attributes.blink = value->boolean; break;
        case VTERM_ATTR_REVERSE: pen.attributes.reverse = value->boolean; break;
        case VTERM_ATTR_STRIKE: pen.attributes.strike = value->boolean; break;
        case VTERM_ATTR_FOREGROUND: pen.foreground = fromVTerm(value->color, true); break;
        case VTERM_ATTR_BACKGROUND: pen.background = fromVTerm(value->color, false); break;
        default: break;
        }
        return 1;
    }

    static int onResize(int newRows, int newColumns, VTermPos *delta, void *user)
    {
        auto *d = static_cast<Private *>(user);
        const int oldRows = d->rows;
        d->forgetWrapsInProgress();
        VTermPos cursorAt;
        vterm_state_get_cursorpos(d->state, &cursorAt);
        d->columns = newColumns;
        // A narrower terminal keeps each line's cells beyond its new right
        // edge, out of sight, as common terminals do: widening it again
        // shows them, and narrowing for a moment (a pane being dragged, a
        // program's redraw) destroys no text.
        for (auto *buffer : {&d->primary, &d->alternate})
            for (auto &line : *buffer) d->widen(line);
        auto blankRow = [&] { return StoredLine(size_t(newColumns), TerminalCell{}); };
        // Primary screen: fewer rows drop blank rows below the cursor first,
        // then lines from the top into the scrollback; more rows take lines
        // back from the scrollback.
        // Behind the alternate screen the primary's cursor is the one saved
        // when the alternate screen came up.
        const int primaryCursorRow = d->altScreen ? d->primaryCursorRow : cursorAt.row;
        int shift = 0;
        if (newRows < oldRows) {
            int excess = oldRows - newRows;
            while (excess > 0 && int(d->primary.size()) - 1 > primaryCursorRow &&
                   std::all_of(d->primary.back().begin(), d->primary.back().end(), [](const TerminalCell &c) { return c.isBlank(); })) {
                d->primary.pop_back();
                --excess;
            }
            for (int i = 0; i < excess; ++i) {
                d->pushToScrollback(std::move(d->primary.front()));
                d->primary.erase(d->primary.begin());
                --shift;
            }
        } else if (newRows > oldRows) {
            int wanted = newRows - oldRows;
            while (wanted > 0 && d->lines == &d->primary && !d->scrollback.empty()) {
                StoredLine line = std::move(d->scrollback.back());
                d->scrollback.pop_back();
                d->widen(line);
                d->primary.insert(d->primary.begin(), std::move(line));
                ++shift;
                --wanted;
            }
            while (wanted-- > 0) d->primary.push_back(blankRow());
        }
        d->alternate.resize(size_t(newRows), blankRow());
        d->primary.resize(size_t(newRows), blankRow());
        d->rows = newRows;
        if (d->altScreen) d->primaryCursorRow = std::clamp(primaryCursorRow + shift, 0, newRows - 1);
        if (delta && d->lines == &d->primary) delta->row += shift;
        return 1;
    }

    static int onSetLineInfo(int, const VTermLineInfo *, const VTermLineInfo *, void *) { return 1; }

    static int onTermProp(VTermProp prop, VTermValue *value, void *user)
    {
        auto *d = static_cast<Private *>(user);
        switch (prop) {
        case VTERM_PROP_ALTSCREEN:
            if (value->boolean && !d->altScreen) {
                VTermPos at;
                vterm_state_get_cursorpos(d->state, &at);
                d->primaryCursorRow = at.row;
            }
            d->altScreen = value->boolean;
            d->lines = d->altScreen ? &d->alternate : &d->primary;
            d->forgetWrapsInProgress();
            if (d->altScreen)
                for (auto &line : d->alternate) {
                    line.assign(size_t(d->columns), TerminalCell{});
                    line.wrappedAt = 0;
                }
            break;
        case VTERM_PROP_CURSORVISIBLE:
            d->cursorVisible = value->boolean;
            break;
        case VTERM_PROP_MOUSE:
            d->mouseMode = value->number;
            break;
        default:
            break;
        }
        return 1;
    }

    static int onBell(void *user)
    {
        auto *d = static_cast<Private *>(user);
        if (!d->muted && d->callbacks.bell) d->callbacks.bell();
        return 1;
    }

    static int onUnrecognisedCSI(const char *leader, const long args[], int argcount, const char *intermed, char command, void *user)
    {
        (void)args;
        (void)argcount;
        auto *d = static_cast<Private *>(user);
        // XTVERSION: CSI > q
        if (command == 'q' && leader && std::strcmp(leader, ">") == 0 && (!intermed || !*intermed)) {
            d->reply("\x1bP>|" + d->versionName + "\x1b\\");
            return 1;
        }
        return 0;
    }

    static void onOutput(const char *bytes, size_t length, void *user)
    {
        static_cast<Private *>(user)->reply(std::string_view(bytes, length));
    }


    static VTermStateCallbacks stateCallbacks;
    static VTermParserCallbacks fallbacks;

    void reply(std::string_view bytes)
    {
        if (muted || !callbacks.reply) return;
        callbacks.reply(bytes);
    }

    void input()
    {
        if (callbacks.input) callbacks.input();
    }

    int64_t screenTop() const { return dropped + int64_t(scrollback.size()); }

    TerminalPosition cursor() const
    {
        VTermPos pos;
        vterm_state_get_cursorpos(state, &pos);
        return {screenTop() + pos.row, pos.col};
    }

    // The line at an absolute row; none for a row the buffer does not hold.
    const StoredLine *storedLine(int64_t row) const
    {
        if (row < dropped) return nullptr;
        if (row < screenTop()) return &scrollback[size_t(row - dropped)];
        const int64_t screenRow = row - screenTop();
        if (screenRow >= rows) return nullptr;
        return &(*lines)[size_t(screenRow)];
    }

    // A line as the terminal shows it: the cells kept beyond the right
    // edge are not part of it.
    TerminalLineCells line(int64_t row) const
    {
        const StoredLine *stored = storedLine(row);
        if (!stored) return {};
        const size_t shown = std::min(stored->size(), size_t(columns));
        return TerminalLineCells(stored->begin(), stored->begin() + long(shown));
    }

    // A screen line is at least as wide as the terminal; cells beyond it
    // are kept (see onResize).
    void widen(TerminalLineCells &line) const
    {
        if (line.size() < size_t(columns)) line.resize(size_t(columns), TerminalCell{});
    }
    void dropKeptCells(TerminalLineCells &line) const
    {
        if (line.size() > size_t(columns)) line.resize(size_t(columns));
    }

    // `endsInGlyph`: the bytes end with a character of text (not a
    // control, not inside a sequence).
    void feedToVTerm(const char *bytes, size_t length, bool endsInGlyph = false)
    {
        if (!length) return;
        glyphEndsInput = endsInGlyph;
        vterm_input_write(vt, bytes, length);
    }

    // Any escape or CSI sequence libvterm is in the middle of is dropped
    // (CAN ends it and shows nothing): an OSC taken out of the stream must
    // not leave libvterm adding the bytes after it to the sequence before.
    void abandonSequence() { feedToVTerm("\x18", 1); }

    // A chunk of output whose bytes from `segment` on are not given to
    // libvterm yet.
    struct Unfed {
        Private &d;
        const char *data;
        size_t segment = 0;
        // The stretch of text scanned last (controls and characters), and
        // where the glyph after a single shift ends in it.
        size_t textFrom = 0, textTo = 0;
        size_t shiftedEnd = size_t(-1);
        void flush(size_t end)
        {
            if (end > segment) {
                const unsigned char last = static_cast<unsigned char>(data[end - 1]);
                d.feedToVTerm(data + segment, end - segment, end > textFrom && end <= textTo && last >= 0x20 && last != 0x7f);
            }
            segment = end;
        }
        // Leaves the byte at `at` out.
        void drop(size_t at)
        {
            flush(at);
            segment = at + 1;
        }
        void replace(size_t at, std::string_view bytes)
        {
            drop(at);
            d.feedToVTerm(bytes.data(), bytes.size());
        }
        // Gives the character `bytes` (or nothing) in place of the
        // `length` bytes of text at `at`.
        void replace(size_t at, size_t length, std::string_view bytes)
        {
            flush(at);
            segment = at + length;
            d.feedToVTerm(bytes.data(), bytes.size(), true);
        }
    };

    // A character cut off at the end of a chunk waits for the rest of it,
    // so that what a program printed shows the same however the
    // pseudo-terminal's reads cut it. The chunk is scanned from a copy of
    // ours: libvterm reads up to two bytes past a write that ends a string
    // sequence, which must be this copy's NUL, not memory past the
    // caller's bytes. (A local copy: a reply may feed the terminal again.)
    void feed(std::string_view input)
    {
        std::string chunk = std::exchange(heldTail, std::string());
        chunk += input;
        std::string_view scanned = chunk;
        for (size_t at = scanned.size() > 3 ? scanned.size() - 3 : 0; at < scanned.size(); ++at) {
            if (!utf8SequenceAt(scanned, at).truncated) continue;
            heldTail.assign(scanned.substr(at));
            scanned.remove_suffix(scanned.size() - at);
            break;
        }
        feedChunk(scanned);
    }

    void feedChunk(std::string_view input)
    {
        const char *data = input.data();
        const size_t size = input.size();
        Unfed out{*this, data};
        size_t i = 0;
        auto startOSC = [&](size_t payload) {
            abandonSequence();
            i = payload;
            out.segment = i;
            scan = Scan::OSC;
            osc.clear();
        };
        auto startEscape = [&] {
            scan = Scan::Escape;
            escapeIntermediates.clear();
        };
        while (i < size) {
            switch (scan) {
            case Scan::Normal: {
                const void *escape = std::memchr(data + i, 0x1b, size - i);
                const size_t at = escape ? size_t(static_cast<const char *>(escape) - data) : size;
                scanText(out, i, at, at == size);
                if (at == size) {
                    i = size;
                    break;
                }
                if (at + 1 >= size) {
                    // An ESC at the end of the chunk: wait for the next byte.
                    out.flush(at);
                    out.segment = size;
                    i = size;
                    scan = Scan::HeldEscape;
                    break;
                }
                if (data[at + 1] == ']') {
                    out.flush(at);
                    startOSC(at + 2);
                } else {
                    i = at + 1;
                    startEscape();
                }
                break;
            }
            case Scan::HeldEscape:
                if (data[i] == ']') {
                    startOSC(i + 1);
                } else {
                    feedToVTerm("\x1b", 1);
                    out.segment = i;
                    startEscape();
                }
                break;
            case Scan::Escape:
            case Scan::CSILeader:
            case Scan::CSIParameters:
            case Scan::CSIExcess:
            case Scan::CSIIntermediate:
                i = scanSequence(out, i);
                break;
            case Scan::LibvtermString: {
                // BEL, CAN or SUB ends it; an ESC begins the escape sequence
                // that ends it (ESC \) or takes its place.
                size_t j = i;
                while (j < size && data[j] != '\a' && data[j] != 0x18 && data[j] != 0x1a && data[j] != 0x1b) ++j;
                if (j < size) scan = Scan::Normal;
                i = j < size && data[j] != 0x1b ? j + 1 : j;
                break;
            }
            case Scan::OSC: {
                size_t j = i;
                while (j < size && data[j] != '\a' && data[j] != 0x1b) ++j;
                if (osc.size() < maximumOSCLength) osc.append(data + i, std::min(j - i, maximumOSCLength - osc.size()));
                if (j < size && data[j] == '\a') {
                    scan = Scan::Normal;
                    handleOSC();
                    i = j + 1;
                    out.segment = i;
                } else if (j < size) {
                    scan = Scan::OSCEscape;
                    i = j + 1;
                    out.segment = i;
                } else {
                    i = size;
                    out.segment = size;
                }
                break;
            }
            case Scan::OSCEscape:
                scan = Scan::Normal;
                handleOSC();
                if (data[i] == '\\') {
                    ++i;
                    out.segment = i;
                } else {
                    // ESC inside an OSC ends it and begins a new escape sequence.
                    scan = Scan::HeldEscape;
                    out.segment = i;
                }
                break;
            }
        }
        out.flush(size);
    }

    // Text, which libvterm decodes as UTF-8. A C1 control there (U+0080 to
    // U+009F: C2 80 to C2 9F) is a glyph whose width is -1 to libvterm: its
    // cursor goes back a column, past the left edge, and a tab stop set
    // there is written before its array; a REP of it never ends. Both bytes
    // are left out. libvterm's decoders also keep a lead byte across
    // controls, escape sequences and separate writes, and finish it with
    // the next continuation byte they read, so a C2 is handed over only
    // with the byte that completes it: one cut off is left out, and one at
    // the end of a chunk waits for the next. Every other sequence that is
    // not well-formed reaches libvterm as U+FFFD: libvterm drops a cut-off
    // one at the start of a run of text but replaces it after other text,
    // so the same output would show otherwise however the reads cut it.
    void scanText(Unfed &out, size_t from, size_t to, bool chunkEnd)
    {
        const auto byte = [&](size_t at) { return static_cast<unsigned char>(out.data[at]); };
        const auto continues = [](unsigned char c) { return c >= 0xa0 && c <= 0xbf; };
        out.textFrom = from;
        out.textTo = to;
        size_t i = from;
        if (heldC2 && (i < to || !chunkEnd)) {
            heldC2 = false;
            if (i == to) {
                // Cut off by an escape sequence.
            } else if (continues(byte(i))) {
                const char pair[] = {'\xc2', out.data[i]};
                out.segment = i + 1;
                feedToVTerm(pair, 2, true);
                ++i;
                singleShift = false;
            } else if (byte(i) >= 0x80 && byte(i) <= 0x9f) {
                out.drop(i++);
            }
        }
        if (singleShift) {
            // libvterm decodes the glyph a single shift takes alone.
            for (size_t p = i; p < to; ++p) {
                if (byte(p) < 0x20 || byte(p) == 0x7f) continue;
                singleShift = false;
                out.shiftedEnd = p + (byte(p) < 0x80 ? 1 : utf8SequenceAt(std::string_view(out.data, to), p).length);
                break;
            }
        }
        while (i < to) {
            size_t at = i;
            while (at < to && byte(at) < 0x80) ++at;
            if (at == to) return;
            if (byte(at) != 0xc2) {
                const Utf8Sequence sequence = utf8SequenceAt(std::string_view(out.data, to), at);
                // (One cut off at the end of a chunk is cut by the character
                // that waits for the next: feed() keeps back every one the
                // next chunk could finish.)
                if (!sequence.valid) out.replace(at, sequence.length, "\xef\xbf\xbd");
                else if (joinsGlyphAtRightEdge(out, from, at, sequence.length)) out.replace(at, sequence.length, {});
                i = at + sequence.length;
                startsDecodeOfASCII(out, i, to);
                continue;
            }
            if (at + 1 == to) {
                out.drop(at);
                heldC2 = chunkEnd;
                return;
            }
            if (continues(byte(at + 1))) {
                i = at + 2;
                startsDecodeOfASCII(out, i, to);
                continue;
            }
            out.drop(at);
            i = at + 1;
            if (byte(at + 1) < 0xa0 && byte(at + 1) >= 0x80) out.drop(i++);
        }
    }

    // libvterm decodes a run of text that starts with a UTF-8 character as
    // UTF-8 to its end, ASCII included, and one that starts with ASCII in
    // the character set in use until the first byte from 0x80. With a set
    // that draws ASCII otherwise (line drawing), the ASCII after a UTF-8
    // character would be drawn as plain ASCII in the read of that character
    // and in the set's glyphs when a read starts with it. ASCII there
    // starts a write, so it is always drawn in the set in use.
    void startsDecodeOfASCII(Unfed &out, size_t at, size_t to)
    {
        if (!asciiMayBeMapped || at >= to) return;
        const unsigned char next = static_cast<unsigned char>(out.data[at]);
        if (next >= 0x20 && next <= 0x7f) out.flush(at);
    }

    // A combining mark after a glyph that stands at the right edge. libvterm
    // joins a mark to the glyph before it when the two come in one run of
    // text, or when the cursor has moved on by the glyph's width since; at
    // the right edge the cursor stays on the glyph (waiting to wrap, or with
    // autowrap off), and a mark that starts a run of its own is printed
    // alone on the next line, or over the glyph. Where the reads cut the
    // output would decide which. So a mark that follows a glyph across the
    // end of a write is joined here, to the cell as it was drawn, and not
    // given to libvterm, whose cursor stays on the glyph as it would have.
    // Returns whether the character at `at` was joined.
    bool joinsGlyphAtRightEdge(Unfed &out, size_t from, size_t at, size_t length)
    {
        const std::string_view character(out.data + at, length);
        size_t decoded = 0;
        if (utf8CodePointAt(character, 0, decoded) < 0x300) return false; // no combining mark before U+0300
        if (at > out.segment) {
            // A glyph before it in this write: libvterm decodes an ASCII one
            // apart from the UTF-8 after it when its character set is not
            // UTF-8 (line drawing, or ASCII named), and the glyph a single
            // shift takes alone, so the mark starts a write here. Other
            // glyphs are decoded with it, and libvterm joins it itself.
            const unsigned char before = at > from ? static_cast<unsigned char>(out.data[at - 1]) : 0;
            if (before < 0x20 || before == 0x7f || (before >= 0x80 && at != out.shiftedEnd)) return false;
            out.flush(at);
        }
        if (!glyphEndsInput || lastGlyphWidth < 1) return false;
        VTermPos cursorAt;
        vterm_state_get_cursorpos(state, &cursorAt);
        if (cursorAt.row != lastGlyphAt.row || cursorAt.col < lastGlyphAt.col || cursorAt.col >= lastGlyphAt.col + lastGlyphWidth)
            return false;
        if (lastGlyphAt.row < 0 || lastGlyphAt.row >= rows || size_t(lastGlyphAt.col) >= (*lines)[size_t(lastGlyphAt.row)].size())
            return false;
        if (!libvtermCombines(character)) return false;
        TerminalCell &cell = (*lines)[size_t(lastGlyphAt.row)][size_t(lastGlyphAt.col)];
        // A cell keeps its first mark, as when libvterm joins several.
        if (!cell.combining) cell.combining = utf8CodePointAt(character, 0, decoded);
        return true;
    }

    bool libvtermCombines(std::string_view character)
    {
        if (!combiningProbe) {
            combiningProbe = vterm_new(1, 8);
            vterm_set_utf8(combiningProbe, 1);
            vterm_state_set_callbacks(vterm_obtain_state(combiningProbe), &probeCallbacks, this);
        }
        VTermState *probeState = vterm_obtain_state(combiningProbe);
        vterm_state_reset(probeState, 1);
        probeJoined = false;
        std::string run = "a";
        run += character;
        vterm_input_write(combiningProbe, run.data(), run.size());
        return probeJoined;
    }

    static int onProbeGlyph(VTermGlyphInfo *info, VTermPos pos, void *user)
    {
        if (pos.col == 0 && info->chars[0] == U'a' && info->chars[1]) static_cast<Private *>(user)->probeJoined = true;
        return 1;
    }
    static VTermStateCallbacks probeCallbacks;

    // One byte of an escape or CSI sequence, as libvterm reads it; returns
    // where the scan goes on.
    size_t scanSequence(Unfed &out, size_t at)
    {
        const unsigned char c = static_cast<unsigned char>(out.data[at]);
        if (c == 0x1b) {
            // A new escape sequence: the normal scan takes it from here.
            scan = Scan::Normal;
            return at;
        }
        if (c == 0x18 || c == 0x1a) { // CAN and SUB end any sequence
            scan = Scan::Normal;
            return at + 1;
        }
        // Other C0 controls act inside a sequence without ending it; NUL and
        // DEL are ignored there.
        if (c < 0x20 || c == 0x7f) return at + 1;
        switch (scan) {
        case Scan::Escape:
            // Bytes from 0x80 leave the escape waiting for its final byte.
            if (c >= 0x80) return at + 1;
            if (c <= 0x2f) {
                if (escapeIntermediates.size() < 3) escapeIntermediates += char(c);
                return at + 1;
            }
            if (escapeIntermediates.empty() && (c == 'N' || c == 'O' || c == 'c')) singleShift = c != 'c'; // SS2, SS3; RIS
            if (escapeIntermediates.size() == 1 && std::strchr("()*+", escapeIntermediates[0]) && (c == '0' || c == 'A'))
                asciiMayBeMapped = true;
            if (escapeIntermediates.empty() && c == 'c') asciiMayBeMapped = false;
            // [ starts a CSI sequence, P a DCS and ] an OSC, even after
            // intermediates.
            if (c == '[') {
                scan = Scan::CSILeader;
                csiSeparators = 0;
                csiPlain = true;
            } else if (c == 'P' || c == ']') {
                scan = Scan::LibvtermString;
            } else if (c == '8' && escapeIntermediates == "#") {
                // DECALN fills the screen with E through the glyph callback
                // but leaves the glyph a REP repeats as it was.
                out.flush(at);
                const int repeated = lastGlyphWidth;
                out.flush(at + 1);
                lastGlyphWidth = repeated;
                scan = Scan::Normal;
            } else {
                scan = Scan::Normal;
            }
            return at + 1;
        case Scan::CSILeader:
            if (c >= 0x3c && c <= 0x3f) {
                csiPlain = false;
                return at + 1;
            }
            scan = Scan::CSIParameters;
            [[fallthrough]];
        case Scan::CSIParameters:
        case Scan::CSIExcess:
            if (c == ';' || c == ':') {
                if (scan == Scan::CSIParameters && csiSeparators < maximumCSISeparators) {
                    ++csiSeparators;
                } else {
                    scan = Scan::CSIExcess;
                    out.drop(at);
                }
                return at + 1;
            }
            if (c >= '0' && c <= '9') {
                if (scan == Scan::CSIExcess) out.drop(at);
                return at + 1;
            }
            scan = Scan::CSIIntermediate;
            [[fallthrough]];
        case Scan::CSIIntermediate:
            // Intermediate bytes wait for the final byte; the final byte, or
            // any other byte (an invalid sequence), ends it.
            if (c >= 0x20 && c <= 0x2f) {
                csiPlain = false;
                return at + 1;
            }
            if (c == 'b' && csiPlain) {
                // REP repeats libvterm's last glyph until the cursor has
                // moved on: never, when that glyph has no width (none printed
                // yet, or a combining mark printed alone). Then CAN ends the
                // sequence instead.
                out.flush(at);
                if (lastGlyphWidth < 1) out.replace(at, "\x18");
            }
            scan = Scan::Normal;
            return at + 1;
        default:
            scan = Scan::Normal;
            return at;
        }
    }

    void handleOSC()
    {
        std::string payload;
        payload.swap(osc);
        const size_t semicolon = payload.find(';');
        const std::string command = payload.substr(0, semicolon);
        const std::string argument = semicolon == std::string::npos ? std::string() : payload.substr(semicolon + 1);
        if (command == "0" || command == "2") {
            title = argument;
            if (callbacks.titleChanged) callbacks.titleChanged(title);
        } else if (command == "7") {
            if (auto path = directoryFromReport(argument); path && callbacks.directoryChanged) callbacks.directoryChanged(*path);
        } else if (command == "8") {
            handleHyperlink(argument);
        } else if (command == "133") {
            handlePromptMark(argument);
        } else if (command == "777") {
            // notify;title;body — the body keeps its own semicolons.
            const size_t first = argument.find(';');
            const size_t second = first == std::string::npos ? first : argument.find(';', first + 1);
            if (argument.substr(0, first) == "notify" && second != std::string::npos && callbacks.notification)
                callbacks.notification(argument.substr(first + 1, second - first - 1), argument.substr(second + 1));
        } else if (command == "9") {
            const bool progress = argument.starts_with("4;");
            if (!argument.empty() && !progress && callbacks.notification) callbacks.notification(std::string(), argument);
        } else if ((command == "10" || command == "11") && argument == "?") {
            reply("\x1b]" + command + ";" + (command == "10" ? reportedForeground : reportedBackground) + "\x1b\\");
        }
    }

    void handleHyperlink(const std::string &argument)
    {
        const size_t semicolon = argument.find(';');
        const std::string uri = semicolon == std::string::npos ? std::string() : argument.substr(semicolon + 1);
        const TerminalPosition here = cursor();
        if (openHyperlink) {
            openHyperlink->end = here;
            if (openHyperlink->end > openHyperlink->start) hyperlinks.push_back(*openHyperlink);
            openHyperlink.reset();
        }
        if (!uri.empty()) openHyperlink = TerminalHyperlink{uri, here, here};
        if (hyperlinks.size() > maximumHyperlinks)
            hyperlinks.erase(hyperlinks.begin(), hyperlinks.begin() + long(hyperlinks.size() - maximumHyperlinks));
    }

    // The screen's text from `start` to its end, without the blanks at
    // either end.
    std::string shownFrom(TerminalPosition start) const
    {
        return std::string(trimmed(owner->text(start, {screenTop() + rows, 0}), WhiteSpace::Ascii));
    }

    void handlePromptMark(const std::string &argument)
    {
        const std::string mark = argument.substr(0, argument.find(';'));
        if (mark == "A") {
            integration.promptMarkRow = cursor().row;
            promptTail.reset();
            integration.acceptsClickEvents = argument.find("click_events=1") != std::string::npos;
            integration.commandRunning = false;
        } else if (mark == "B") {
            ++integration.inputReadyCount;
            integration.inputStart = cursor();
            if (!promptTail) promptTail = shownFrom(*integration.inputStart);
        } else if (mark == "C") {
            integration.promptMarkRow.reset();
            integration.commandRunning = true;
        } else if (mark == "D") {
            integration.promptMarkRow.reset();
            if (integration.commandRunning) {
                integration.commandRunning = false;
                const size_t semicolon = argument.find(';');
                int status = 0;
                if (semicolon != std::string::npos) {
                    try {
                        status = std::stoi(argument.substr(semicolon + 1));
                    } catch (...) {
                        status = 0;
                    }
                }
                integration.lastExitCode = status;
                ++integration.finishedCount;
            }
        }
    }
};

VTermStateCallbacks TerminalEmulator::Private::stateCallbacks = {
    onPutGlyph, onMoveCursor, onScrollRect, onMoveRect, onErase, onInitPen, onSetPenAttribute, onTermProp, onBell, onResize,
    onSetLineInfo,
};
VTermStateCallbacks TerminalEmulator::Private::probeCallbacks = {
    onProbeGlyph, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};
VTermParserCallbacks TerminalEmulator::Private::fallbacks = {
    nullptr, nullptr, nullptr, onUnrecognisedCSI, nullptr, nullptr, nullptr,
};

TerminalEmulator::TerminalEmulator(int rows, int columns, size_t scrollbackLimit) : d(std::make_unique<Private>())
{
    d->owner = this;
    d->rows = std::max(rows, 1);
    d->columns = std::max(columns, 1);
    d->scrollbackLimit = scrollbackLimit;
    d->vt = vterm_new(d->rows, d->columns);
    vterm_set_utf8(d->vt, 1);
    vterm_output_set_callback(d->vt, Private::onOutput, d.get());
    d->primary.assign(size_t(d->rows), StoredLine(size_t(d->columns)));
    d->alternate = d->primary;
    d->state = vterm_obtain_state(d->vt);
    vterm_state_set_callbacks(d->state, &Private::stateCallbacks, d.get());
    vterm_state_set_unrecognised_fallbacks(d->state, &Private::fallbacks, d.get());
    vterm_state_reset(d->state, 1);
    vterm_state_get_default_colors(d->state, &d->defaultForeground, &d->defaultBackground);
    // A steady block cursor.
    VTermValue value;
    value.boolean = 0;
    vterm_state_set_termprop(d->state, VTERM_PROP_CURSORBLINK, &value);
    value.number = VTERM_PROP_CURSORSHAPE_BLOCK;
    vterm_state_set_termprop(d->state, VTERM_PROP_CURSORSHAPE, &value);
}

TerminalEmulator::~TerminalEmulator()
{
    vterm_free(d->vt);
    if (d->combiningProbe) vterm_free(d->combiningProbe);
}

void TerminalEmulator::setCallbacks(Callbacks callbacks) { d->callbacks = std::move(callbacks); }
void TerminalEmulator::setVersionName(std::string name) { d->versionName = std::move(name); }
void TerminalEmulator::setRepliesMuted(bool muted) { d->muted = muted; }
bool TerminalEmulator::repliesMuted() const { return d->muted; }

void TerminalEmulator::feed(std::string_view bytes) { d->feed(bytes); }

void TerminalEmulator::resize(int rows, int columns)
{
    rows = std::max(rows, 1);
    columns = std::max(columns, 1);
    if (rows == d->rows && columns == d->columns) return;
    vterm_set_size(d->vt, rows, columns); // the state's resize callback resizes our screen
    d->glyphEndsInput = false; // a mark after a resize is not joined across it
}

int TerminalEmulator::rows() const { return d->rows; }
int TerminalEmulator::columns() const { return d->columns; }

int TerminalEmulator::cursorRow() const
{
    VTermPos pos;
    vterm_state_get_cursorpos(d->state, &pos);
    return pos.row;
}

int TerminalEmulator::cursorColumn() const
{
    VTermPos pos;
    vterm_state_get_cursorpos(d->state, &pos);
    return pos.col;
}

bool TerminalEmulator::cursorVisible() const { return d->cursorVisible; }
TerminalPosition TerminalEmulator::cursorPosition() const { return d->cursor(); }
bool TerminalEmulator::alternateScreen() const { return d->altScreen; }
bool TerminalEmulator::mouseReporting() const { return d->mouseMode != VTERM_PROP_MOUSE_NONE; }
int64_t TerminalEmulator::droppedLines() const { return d->dropped; }
size_t TerminalEmulator::scrollbackCount() const { return d->scrollback.size(); }
int64_t TerminalEmulator::bufferLineCount() const { return int64_t(d->scrollback.size()) + d->rows; }
int64_t TerminalEmulator::firstRow() const { return d->dropped; }
int64_t TerminalEmulator::screenTopRow() const { return d->screenTop(); }
TerminalLineCells TerminalEmulator::line(int64_t absoluteRow) const { return d->line(absoluteRow); }

bool TerminalEmulator::continuesLineAbove(int64_t absoluteRow) const
{
    // A line wrapped at another width would join a line whose end is out
    // of sight (narrower) or followed by blanks it never held (wider).
    const StoredLine *stored = d->storedLine(absoluteRow);
    return stored && stored->wrappedAt == d->columns && d->storedLine(absoluteRow - 1);
}

std::string TerminalEmulator::lineText(int64_t absoluteRow) const
{
    const TerminalLineCells cells = d->line(absoluteRow);
    std::string out;
    size_t end = cells.size();
    while (end > 0 && (cells[end - 1].character == 0 || cells[end - 1].character == U' ') && cells[end - 1].width != 0) --end;
    for (size_t i = 0; i < end; ++i) {
        const TerminalCell &cell = cells[i];
        if (cell.width == 0) continue;
        appendUtf8(out, cell.character ? cell.character : U' ');
        if (cell.combining) appendUtf8(out, cell.combining);
    }
    return out;
}

std::string TerminalEmulator::text(TerminalPosition start, TerminalPosition end) const
{
    if (end < start) std::swap(start, end);
    std::string out;
    for (int64_t row = std::max(start.row, firstRow()); row <= end.row && row < firstRow() + bufferLineCount(); ++row) {
        const TerminalLineCells cells = d->line(row);
        const bool wraps = row != end.row && continuesLineAbove(row + 1);
        const int from = row == start.row ? start.column : 0;
        const int to = row == end.row ? end.column : int(wraps ? writtenCellCount(cells) : cells.size());
        std::string piece;
        for (int col = from; col < to && col < int(cells.size()); ++col) {
            if (cells[size_t(col)].width == 0) continue;
            appendUtf8(piece, cells[size_t(col)].character ? cells[size_t(col)].character : U' ');
            if (cells[size_t(col)].combining) appendUtf8(piece, cells[size_t(col)].combining);
        }
        // A line the terminal wrapped goes on in the next row as it is,
        // the spaces at its end included.
        if (row != end.row && !wraps) {
            while (!piece.empty() && piece.back() == ' ') piece.pop_back();
            piece += '\n';
        }
        out += piece;
    }
    return out;
}

const ShellIntegrationState &TerminalEmulator::shellIntegration() const { return d->integration; }

bool TerminalEmulator::commandLineEmpty() const
{
    const std::optional<TerminalPosition> &start = d->integration.inputStart;
    return start && d->promptTail && d->cursor() == *start && d->shownFrom(*start) == *d->promptTail;
}
const std::string &TerminalEmulator::title() const { return d->title; }
const std::vector<TerminalHyperlink> &TerminalEmulator::hyperlinks() const { return d->hyperlinks; }

std::string TerminalEmulator::dump(size_t maximumLines, size_t maximumBytes) const
{
    const int64_t first = firstRow();
    const int64_t end = first + bufferLineCount();
    const TerminalPosition cursorAt = cursorPosition();

    int64_t last = end - 1;
    while (last >= first) {
        const TerminalLineCells cells = d->line(last);
        if (std::any_of(cells.begin(), cells.end(), [](const TerminalCell &c) { return !c.isBlank(); })) break;
        --last;
    }
    last = std::max(last, cursorAt.row);

    struct Rendered {
        std::string text;
        int endColumn = 0;
        bool wraps = false; // filled to the right edge, the next line goes on from it
    };
    auto render = [&](int64_t row) {
        Rendered rendered;
        const TerminalLineCells cells = d->line(row);
        // A line the terminal wrapped is drawn to the right edge, blanks
        // included, with no line break after it: the fresh terminal wraps
        // it at the same place.
        rendered.wraps = row < last && continuesLineAbove(row + 1);
        size_t count = rendered.wraps ? writtenCellCount(cells) : cells.size();
        while (!rendered.wraps && count > 0 && cells[count - 1].isBlank() && cells[count - 1].width != 0) --count;
        if (d->integration.promptMarkRow && *d->integration.promptMarkRow == row) rendered.text += "\x1b]133;A\x1b\\";
        Pen pen;
        for (size_t i = 0; i < count; ++i) {
            const TerminalCell &cell = cells[i];
            if (cell.width == 0) continue;
            const Pen wanted{cell.attributes, cell.foreground, cell.background};
            if (!(wanted == pen)) {
                rendered.text += sgr(wanted);
                pen = wanted;
            }
            appendUtf8(rendered.text, cell.character ? cell.character : U' ');
            if (cell.combining) appendUtf8(rendered.text, cell.combining);
        }
        if (!pen.isDefault()) rendered.text += "\x1b[0m";
        if (rendered.wraps) {
            // Blanks up to the edge, where the next line's first glyph
            // wraps; a wide one wraps from the column before the last.
            const TerminalLineCells next = d->line(row + 1);
            const int end = !next.empty() && next.front().width == 2 && int(count) == columns() - 1 ? columns() - 1 : columns();
            rendered.text.append(size_t(std::max(end - int(count), 0)), ' ');
        }
        rendered.endColumn = int(count);
        return rendered;
    };

    std::vector<Rendered> lines; // newest first
    size_t bytes = 0;
    for (int64_t row = last; row >= first && lines.size() < maximumLines; --row) {
        Rendered rendered = render(row);
        if (bytes + rendered.text.size() + 2 > maximumBytes) break;
        bytes += rendered.text.size() + 2;
        lines.push_back(std::move(rendered));
    }
    if (lines.empty()) return {};

    std::string out;
    out.reserve(bytes + 32);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (it != lines.rbegin() && !std::prev(it)->wraps) out += "\r\n";
        out += it->text;
    }
    int column = std::min(lines.front().endColumn, columns() - 1);
    if (cursorAt.row > last) {
        for (int64_t row = last; row < cursorAt.row; ++row) out += "\r\n";
        column = 0;
    } else if (cursorAt.row < last) {
        out += "\x1b[" + std::to_string(last - cursorAt.row) + "A";
    }
    if (cursorAt.column != column || lines.front().endColumn >= columns())
        out += "\x1b[" + std::to_string(cursorAt.column + 1) + "G";
    return out;
}

void TerminalEmulator::clearScrollback()
{
    d->dropped += int64_t(d->scrollback.size());
    d->scrollback.clear();
}

void TerminalEmulator::reset()
{
    vterm_state_reset(d->state, 1);
    // libvterm's reset turns mouse reports and the alternate screen off
    // without telling its properties' callback: what it left on here would
    // keep reporting clicks to a program that is gone.
    d->mouseMode = VTERM_PROP_MOUSE_NONE;
    d->altScreen = false;
    d->lines = &d->primary;
    for (auto &line : d->primary) {
        line.assign(size_t(d->columns), TerminalCell{});
        line.wrappedAt = 0;
    }
    d->forgetWrapsInProgress();
    clearScrollback();
    d->integration = {};
    d->promptTail.reset();
    d->hyperlinks.clear();
    d->openHyperlink.reset();
    // libvterm's parser is not part of its state: a sequence it is in the
    // middle of would take the bytes after the reset.
    d->abandonSequence();
    d->scan = Private::Scan::Normal;
    d->heldC2 = false;
    d->heldTail.clear();
}

void TerminalEmulator::sendKey(Key key, unsigned modifiers)
{
    d->input();
    VTermKey vkey = VTERM_KEY_NONE;
    switch (key) {
    case Key::Enter: vkey = VTERM_KEY_ENTER; break;
    case Key::Tab: vkey = VTERM_KEY_TAB; break;
    case Key::Backspace: vkey = VTERM_KEY_BACKSPACE; break;
    case Key::Escape: vkey = VTERM_KEY_ESCAPE; break;
    case Key::Up: vkey = VTERM_KEY_UP; break;
    case Key::Down: vkey = VTERM_KEY_DOWN; break;
    case Key::Left: vkey = VTERM_KEY_LEFT; break;
    case Key::Right: vkey = VTERM_KEY_RIGHT; break;
    case Key::Insert: vkey = VTERM_KEY_INS; break;
    case Key::Delete: vkey = VTERM_KEY_DEL; break;
    case Key::Home: vkey = VTERM_KEY_HOME; break;
    case Key::End: vkey = VTERM_KEY_END; break;
    case Key::PageUp: vkey = VTERM_KEY_PAGEUP; break;
    case Key::PageDown: vkey = VTERM_KEY_PAGEDOWN; break;
    default: vkey = VTermKey(VTERM_KEY_FUNCTION(int(key) - int(Key::F1) + 1)); break;
    }
    const bool wasMuted = d->muted;
    d->muted = false;
    vterm_keyboard_key(d->vt, vkey, VTermModifier(modifiers));
    d->muted = wasMuted;
}

void TerminalEmulator::sendCharacter(char32_t character, unsigned modifiers)
{
    d->input();
    const bool wasMuted = d->muted;
    d->muted = false;
    vterm_keyboard_unichar(d->vt, uint32_t(character), VTermModifier(modifiers));
    d->muted = wasMuted;
}

std::string TerminalEmulator::pasteText(std::string_view text)
{
    // The bracket's own markers inside the text would end the bracket early
    // and run what follows as typed; a lone ESC could start any other
    // sequence. Line ends become the one Return a terminal sends.
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\x1b') {
            for (std::string_view marker : {std::string_view("\x1b[200~"), std::string_view("\x1b[201~")})
                if (text.substr(i, marker.size()) == marker) {
                    i += marker.size() - 1;
                    break;
                }
            continue;
        }
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += '\r';
            continue;
        }
        out += c == '\n' ? '\r' : c;
    }
    return out;
}

void TerminalEmulator::sendPaste(std::string_view text)
{
    d->input();
    const std::string normalised = pasteText(text);
    const bool wasMuted = d->muted;
    d->muted = false;
    vterm_keyboard_start_paste(d->vt);
    d->reply(normalised);
    vterm_keyboard_end_paste(d->vt);
    d->muted = wasMuted;
}

void TerminalEmulator::sendMouseButton(int screenRow, int column, int button, bool pressed, unsigned modifiers)
{
    // libvterm would report a press even to a program that never asked.
    if (!mouseReporting()) return;
    d->input();
    vterm_mouse_move(d->vt, screenRow, column, VTermModifier(modifiers));
    vterm_mouse_button(d->vt, button, pressed, VTermModifier(modifiers));
}

void TerminalEmulator::sendMouseMove(int screenRow, int column, unsigned modifiers)
{
    if (!mouseReporting()) return;
    d->input();
    vterm_mouse_move(d->vt, screenRow, column, VTermModifier(modifiers));
}


} // namespace tamb
