#pragma once

#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace tamb::shell {

// The open-source components the Linux build ships, each with the notice
// its project publishes, and the application's own licence when the build
// has one.
namespace Acknowledgements {
struct Component {
    std::string name;
    std::string license;
    std::string notice;
};
// The components, in display order.
const std::vector<Component> &components();
// The application's own licence (from the checkout's LICENSE file), or none.
const std::optional<Component> &ownLicense();
// The own licence from a licence file's text: its first line is the label,
// the rest, unwrapped, the notice.
Component licenseComponent(const std::string &text);
// Hard-wrapped paragraphs (split at blank lines) joined into one line each.
std::string unwrapped(const std::string &text);
} // namespace Acknowledgements

// The one Acknowledgements window: a card per component with its name, its
// licence and the notice, which can be selected and copied; built on first
// use, kept when closed, brought back where it was scrolled. Main thread.
namespace AcknowledgementsPanel {
inline constexpr int width = 560;
inline constexpr int height = 640;
inline constexpr int minWidth = 440;
inline constexpr int minHeight = 340;
void show();
QWidget *window();
// A new window of the notices, owned by the caller: show() builds the one
// window with it. The first notice is laid out at once, the others one a
// turn of the event loop after it.
QWidget *make();
} // namespace AcknowledgementsPanel

} // namespace tamb::shell
