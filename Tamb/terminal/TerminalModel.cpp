#include "terminal/TerminalModel.h"

#include "foundation/ChangedField.h"
#include "terminal/PseudoTerminal.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>

namespace tamb {

TerminalModel::TerminalModel()
    : m_emulator(std::make_unique<TerminalEmulator>(defaultRows, defaultColumns)), m_driver(std::make_unique<PseudoTerminal>())
{
    TerminalEmulator::Callbacks callbacks;
    callbacks.reply = [this](std::string_view bytes) { m_driver->send(bytes); };
    callbacks.input = [this] { inputComing(); };
    callbacks.titleChanged = [this](const std::string &title) {
        if (m_delegate.titleChanged) m_delegate.titleChanged(title);
    };
    callbacks.directoryChanged = [this](const std::string &path) {
        if (m_delegate.directoryChanged) m_delegate.directoryChanged(path);
    };
    callbacks.bell = [this] {
        if (m_delegate.bell) m_delegate.bell();
    };
    callbacks.notification = [this](const std::string &title, const std::string &body) {
        if (m_delegate.notification) m_delegate.notification(title, body);
    };
    m_emulator->setCallbacks(std::move(callbacks));

    PseudoTerminal::Callbacks driverCallbacks;
    driverCallbacks.output = [this](std::string_view bytes) { dataReceived(bytes); };
    driverCallbacks.terminated = [this](std::optional<int> code) {
        if (m_delegate.processTerminated) m_delegate.processTerminated(code);
    };
    m_driver->setCallbacks(std::move(driverCallbacks));
}

TerminalModel::~TerminalModel()
{
    // The driver's callbacks point here; it goes first.
    m_driver.reset();
}

void TerminalModel::setDelegate(Delegate delegate) { m_delegate = std::move(delegate); }

void TerminalModel::setOutputObserver(const std::string &key, std::function<void()> observer)
{
    m_outputObservers[key] = std::move(observer);
}

void TerminalModel::removeOutputObserver(const std::string &key) { m_outputObservers.erase(key); }
bool TerminalModel::hasOutputObserver(const std::string &key) const { return m_outputObservers.count(key) != 0; }

void TerminalModel::setInputObserver(const std::string &key, std::function<void()> observer)
{
    m_inputObservers[key] = std::move(observer);
}

void TerminalModel::removeInputObserver(const std::string &key) { m_inputObservers.erase(key); }

void TerminalModel::inputComing()
{
    // Observers may add or remove observers; call a copy.
    const auto observers = m_inputObservers;
    for (const auto &[key, observer] : observers)
        if (observer) observer();
}

void TerminalModel::setTrimming(bool on)
{
    if (!on) m_trimmer.stopTrimming();
}

void TerminalModel::dataReceived(std::string_view bytes)
{
    // Observers may add or remove observers; call a copy.
    const auto observers = m_outputObservers;
    for (const auto &[key, observer] : observers)
        if (observer) observer();
    if (!m_trimmer.trimming()) {
        m_emulator->feed(bytes);
    } else {
        const std::string kept = m_trimmer.filter(bytes);
        if (kept.empty()) return;
        m_emulator->feed(kept);
    }
    emitChanged();
}

void TerminalModel::feed(std::string_view bytes)
{
    const bool wasMuted = m_emulator->repliesMuted();
    m_emulator->setRepliesMuted(true);
    m_emulator->feed(bytes);
    m_emulator->setRepliesMuted(wasMuted);
    emitChanged();
}

void TerminalModel::send(std::string_view bytes)
{
    inputComing();
    m_driver->send(bytes);
}

int TerminalModel::columns() const { return m_emulator->columns(); }
int TerminalModel::rows() const { return m_emulator->rows(); }

void TerminalModel::resize(int columns, int rows)
{
    columns = std::max(columns, 1);
    rows = std::max(rows, 1);
    m_sizeGiven = true;
    if (columns == m_emulator->columns() && rows == m_emulator->rows()) return;
    m_emulator->resize(rows, columns);
    m_driver->setWindowSize(columns, rows);
    m_scrollOffset = std::min<int>(m_scrollOffset, int(m_emulator->scrollbackCount()));
    if (m_delegate.sizeChanged) m_delegate.sizeChanged();
    emitChanged();
}

bool TerminalModel::setPTYSize(int columns, int rows) { return m_driver->setWindowSize(columns, rows); }

void TerminalModel::setScrollOffset(int lines)
{
    const int clamped = std::clamp(lines, 0, int(m_emulator->scrollbackCount()));
    if (storeIfChanged(m_scrollOffset, clamped)) emitChanged();
}

void TerminalModel::scrollLines(int delta) { setScrollOffset(m_scrollOffset + delta); }

int64_t TerminalModel::firstVisibleRow() const { return m_emulator->screenTopRow() - m_scrollOffset; }

void TerminalModel::setSelection(TerminalPosition start, TerminalPosition end)
{
    if (end < start) std::swap(start, end);
    m_selection = std::pair(start, end);
    emitChanged();
}

void TerminalModel::clearSelection()
{
    if (!m_selection) return;
    m_selection.reset();
    emitChanged();
}

std::optional<std::string> TerminalModel::selectedText() const
{
    if (!m_selection || m_selection->first == m_selection->second) return std::nullopt;
    std::string text = m_emulator->text(m_selection->first, m_selection->second);
    if (text.empty()) return std::nullopt;
    return text;
}

void TerminalModel::selectAll()
{
    const int64_t last = m_emulator->firstRow() + m_emulator->bufferLineCount() - 1;
    setSelection({m_emulator->firstRow(), 0}, {last, m_emulator->columns()});
}

namespace {

// A line of the program's output as searchable text: the row it starts
// on and the rows the terminal wrapped it onto, one QString character per
// UTF-16 unit with the cells each unit's character covers. Cells count on
// from the first row's start through the rows below it, each row as wide
// as the terminal (a line wrapped at another width is no longer one line).
struct SearchLine {
    int64_t row = 0;     // its first row
    int64_t lastRow = 0; // its last
    QString text;
    std::vector<int> starts; // first cell of each unit's character
    std::vector<int> ends;   // one past its last cell
};

void appendCells(SearchLine &line, const TerminalLineCells &cells, size_t count, int offset)
{
    for (size_t column = 0; column < count; ++column) {
        const TerminalCell &cell = cells[column];
        if (cell.width == 0) continue;
        const char32_t characters[2] = {cell.character ? cell.character : U' ', cell.combining};
        for (char32_t c : characters) {
            if (!c) continue;
            // One unit, or a surrogate pair, appended in place: a search
            // turns every line of the scrollback into text on each keystroke.
            const int units = QChar::requiresSurrogates(c) ? 2 : 1;
            if (units == 2) {
                line.text += QChar(QChar::highSurrogate(c));
                line.text += QChar(QChar::lowSurrogate(c));
            } else {
                line.text += QChar(char16_t(c));
            }
            for (int i = 0; i < units; ++i) {
                line.starts.push_back(offset + int(column));
                line.ends.push_back(offset + int(column) + std::max<int>(cell.width, 1));
            }
        }
    }
}

// The first row of the line that `row` is part of.
int64_t lineStart(const TerminalEmulator &emulator, int64_t row)
{
    while (row > emulator.firstRow() && emulator.continuesLineAbove(row)) --row;
    return row;
}

// The line that starts on `row`. A row that goes on in the next one gives
// its written cells only: the empty last cell a wide character did not fit
// into is no part of the text there.
SearchLine searchLine(const TerminalEmulator &emulator, int64_t row)
{
    SearchLine line;
    line.row = row;
    const int64_t end = emulator.firstRow() + emulator.bufferLineCount();
    for (int64_t each = row;; ++each) {
        const TerminalLineCells cells = emulator.line(each);
        const bool wraps = each + 1 < end && emulator.continuesLineAbove(each + 1);
        line.lastRow = each;
        line.text.reserve(line.text.size() + qsizetype(cells.size()));
        line.starts.reserve(line.starts.size() + cells.size());
        line.ends.reserve(line.ends.size() + cells.size());
        appendCells(line, cells, wraps ? writtenCellCount(cells) : cells.size(), int(each - row) * emulator.columns());
        if (!wraps) break;
    }
    return line;
}

QRegularExpression expressionFor(const std::string &term, const TerminalSearchOptions &options)
{
    QString pattern = QString::fromStdString(term);
    if (!options.regularExpression) pattern = QRegularExpression::escape(pattern);
    if (options.wholeWord) pattern = QStringLiteral("\\b(?:%1)\\b").arg(pattern);
    QRegularExpression::PatternOptions flags = QRegularExpression::UseUnicodePropertiesOption;
    if (!options.caseSensitive) flags |= QRegularExpression::CaseInsensitiveOption;
    return QRegularExpression(pattern, flags);
}

// The matches of one compiled expression on one line: a search compiles
// its expression once and walks every line with it. A match the terminal
// wrapped starts on one row and its cells go on into the rows below.
std::vector<TerminalSearchMatch> matchesOnLine(const SearchLine &line, int columns, const QRegularExpression &expression)
{
    std::vector<TerminalSearchMatch> found;
    auto iterator = expression.globalMatch(line.text);
    while (iterator.hasNext()) {
        const auto match = iterator.next();
        if (match.capturedLength() == 0) continue;
        const int start = line.starts[size_t(match.capturedStart())];
        const int end = line.ends[size_t(match.capturedEnd() - 1)];
        found.push_back({line.row + start / columns, start % columns, std::max(end - start, 1)});
    }
    return found;
}

} // namespace

std::optional<TerminalSearchMatch> TerminalModel::find(const std::string &term, const TerminalSearchOptions &options, bool forward)
{
    if (term.empty()) return std::nullopt;
    const QRegularExpression expression = expressionFor(term, options);
    if (!expression.isValid()) return std::nullopt;
    const int64_t first = m_emulator->firstRow();
    const int64_t end = first + m_emulator->bufferLineCount();
    if (end <= first) return std::nullopt;
    const int columns = m_emulator->columns();
    std::optional<TerminalPosition> from;
    if (m_selection) from = m_selection->first;
    const int64_t startRow = lineStart(*m_emulator, from ? std::clamp(from->row, first, end - 1) : (forward ? first : end - 1));
    // Walk every line once, starting at the selection's line, wrapping
    // around, and back on that line at last.
    int64_t row = startRow;
    for (int step = 0;; ++step) {
        const bool last = step > 0 && row == startRow;
        const SearchLine line = searchLine(*m_emulator, row);
        std::vector<TerminalSearchMatch> matches = matchesOnLine(line, columns, expression);
        if (!forward) std::reverse(matches.begin(), matches.end());
        for (const auto &match : matches) {
            const TerminalPosition at{match.row, match.column};
            if (from && step == 0) {
                if (forward && !(*from < at)) continue;
                if (!forward && !(at < *from)) continue;
            }
            if (from && last) {
                // Back on the starting line after a full turn.
                if (forward && !(at <= *from)) continue;
                if (!forward && !(*from <= at)) continue;
            }
            setSelection(at, searchMatchEnd(match, columns));
            // Bring the match into view.
            const int64_t screenTop = m_emulator->screenTopRow();
            if (match.row < firstVisibleRow() || match.row >= firstVisibleRow() + rows())
                setScrollOffset(match.row >= screenTop ? 0 : int(screenTop - match.row));
            return match;
        }
        if (last) return std::nullopt;
        if (forward) row = line.lastRow + 1 < end ? line.lastRow + 1 : first;
        else row = lineStart(*m_emulator, row > first ? row - 1 : end - 1);
    }
}

bool TerminalModel::findNext(const std::string &term, const TerminalSearchOptions &options)
{
    return find(term, options, true).has_value();
}

bool TerminalModel::findPrevious(const std::string &term, const TerminalSearchOptions &options)
{
    return find(term, options, false).has_value();
}

TerminalSearchResult TerminalModel::findAll(const std::string &term, const TerminalSearchOptions &options, size_t limit) const
{
    TerminalSearchResult result;
    if (term.empty()) return result;
    const QRegularExpression expression = expressionFor(term, options);
    if (!expression.isValid()) return result;
    const int64_t first = m_emulator->firstRow();
    const int64_t end = first + m_emulator->bufferLineCount();
    for (int64_t row = first; row < end;) {
        const SearchLine line = searchLine(*m_emulator, row);
        row = line.lastRow + 1;
        for (const auto &match : matchesOnLine(line, m_emulator->columns(), expression)) {
            if (result.matches.size() == limit) {
                result.capped = true;
                return result;
            }
            result.matches.push_back(match);
            if (m_selection && m_selection->first == TerminalPosition{match.row, match.column})
                result.index = int(result.matches.size());
        }
    }
    return result;
}

void TerminalModel::clearSearch()
{
    m_highlights.clear();
    m_currentHighlight = 0;
    m_selection.reset();
    emitChanged();
}

void TerminalModel::setSearchHighlights(std::vector<TerminalSearchMatch> matches, int current)
{
    if (matches == m_highlights && current == m_currentHighlight) return;
    m_highlights = std::move(matches);
    m_currentHighlight = current;
    emitChanged();
}

void TerminalModel::emitChanged() { changed(); }

} // namespace tamb
