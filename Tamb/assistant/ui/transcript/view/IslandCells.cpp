/*
 * Moves cells between the live map and a list of hidden spares, as raw pointers. New spares go to
 * the back and searches run from the front, so the oldest match is reused or deleted first. A cell
 * taken from the spares comes back still hidden, and from then on is in neither container until
 * the caller puts it in one.
 */
#include "assistant/ui/transcript/view/IslandCells.h"

#include "assistant/ui/blocks/CodeRowView.h"
#include "assistant/ui/transcript/view/TranscriptCells.h"

#include <algorithm>

namespace tamb {

TranscriptRowCellBase *IslandCells::find(const std::string &key) const
{
    const auto found = m_cells.find(key);
    return found == m_cells.end() ? nullptr : found->second;
}

void IslandCells::spare(const std::string &key, TranscriptRowCellBase *cell)
{
    cell->hide();
    m_spares.push_back({key, cell});
}

void IslandCells::retire(const std::string &key)
{
    const auto found = m_cells.find(key);
    if (found == m_cells.end()) return;
    spare(key, found->second);
    m_cells.erase(found);
}

bool IslandCells::showsMenu(TranscriptRowCellBase *cell)
{
    // Other kinds of cell, and a null pointer, fail the cast and count as having no menu.
    const auto *code = dynamic_cast<CodeRowCell *>(cell);
    return code && code->menuOpen();
}

void IslandCells::dispose(TranscriptRowCellBase *cell)
{
    if (!showsMenu(cell)) {
        delete cell;
        return;
    }
    // The empty key keeps the cell from being found by a real row's key; takeCodeSpare() can still
    // pick it, and trimSpares() can delete it once the menu is closed.
    spare(std::string(), cell);
}

TranscriptRowCellBase *IslandCells::takeSpare(const std::string &key)
{
    const auto found = std::find_if(m_spares.begin(), m_spares.end(), [&](const auto &spare) { return spare.first == key; });
    if (found == m_spares.end()) return nullptr;
    TranscriptRowCellBase *cell = found->second;
    m_spares.erase(found);
    return cell;
}

CodeRowCell *IslandCells::takeCodeSpare()
{
    const auto found = std::find_if(m_spares.begin(), m_spares.end(), [](const auto &spare) { return dynamic_cast<CodeRowCell *>(spare.second); });
    if (found == m_spares.end()) return nullptr;
    auto *cell = static_cast<CodeRowCell *>(found->second);
    m_spares.erase(found);
    return cell;
}

void IslandCells::trimSpares(size_t cap, bool code)
{
    const auto ofClass = [code](TranscriptRowCellBase *cell) { return bool(dynamic_cast<CodeRowCell *>(cell)) == code; };
    size_t count = size_t(std::count_if(m_spares.begin(), m_spares.end(), [&](const auto &spare) { return ofClass(spare.second); }));
    for (auto it = m_spares.begin(); it != m_spares.end() && count > cap;) {
        // Skipped cells still count towards the cap: with a cap of 2 and four code spares, the
        // oldest showing its menu, the second and third are deleted. If too many show menus, more
        // than the cap remain.
        if (!ofClass(it->second) || showsMenu(it->second)) {
            ++it;
            continue;
        }
        delete it->second;
        it = m_spares.erase(it);
        --count;
    }
}

} // namespace tamb
