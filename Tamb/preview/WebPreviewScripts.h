#pragma once

#include <optional>
#include <string>

namespace tamb {

// The web preview's own scripts, as texts. They run in the application's
// script world of every page the preview shows (the page's scripts never
// see them) and report through `tambPost(name, body)`, which the channel
// script defines in that world: "ready" (1) when the page has painted,
// "scroll" ([x, y]) where it is scrolled, "assets" (file URLs) the local
// files it uses, "selection" (text) what is selected, "background" (an
// object) the colours of its root and body and its theme colour. Each
// script leaves out a report that says nothing new. Plain C++.
namespace WebPreviewScripts {

// Defines `tambPost` over the web channel's client (which must run before
// it), queueing reports until the channel is up. Document creation.
const std::string &channel();
// Restores the scroll place (each taken to a whole number; 0, 0 for none)
// until the user scrolls, types, clicks or touches, paints an SVG
// document's canvas in `canvas` ("#rrggbb", none for HTML pages), and
// reports "ready" three animation frames after the document is ready, once
// the frame with the restore has been drawn. Built for every navigation;
// document creation.
std::string boot(double wantX, double wantY, const std::optional<std::string> &canvas);
// The page's local files: at DOMContentLoaded and again at load, each
// file once. Document creation.
const std::string &assets();
// The scroll place, at most once an animation frame. Document ready.
const std::string &scroll();
// The selected text, cut to 16,000 units, after 100 ms of quiet; "" when
// it is collapsed or gone. Document ready.
const std::string &selection();
// The root's and body's background colours and images, whether a dark
// scheme is declared and in force, and the theme colour of the first
// "theme-color" meta whose media matches (as "#rrggbb" or "rgba(…)", ""
// for none or an unreadable one), 120 ms after the page's attributes or
// head last changed, and when the colour scheme changes. Document
// creation.
const std::string &background();

// Asks a page that has not reported "ready" to report it two frames on;
// evaluates to 1 when it could.
const std::string &readyProbe();
// Scrolls to the place now and once more a frame later.
std::string scrollFallback(double x, double y);
// Paints an SVG document's canvas in `hex` ("#rrggbb").
std::string svgCanvas(const std::string &hex);

} // namespace WebPreviewScripts
} // namespace tamb
