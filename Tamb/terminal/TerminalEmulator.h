#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {

// A colour as the emulator keeps it: the default colour, one of the 256
// indexed colours, or a true colour.
struct TerminalColor {
    enum class Kind : uint8_t { Default, Indexed, RGB };
    Kind kind = Kind::Default;
    uint8_t index = 0;
    uint8_t red = 0, green = 0, blue = 0;
    friend bool operator==(const TerminalColor &, const TerminalColor &) = default;
};

struct TerminalCellAttributes {
    bool bold = false;
    uint8_t underline = 0; // 0 off, 1 single, 2 double, 3 curly
    bool italic = false;
    bool blink = false;
    bool reverse = false;
    bool strike = false;
    friend bool operator==(const TerminalCellAttributes &, const TerminalCellAttributes &) = default;
};

// One cell. A wide character fills its cell with width 2 and the next cell
// with width 0 (the continuation).
struct TerminalCell {
    char32_t character = 0; // 0: empty
    char32_t combining = 0; // a first combining mark, 0 when none
    uint8_t width = 1;
    TerminalCellAttributes attributes;
    TerminalColor foreground;
    TerminalColor background;

    bool isBlank() const
    {
        return (character == 0 || character == U' ') && background.kind == TerminalColor::Kind::Default &&
               !attributes.reverse && !attributes.underline && !attributes.strike;
    }
    friend bool operator==(const TerminalCell &, const TerminalCell &) = default;
};

using TerminalLineCells = std::vector<TerminalCell>;

// The cells of a line up to the last one something was written into (a
// space included): the empty cells after it, erased or never written (the
// last column of a row a wide character did not fit into), are no part of
// the line's text where it wraps.
size_t writtenCellCount(const TerminalLineCells &line);

// A position in the whole buffer. The absolute row counts every line that
// ever entered the buffer, the ones already dropped from the top of the
// scrollback included, so it stays put while the view scrolls.
struct TerminalPosition {
    int64_t row = 0;
    int column = 0;
    friend bool operator==(const TerminalPosition &, const TerminalPosition &) = default;
    friend auto operator<=>(const TerminalPosition &, const TerminalPosition &) = default;
};

// What the shell integration's prompt marks (OSC 133) told the terminal.
struct ShellIntegrationState {
    int inputReadyCount = 0;
    int finishedCount = 0;
    bool commandRunning = false;
    bool acceptsClickEvents = false;
    std::optional<TerminalPosition> inputStart;
    std::optional<int> lastExitCode;
    std::optional<int64_t> promptMarkRow;
};

// An explicit hyperlink (OSC 8) laid over a run of cells.
struct TerminalHyperlink {
    std::string uri;
    TerminalPosition start; // first cell
    TerminalPosition end;   // one past the last cell, in reading order
};

// An xterm-compatible terminal emulator (libvterm inside) with a
// scrollback ring of its own, the shell-integration state, titles, working
// folder and notification requests from OSC sequences, and a replayable
// dump of the buffer's end. Plain C++; one thread at a time.
class TerminalEmulator {
public:
    static constexpr size_t defaultScrollbackLimit = 10000;

    struct Callbacks {
        // Bytes the terminal sends to the program: answers to queries and
        // encoded keys. Not called while replies are muted (replays).
        std::function<void(std::string_view)> reply;
        // Called before a key, a typed character, a paste or a mouse report
        // is encoded (its bytes then go through reply), never for the
        // answers to what the program asks.
        std::function<void()> input;
        std::function<void(const std::string &)> titleChanged;     // OSC 0 or 2
        std::function<void(const std::string &)> directoryChanged; // OSC 7, the decoded path
        std::function<void()> bell;
        std::function<void(const std::string &title, const std::string &body)> notification; // OSC 777 notify, OSC 9
    };

    TerminalEmulator(int rows, int columns, size_t scrollbackLimit = defaultScrollbackLimit);
    ~TerminalEmulator();
    TerminalEmulator(const TerminalEmulator &) = delete;
    TerminalEmulator &operator=(const TerminalEmulator &) = delete;

    void setCallbacks(Callbacks callbacks);
    // The name answered to a version query (XTVERSION), e.g. "Tamb(1.0)".
    void setVersionName(std::string name);
    // While muted, queries in the fed bytes get no answer: a replayed
    // screen or held output must never type into the shell.
    void setRepliesMuted(bool muted);
    bool repliesMuted() const;

    // Output of the program, to be shown.
    void feed(std::string_view bytes);

    void resize(int rows, int columns);
    int rows() const;
    int columns() const;

    // Screen row of the cursor (0 = top of the screen) and its column.
    int cursorRow() const;
    int cursorColumn() const;
    bool cursorVisible() const;
    TerminalPosition cursorPosition() const; // absolute
    bool alternateScreen() const;
    // The program asked for mouse reports.
    bool mouseReporting() const;

    // Lines dropped from the top of the scrollback so far.
    int64_t droppedLines() const;
    size_t scrollbackCount() const;
    // Scrollback lines plus screen rows.
    int64_t bufferLineCount() const;
    // The absolute rows the buffer holds: [firstRow, firstRow + bufferLineCount).
    int64_t firstRow() const;
    int64_t screenTopRow() const;
    // Cells of a buffer line; empty for a row the buffer does not hold.
    TerminalLineCells line(int64_t absoluteRow) const;
    // Whether the line holds what the terminal carried over from the line
    // above it when that one reached the right edge: the two are one line
    // of the program's output, wrapped. A line that follows a full one
    // after a line feed does not; nor does one wrapped at another width
    // than the terminal's now.
    bool continuesLineAbove(int64_t absoluteRow) const;
    // The line's characters with trailing blanks removed (wide characters once).
    std::string lineText(int64_t absoluteRow) const;
    // The text between two absolute positions (end exclusive), lines joined
    // with LF, save where the terminal wrapped them.
    std::string text(TerminalPosition start, TerminalPosition end) const;

    const ShellIntegrationState &shellIntegration() const;
    // Whether the shell's command line holds nothing: the shell integration
    // marked where input starts (OSC 133;B), the cursor stands there, and
    // the screen from there to its end shows no more than the prompt first
    // showed there (a right-hand prompt, say). False without the mark: the
    // line is unknown.
    bool commandLineEmpty() const;
    const std::string &title() const;
    const std::vector<TerminalHyperlink> &hyperlinks() const;

    // The end of the buffer as terminal output that redraws those lines,
    // their colours and attributes, the prompt mark and the cursor when
    // fed into a fresh terminal of the same width.
    std::string dump(size_t maximumLines, size_t maximumBytes) const;

    // Erases the scrollback (the screen stays).
    void clearScrollback();
    // Full reset of modes, screen and scrollback.
    void reset();

    // Keyboard: encodes through the terminal's current modes into reply().
    enum class Key {
        Enter, Tab, Backspace, Escape, Up, Down, Left, Right, Insert, Delete, Home, End, PageUp, PageDown,
        F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    };
    enum Modifier : unsigned { None = 0, Shift = 1, Alt = 2, Control = 4 };
    void sendKey(Key key, unsigned modifiers);
    void sendCharacter(char32_t character, unsigned modifiers);
    void sendPaste(std::string_view text);
    // Pasted text as it is sent: without the bracketed-paste markers or any
    // other ESC, CR LF and LF as one CR.
    static std::string pasteText(std::string_view text);
    // Mouse on a screen cell (0-based), for programs that asked for reports.
    void sendMouseButton(int screenRow, int column, int button, bool pressed, unsigned modifiers);
    void sendMouseMove(int screenRow, int column, unsigned modifiers);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace tamb
