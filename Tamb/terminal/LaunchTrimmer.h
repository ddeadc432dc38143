#pragma once

#include <string>
#include <string_view>

namespace tamb {

// Until a shell shows something, the line breaks it prints are dropped, so
// that its first prompt stands on the first row. Escape sequences (colours,
// titles, prompt marks, device-control strings) pass through whole without
// ending the trimming; the first other visible byte ends it for good. The
// scan state carries over from one chunk to the next.
class LaunchTrimmer {
public:
    enum class Scan { normal, esc, csi, osc, oscEsc, str, strEsc };

    bool trimming() const { return m_trimming; }
    void stopTrimming() { m_trimming = false; }
    Scan scan() const { return m_scan; }

    // The bytes of `chunk` to hand to the emulator.
    std::string filter(std::string_view chunk);

private:
    bool m_trimming = true;
    Scan m_scan = Scan::normal;
};

} // namespace tamb
