#pragma once

#include <optional>
#include <string>

class QWidget;

namespace tamb::shell {

// The About window's texts, from what the build states.
struct AboutTexts {
    std::string name;        // "Tamb"
    std::string versionLine; // "Version 1.2" or "Version 1.2 (commit)"
    std::string authorLine;
};

// The copyright's lead: its blank-separated pieces before the first one
// that starts with a letter (the sign and the years); the whole text when
// no piece does.
std::string copyrightLead(const std::string &copyright);
AboutTexts aboutTexts(const std::optional<std::string> &version, const std::optional<std::string> &commit,
                      const std::string &copyright);
// The content width: the text block's fitting width plus 96, at least 400.
int aboutContentWidth(int fittingWidth);

// The one About window: built on first use, kept when closed, centred and
// brought to the front by every show. Escape closes it. Main thread only.
// Small gold and teal arcs drift down from the top edge: every show starts
// a new, waiting field of them that begins emitting 3 s later, unless the
// window was closed or shown again meanwhile.
namespace AboutPanel {
inline constexpr int minWidth = 400;
inline constexpr int height = 225;
inline constexpr int armDelayMs = 3000;
void show();
// The window once built; null before.
QWidget *window();
enum class EmitterState { none, waiting, emitting };
EmitterState emitterState();
// Tests shorten the wait before the arcs start.
void setArmDelayForTesting(int milliseconds);
} // namespace AboutPanel

} // namespace tamb::shell
