#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tamb {

class CodeRowCell;
class TranscriptRowCellBase;

// The live cells a transcript lays over its canvas, by row key, and the
// spares: cells whose rows left, hidden, waiting to be reused first by the
// row they showed, the oldest dropped beyond a cap of each class (hosted
// cells and code cells). A cell whose menu shows runs that menu's event
// loop, so it is never deleted: it waits among the spares until the menu
// is gone. The cells are the canvas's children. Main thread.
class IslandCells {
public:
    using Cells = std::unordered_map<std::string, TranscriptRowCellBase *>;
    using Spares = std::vector<std::pair<std::string, TranscriptRowCellBase *>>;

    const Cells &cells() const { return m_cells; }
    const Spares &spares() const { return m_spares; }
    // The live cell of a row; none while the row has none.
    TranscriptRowCellBase *find(const std::string &key) const;
    // The cells shown from now on, in the place of those before (which
    // went to the spares or were taken from there).
    void show(Cells cells) { m_cells = std::move(cells); }

    // A cell whose row left: hidden, and kept as the spare of `key`.
    void spare(const std::string &key, TranscriptRowCellBase *cell);
    // A row's live cell goes to the spares.
    void retire(const std::string &key);
    // A cell no row takes: deleted, unless its menu shows.
    void dispose(TranscriptRowCellBase *cell);
    // The spare that showed `key`, or a spare code cell; none when there is none.
    TranscriptRowCellBase *takeSpare(const std::string &key);
    CodeRowCell *takeCodeSpare();
    // Deletes the oldest spares of a class (code cells or the others)
    // beyond `cap`, leaving those whose menu shows.
    void trimSpares(size_t cap, bool code);
    static bool showsMenu(TranscriptRowCellBase *cell);

private:
    Cells m_cells;
    Spares m_spares;
};

} // namespace tamb
