// A terminal's program output, byte for byte as the pseudo-terminal hands
// it over: the emulator shows the same lines, cursor and title however the
// output is cut, and the dump it stores for a restart redraws those lines
// in a fresh terminal of the same width.

#include "FuzzSupport.h"

#include <cstdio>

#include "terminal/TerminalEmulator.h"

using namespace tamb;

namespace {

constexpr int rows = 12;
constexpr int columns = 40;

std::vector<std::string> shownLines(const TerminalEmulator &terminal)
{
    std::vector<std::string> lines;
    for (int64_t row = terminal.firstRow(); row < terminal.firstRow() + terminal.bufferLineCount(); ++row)
        lines.push_back(terminal.lineText(row));
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

struct Seen {
    std::vector<std::string> lines;
    int cursorRow = 0;
    int cursorColumn = 0;
    std::string title;
    bool alternate = false;
    friend bool operator==(const Seen &, const Seen &) = default;
};

// On a mismatch: both sides, for the report.
void printLines(const char *label, const std::vector<std::string> &lines)
{
    std::fprintf(stderr, "%s (%zu lines):\n", label, lines.size());
    for (const std::string &line : lines) std::fprintf(stderr, "  [%s]\n", line.c_str());
}

Seen seen(const TerminalEmulator &terminal)
{
    return {shownLines(terminal), terminal.cursorRow(), terminal.cursorColumn(), terminal.title(), terminal.alternateScreen()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view input = fuzzing::text(data, size);
    TerminalEmulator whole(rows, columns, 200);
    whole.setVersionName("Tamb(fuzz)");
    whole.feed(input);

    TerminalEmulator stepwise(rows, columns, 200);
    stepwise.setVersionName("Tamb(fuzz)");
    for (const std::string_view piece : fuzzing::pieces(input, 8)) stepwise.feed(piece);
    if (!(seen(stepwise) == seen(whole))) {
        printLines("fed whole", shownLines(whole));
        printLines("fed in pieces", shownLines(stepwise));
    }
    TAMB_FUZZ_CHECK(seen(stepwise) == seen(whole));
    TAMB_FUZZ_CHECK(whole.cursorRow() >= 0 && whole.cursorRow() < rows);
    TAMB_FUZZ_CHECK(whole.cursorColumn() >= 0 && whole.cursorColumn() <= columns);

    if (!whole.alternateScreen()) {
        TerminalEmulator restored(rows, columns, 200);
        restored.setRepliesMuted(true);
        restored.feed(whole.dump(1000, 524288));
        if (shownLines(restored) != shownLines(whole)) {
            printLines("shown", shownLines(whole));
            printLines("restored from the dump", shownLines(restored));
        }
        TAMB_FUZZ_CHECK(shownLines(restored) == shownLines(whole));
    }

    whole.resize(rows / 2, columns + 7);
    (void)whole.dump(50, 4096);
    (void)whole.text(TerminalPosition{whole.firstRow(), 0}, whole.cursorPosition());
    return 0;
}
