/*
 * Keeps the list of server status entries and tells listeners when it changes. Writes that alter
 * nothing stay silent; the others end in changed(), after the list is updated. Log text takes the
 * same path: appendLog() edits a copy of the entry and hands it to upsert().
 */
#include "language/LSPStatusStore.h"

#include <algorithm>

#include "foundation/ChangedField.h"
#include "language/LSPServerKind.h"

namespace tamb {

namespace {

// An unknown kind gets 0 and so sorts level with the first catalog kind.
size_t catalogPosition(const std::string &kindID)
{
    const auto &kinds = LSPServerKind::all();
    for (size_t index = 0; index < kinds.size(); ++index)
        if (kinds[index].id == kindID) return index;
    return 0;
}

bool isHorizontalSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

void LSPStatusStore::changed()
{
    // The single handler runs before the signal's subscribers.
    if (m_onChange) m_onChange();
    changedSignal();
}

void LSPStatusStore::setEntries(std::vector<Entry> entries)
{
    if (storeIfChanged(m_entries, std::move(entries))) changed();
}

std::optional<LSPStatusStore::Entry> LSPStatusStore::entry(std::string_view id) const
{
    for (const Entry &candidate : m_entries)
        if (candidate.id == id) return candidate;
    return std::nullopt;
}

void LSPStatusStore::upsert(Entry entry)
{
    // A replaced entry keeps its place; sorting happens only on insertion. The loop must return
    // after changed(), since a listener may alter the list being walked.
    for (Entry &existing : m_entries) {
        if (existing.id != entry.id) continue;
        if (existing == entry) return;
        existing = std::move(entry);
        changed();
        return;
    }
    m_entries.push_back(std::move(entry));
    // Catalog order first, then project path; entries equal in both keep their existing order.
    std::stable_sort(m_entries.begin(), m_entries.end(), [](const Entry &a, const Entry &b) {
        const size_t left = catalogPosition(a.kindID), right = catalogPosition(b.kindID);
        if (left != right) return left < right;
        return a.projectPath < b.projectPath;
    });
    changed();
}

void LSPStatusStore::remove(std::string_view id)
{
    const auto end = std::remove_if(m_entries.begin(), m_entries.end(), [&](const Entry &entry) { return entry.id == id; });
    if (end == m_entries.end()) return;
    m_entries.erase(end, m_entries.end());
    changed();
}

void LSPStatusStore::appendLog(std::string_view id, std::string_view text)
{
    // This is a copy, which lets upsert() compare it with the stored entry before notifying.
    auto found = entry(id);
    if (!found) return;
    std::vector<std::string> lines;
    size_t start = 0;
    // With <= the text after the last newline is handled too: "a\n" gives "a", then an empty piece
    // that is dropped. Trimming also removes the \r of CRLF endings.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        while (!line.empty() && isHorizontalSpace(line.front())) line.remove_prefix(1);
        while (!line.empty() && isHorizontalSpace(line.back())) line.remove_suffix(1);
        if (!line.empty()) lines.emplace_back(line);
        start = end + 1;
    }
    if (lines.empty()) return;
    found->log.insert(found->log.end(), lines.begin(), lines.end());
    // Drops the oldest lines; three over the limit removes the first three. The size check keeps
    // the subtraction inside the vector.
    if (found->log.size() > logLimit) found->log.erase(found->log.begin(), found->log.end() - logLimit);
    upsert(std::move(*found));
}

// Each backtick flips the style and is itself left out: "run `x` now" gives "run " plain, "x" as
// code and " now" plain. Without a closing backtick the rest stays code, and empty pieces yield no
// run.
std::vector<LSPStatusStore::Run> LSPStatusStore::styledRuns(std::string_view text)
{
    std::vector<Run> runs;
    bool code = false;
    size_t start = 0;
    while (true) {
        const size_t tick = text.find('`', start);
        const std::string_view piece = text.substr(start, tick == std::string_view::npos ? std::string_view::npos : tick - start);
        if (!piece.empty()) runs.push_back({std::string(piece), code});
        if (tick == std::string_view::npos) break;
        code = !code;
        start = tick + 1;
    }
    return runs;
}

std::string_view LSPStatusStore::phaseName(Phase phase)
{
    switch (phase) {
    case Phase::Starting: return "starting";
    case Phase::Ready: return "ready";
    case Phase::Failed: return "failed";
    }
    return "starting";
}

} // namespace tamb
