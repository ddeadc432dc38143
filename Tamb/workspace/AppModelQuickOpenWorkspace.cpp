// The window model as quick open's panel sees it.

#include "workspace/AppModel.h"

namespace tamb {

QuickOpenState &AppModel::quickOpenState() const { return quickOpen(); }

void AppModel::chooseQuickOpenRow() { chooseQuickOpenResult(); }

void AppModel::dismissQuickOpen(bool focusEditor) { closeQuickOpen(focusEditor); }

void AppModel::setQuickOpenPanel(std::function<void(bool show)> panel) { hooks.quickOpenPanel = std::move(panel); }

} // namespace tamb
