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
namespace AboutPanel {
inline constexpr int minWidth = 400;
inline constexpr int height = 225;
void show();
// The window once built; null before.
QWidget *window();
} // namespace AboutPanel

} // namespace tamb::shell
