#pragma once

// The window model as quick open's panel sees it: the face the view's room declares,
// implemented over the model's own members (in AppModelQuickOpenWorkspace.cpp).

#include "workspace/AppModelPart.h"
#include "workspace-tools/quick-open/view/QuickOpenWorkspace.h"

namespace tamb {

class AppModel;

class AppModelQuickOpenFace : public QuickOpenWorkspace,
                              public AppModelPart<AppModelQuickOpenFace> {
public:
    QuickOpenState &quickOpenState() const override;
    void chooseQuickOpenRow() override;
    void dismissQuickOpen(bool focusEditor) override;
    void setQuickOpenPanel(std::function<void(bool show)> panel) override;
};

} // namespace tamb
