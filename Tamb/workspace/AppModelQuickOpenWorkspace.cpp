// The window model as quick open's panel sees it.

#include "workspace/AppModel.h"

namespace tamb {

AppModel &AppModelQuickOpenFace::model() { return static_cast<AppModel &>(*this); }

const AppModel &AppModelQuickOpenFace::model() const { return static_cast<const AppModel &>(*this); }

QuickOpenState &AppModelQuickOpenFace::quickOpenState() const { return model().quickOpen(); }

void AppModelQuickOpenFace::chooseQuickOpenRow() { model().chooseQuickOpenResult(); }

void AppModelQuickOpenFace::dismissQuickOpen(bool focusEditor) { model().closeQuickOpen(focusEditor); }

void AppModelQuickOpenFace::setQuickOpenPanel(std::function<void(bool show)> panel) { model().hooks.quickOpenPanel = std::move(panel); }

} // namespace tamb
