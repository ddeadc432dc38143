#pragma once

// The window as quick open's panel sees it: the panel's state (the face
// keeps it), its choice and its close, and the hook the window shows and hides it by. The model
// owns it and hands it to the panel; its bodies are in
// AppModelQuickOpenWorkspace.cpp.

#include <functional>
#include <memory>

#include "workspace-tools/quick-open/view/QuickOpenWorkspace.h"

namespace tamb {

struct AppModelHooks;

class AppModelQuickOpenFace final : public QuickOpenWorkspace {
public:
    // What the panel asks of the window beyond its hooks and its state: the
    // choice and close that its commands run too. The model answers.
    class Window {
    public:
        virtual ~Window() = default;
        virtual void chooseQuickOpenResult() = 0;
        virtual void closeQuickOpen(bool focusEditor) = 0;
    };

    // `hooks` are the window's own, shared with its other pieces.
    AppModelQuickOpenFace(AppModelHooks &hooks, std::unique_ptr<Window> window);
    ~AppModelQuickOpenFace() override;
    AppModelQuickOpenFace(const AppModelQuickOpenFace &) = delete;
    AppModelQuickOpenFace &operator=(const AppModelQuickOpenFace &) = delete;

    // The panel's state, made once the window's file index is (the face
    // keeps it from then on).
    void keepState(std::unique_ptr<QuickOpenState> state);
    QuickOpenState &quickOpenState() const override;
    void chooseQuickOpenRow() override;
    void dismissQuickOpen(bool focusEditor) override;
    void setQuickOpenPanel(std::function<void(bool show)> panel) override;

private:
    AppModelHooks &m_hooks;
    std::unique_ptr<Window> m_window;
    std::unique_ptr<QuickOpenState> m_state;
};

} // namespace tamb
