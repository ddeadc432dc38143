#pragma once

#include <optional>
#include <string>

namespace tamb {

// Where a transcript's turn status strip stands with its views: whether
// the glyph (and with the strip, the stats) is lifted off the row into
// the chat's status layer, whether it stands away from its row, the key
// of what the lifted views show (made again only when that changes, a
// scroll only moves them) and the widths the views reported. Main thread.
class StatusStripState {
public:
    // A view reported its width: whether that moves it (by more than half a point).
    bool takeWidth(double width, bool strip);
    double reportedWidth(bool strip) const { return strip ? m_stripWidth : m_glyphWidth; }
    // Whether the views must be made again to show `key`.
    bool takeViewsKey(const std::string &key);
    // Placed: held away from the row or not; then the glyph and the stats shown.
    void setHeld(bool held) { m_held = held; }
    void lifted(bool glyphShown, bool statsShown);
    // Lowered back onto the row: whether it was lifted (its views are then
    // made again the next time).
    bool lower();

    bool glyphLifted() const { return m_glyphLifted; }
    bool statsLifted() const { return m_statsLifted; }
    bool held() const { return m_held; }

private:
    bool m_glyphLifted = false;
    bool m_statsLifted = false;
    bool m_held = false;
    std::optional<std::string> m_viewsKey;
    double m_stripWidth = 0;
    double m_glyphWidth = 0;
};

} // namespace tamb
