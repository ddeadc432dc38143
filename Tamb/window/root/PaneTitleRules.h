#pragma once

#include <optional>

namespace tamb {

// The numbers of a pane's title as plain arithmetic: the room the file,
// diff and preview toggle takes and whether it fits, where the name starts,
// which toggle segment a point hits, and how strongly the name is inked.
// Shared by the title strip of a lower pane and the title slots of the
// window's title band.
namespace PaneTitleRules {

inline constexpr double segmentWidth = 26.5;
inline constexpr double segmentPitch = 27.5; // a segment and its gap
inline constexpr double segmentHeight = 20;
inline constexpr double togglePadding = 2;
inline constexpr double toggleGap = 12;   // between the name and the toggle
inline constexpr double trailingRoom = 47; // the add button and its margins
inline constexpr double minimumNameRoom = 56;
inline constexpr double stripHeight = 52;

// The toggle of n segments: n × 26.5 + (n − 1) + 4 wide (0 without one).
double toggleWidth(int modes);
// 12 in front of it when there is one.
double toggleSlotWidth(int modes);
// 24 with the close button, else 14.
double leadingInset(bool closeOffered);
// A strip not yet measured (width 0 or less) shows any toggle; a measured
// one only while 56 points are left for the name after the `leading` inset.
bool toggleShown(int modes, double stripWidth, double leading);
// The width left for the name after the `leading` inset.
double titleRoom(double leading, int modes, double stripWidth);
// The segment under x (from the toggle's first segment), if any.
std::optional<int> segmentAt(double x, int modes);

// The lower pane's title: the fraction by which the window background is
// blended towards white (dark) or black (light).
double stripTitleFraction(bool dark, bool keyWindow, bool hovering);
// The title band's name: the same fraction from its active look (window
// main and application active, or quick open shown), the number of panes,
// whether its pane is the active one, and hover.
double bandEmphasis(bool dark, bool activeLook, int paneCount, bool paneIsActive, bool hovering);
// Where the band's first name starts: 2 after the toggle of a collapsed
// sidebar, 14 at the window's edge when a window without a folder has its
// sidebar collapsed, 14 beside a shown sidebar, 6 in a window without a
// folder; 14 for other panes.
double bandNameInset(bool firstPane, bool sidebarCollapsed, bool hasFolder);

} // namespace PaneTitleRules

} // namespace tamb
