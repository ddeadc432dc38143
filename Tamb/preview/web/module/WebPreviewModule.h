#pragma once

#include <memory>
#include <set>
#include <string>

class QWidget;

namespace tamb {

class PreviewWorkspace;
class EditorPane;
class EditorTab;

// How a live page is shown: the appearance and the bands the pane's chrome
// covers above and below it.
struct WebPreviewSettings {
    bool dark = false;
    double topInset = 0;
    double bottomInset = 0;
    friend bool operator==(const WebPreviewSettings &, const WebPreviewSettings &) = default;
};

// What the application asks of the web preview. The preview and the web
// engine under it live in a module of their own (tamb_web_preview.so),
// loaded the first time a tab shows a live page, so that a launch does not
// load the engine's libraries or make the GL contexts it shares. Main
// thread.
class WebPreviewFactory {
public:
    virtual ~WebPreviewFactory() = default;
    // The live page of an HTML or SVG document tab.
    virtual QWidget *makeView(std::shared_ptr<PreviewWorkspace> model, std::shared_ptr<EditorPane> pane, std::shared_ptr<EditorTab> tab,
                              WebPreviewSettings settings, QWidget *parent) = 0;
    // Hands `view` new settings; false when it is not a live page.
    virtual bool refresh(QWidget *view, WebPreviewSettings settings) = 0;
    // Whether a tracked file of the tab's live page changed in one of the
    // directories (anywhere when null); false for a tab without one.
    virtual bool filesChanged(const EditorTab &tab, const std::set<std::string> *directories) = 0;
    // After a save of `path`: its stamp in the tab's live page is current
    // again; false when the page does not use it.
    virtual bool restamp(const EditorTab &tab, const std::string &path) = 0;
};

// The name of the function the module exports, which returns its factory
// (owned by the module, living as long as the process).
inline constexpr const char *webPreviewFactorySymbol = "tambWebPreviewFactory";
using WebPreviewFactoryEntry = WebPreviewFactory *(*)();

namespace web_preview_module {

// The module's file: beside this executable (the build's bin folder), else
// in ../libexec, where it is installed.
std::string moduleFileName();

// The factory, loading the module on the first call (the web engine's GL
// contexts are shared, as it needs, from here on). Null when the module
// cannot be loaded; `error()` then says why, and the failure is logged
// once.
WebPreviewFactory *factory();
// The factory when the module is loaded already, else null: no tab has a
// live page before it is.
WebPreviewFactory *loadedFactory();
const std::string &error();

} // namespace web_preview_module
} // namespace tamb
