#pragma once

class QWidget;

namespace tamb {
class DispatchQueue;
}

namespace tamb::shell {

// Makes `window`'s native window and the surface its first frame is painted
// into now, and has `queue` fault the surface's pages in while the window is
// still being built and filled: the first paint would otherwise take each
// page from the system as it first writes it (about 2 ms of a launch's first
// frame). Only the pages' mappings are made ahead; what the surface holds is
// never written, so a surface the first paint has already begun, or one a
// resize has replaced meanwhile, is painted as it would be. Main thread,
// before the window shows.
void prepareSurfaceAhead(QWidget &window, DispatchQueue &queue);

} // namespace tamb::shell
