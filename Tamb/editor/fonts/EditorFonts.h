#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// Before any Qt header: Qt defines `emit` and `slots` as macros.
#include "foundation/Observable.h"

#include <QFont>

namespace tamb {

// The user's choice of editor font family; none means the system's
// monospaced font (what fontconfig answers for "monospace").
struct EditorFontPreference {
    std::optional<std::string> family;

    static constexpr std::string_view defaultsKey = "editorFontName";
    static constexpr std::string_view systemToken = "system";
    static const std::set<std::string> &excludedFamilies();

    // The stored form: the family, or "system".
    std::string id() const { return family.value_or(std::string(systemToken)); }
    // The family for a stored name: none for "" and "system", the family of
    // an older stored name ("menlo", "firaCode", ...), else the name itself.
    static std::optional<std::string> familyName(std::string_view stored);
    static EditorFontPreference fromStored(std::string_view stored) { return {familyName(stored)}; }
    // The font to draw with: the family when it is installed (bold from
    // medium weight on), else the system monospaced font at that size and
    // weight.
    QFont font(double pointSize, QFont::Weight weight = QFont::Normal) const;

    friend bool operator==(const EditorFontPreference &, const EditorFontPreference &) = default;
};

// The installed monospaced families the settings offer. Main thread only;
// the thorough scan runs off it. `changed` fires only when a value changed.
class MonospacedFamilies {
public:
    static MonospacedFamilies &shared();
    MonospacedFamilies();

    const std::set<std::string> &families() const { return m_families; }
    bool rescanned() const { return m_rescanned; }
    // Starts the thorough scan once; the result arrives on the main thread.
    // When the installed fonts change, the scan may run again.
    void rescan();
    // The quick scan: the font database's fixed-pitch families.
    static std::set<std::string> quickScan();
    // The thorough scan: a family is kept when a 12-point font of it really
    // is fixed-pitch. Blocking.
    static std::set<std::string> thoroughScan();
    void setFamilies(std::set<std::string> families);
    // Whether a family of the font database is offered: never the system
    // font's own name nor a family that only stands in for another, under
    // any foundry.
    static bool isOffered(std::string_view family);

    Signal<> changed;

private:
    std::set<std::string> m_families;
    bool m_rescanned = false;
    bool m_watching = false;
};

class DispatchQueue;

// Fills the font database on `queue`, then runs `done` there: fontconfig
// reads its configuration and caches and every family is listed, a few
// milliseconds the first window's build would otherwise spend at its first
// measure. Text measured meanwhile waits for the fill under the database's
// lock, or makes it itself when the worker has not begun. Once the
// application is made.
void fillFontDatabaseAhead(DispatchQueue &queue, std::function<void()> done);

} // namespace tamb
