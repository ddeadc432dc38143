// The window model as quick open's panel sees it.

#include "workspace/AppModel.h"

namespace tamb {

QuickOpenState &AppModelQuickOpenFace::quickOpenState() const { return model().quickOpen(); }

void AppModelQuickOpenFace::chooseQuickOpenRow() { model().chooseQuickOpenResult(); }

void AppModelQuickOpenFace::dismissQuickOpen(bool focusEditor) { model().closeQuickOpen(focusEditor); }

void AppModelQuickOpenFace::setQuickOpenPanel(std::function<void(bool show)> panel) { model().hooks.quickOpenPanel = std::move(panel); }

} // namespace tamb
