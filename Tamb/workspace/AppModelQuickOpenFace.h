#pragma once

// The window model as quick open's panel sees it: the face the view's room declares,
// implemented over the model's own members (in AppModelQuickOpenWorkspace.cpp).

#include "workspace-tools/quick-open/view/QuickOpenWorkspace.h"

namespace tamb {

class AppModel;

class AppModelQuickOpenFace : public QuickOpenWorkspace {
public:
    QuickOpenState &quickOpenState() const override;
    void chooseQuickOpenRow() override;
    void dismissQuickOpen(bool focusEditor) override;
    void setQuickOpenPanel(std::function<void(bool show)> panel) override;

private:
    AppModel &model();
    const AppModel &model() const;
};

} // namespace tamb
