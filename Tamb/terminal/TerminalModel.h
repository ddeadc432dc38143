#pragma once

#include "foundation/Observable.h"
#include "terminal/LaunchTrimmer.h"
#include "terminal/TerminalEmulator.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {

class PseudoTerminal;

// Where a match starts and how many cells it covers. A match in a line the
// terminal wrapped goes on from the end of its row into the next, each row
// as wide as the terminal.
struct TerminalSearchMatch {
    int64_t row = 0; // absolute
    int column = 0;
    int length = 0;  // cells
    friend bool operator==(const TerminalSearchMatch &, const TerminalSearchMatch &) = default;
};

// One past the match's last cell, on the row it ends on, in a terminal
// `columns` wide.
inline TerminalPosition searchMatchEnd(const TerminalSearchMatch &match, int columns)
{
    const int last = match.column + std::max(match.length, 1) - 1;
    return {match.row + last / columns, last % columns + 1};
}

struct TerminalSearchOptions {
    bool caseSensitive = false;
    bool regularExpression = false;
    bool wholeWord = false;
};

struct TerminalSearchResult {
    std::vector<TerminalSearchMatch> matches; // in buffer order, at most the limit
    int index = 0;                            // 1-based match at the selection, 0 when none
    bool capped = false;                      // more than the limit exist
};

// What a terminal tab shows and drives, without widgets: the emulator, the
// pseudo-terminal driver, the launch trimming, the output observers, the
// selection and the search. The terminal view paints it and feeds it keys.
// Main thread only.
class TerminalModel {
public:
    static constexpr int defaultColumns = 80;
    static constexpr int defaultRows = 24;

    struct Delegate {
        std::function<void()> sizeChanged;
        std::function<void(const std::string &)> titleChanged;
        std::function<void(const std::string &)> directoryChanged;
        std::function<void(std::optional<int>)> processTerminated;
        std::function<void()> bell;
        std::function<void(const std::string &, const std::string &)> notification;
    };

    TerminalModel();
    ~TerminalModel();
    TerminalModel(const TerminalModel &) = delete;
    TerminalModel &operator=(const TerminalModel &) = delete;

    void setDelegate(Delegate delegate);
    TerminalEmulator &emulator() { return *m_emulator; }
    const TerminalEmulator &emulator() const { return *m_emulator; }
    PseudoTerminal &driver() { return *m_driver; }
    const PseudoTerminal &driver() const { return *m_driver; }

    // Emitted after each change of what is shown (output, resize, scroll,
    // selection, highlights).
    Signal<> changed;

    // Output observers, by purpose; called for every chunk of shell output
    // before it reaches the emulator. Setting a key replaces its observer.
    void setOutputObserver(const std::string &key, std::function<void()> observer);
    void removeOutputObserver(const std::string &key);
    bool hasOutputObserver(const std::string &key) const;
    // Input observers, by purpose; called before anything typed, pasted
    // or sent reaches the program (keys, pastes, mouse reports, send()),
    // never for the emulator's answers to the program's queries.
    void setInputObserver(const std::string &key, std::function<void()> observer);
    void removeInputObserver(const std::string &key);

    LaunchTrimmer &trimmer() { return m_trimmer; }
    bool trimming() const { return m_trimmer.trimming(); }
    void setTrimming(bool on);

    // Shell output as the driver delivers it (observers, trimming, emulator).
    void dataReceived(std::string_view bytes);
    // Bytes for the display only (a replayed screen, held output, the Clear
    // command): nothing of them reaches the shell, queries included.
    void feed(std::string_view bytes);
    // Bytes for the shell, as if typed.
    void send(std::string_view bytes);

    int columns() const;
    int rows() const;
    // Resizes the grid and tells the pseudo-terminal.
    void resize(int columns, int rows);
    // Whether the grid was given a size (by the view that shows it, or by
    // whoever set it up) rather than still having the one it was made with.
    bool sizeGiven() const { return m_sizeGiven; }
    // Only the pseudo-terminal's size; true when it changed.
    bool setPTYSize(int columns, int rows);

    // Scrolling: 0 shows the live screen; n shows n lines of scrollback above it.
    int scrollOffset() const { return m_scrollOffset; }
    void setScrollOffset(int lines);
    void scrollLines(int delta); // positive: towards older lines
    // Absolute row of the first visible line.
    int64_t firstVisibleRow() const;

    // Selection, start inclusive, end exclusive (reading order).
    std::optional<std::pair<TerminalPosition, TerminalPosition>> selection() const { return m_selection; }
    void setSelection(TerminalPosition start, TerminalPosition end);
    void clearSelection();
    std::optional<std::string> selectedText() const;
    void selectAll();

    // Search over screen and scrollback. find-next/previous start from the
    // selection and select what they find; without a selection, next starts
    // at the top and previous at the bottom.
    bool findNext(const std::string &term, const TerminalSearchOptions &options);
    bool findPrevious(const std::string &term, const TerminalSearchOptions &options);
    TerminalSearchResult findAll(const std::string &term, const TerminalSearchOptions &options, size_t limit) const;
    void clearSearch();
    void setSearchHighlights(std::vector<TerminalSearchMatch> matches, int current);
    const std::vector<TerminalSearchMatch> &searchHighlights() const { return m_highlights; }
    int currentHighlight() const { return m_currentHighlight; }

private:
    void emitChanged();
    void inputComing();
    std::optional<TerminalSearchMatch> find(const std::string &term, const TerminalSearchOptions &options, bool forward);

    std::unique_ptr<TerminalEmulator> m_emulator;
    std::unique_ptr<PseudoTerminal> m_driver;
    Delegate m_delegate;
    LaunchTrimmer m_trimmer;
    std::map<std::string, std::function<void()>> m_outputObservers;
    std::map<std::string, std::function<void()>> m_inputObservers;
    int m_scrollOffset = 0;
    bool m_sizeGiven = false;
    std::optional<std::pair<TerminalPosition, TerminalPosition>> m_selection;
    std::vector<TerminalSearchMatch> m_highlights;
    int m_currentHighlight = 0;
};

} // namespace tamb
