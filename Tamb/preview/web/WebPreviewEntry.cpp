// The module's entry: the factory the application looks up by name once it
// has loaded tamb_web_preview.so.

#include "preview/web/WebPreviewView.h"
#include "preview/web/module/WebPreviewModule.h"

#include <QtQuick/QQuickWindow>

namespace tamb {
namespace {

class Factory final : public WebPreviewFactory {
public:
    QWidget *makeView(std::shared_ptr<PreviewWorkspace> model, std::shared_ptr<EditorPane> pane, std::shared_ptr<EditorTab> tab, WebPreviewSettings settings,
                      QWidget *parent) override
    {
        return new WebPreviewView(std::move(model), std::move(pane), std::move(tab), settings, parent);
    }
    bool refresh(QWidget *view, WebPreviewSettings settings) override
    {
        auto *web = dynamic_cast<WebPreviewView *>(view);
        if (!web) return false;
        web->refresh(settings);
        return true;
    }
    bool filesChanged(const EditorTab &tab, const std::set<std::string> *directories) override
    {
        return WebPreviewView::filesChanged(tab, directories);
    }
    bool restamp(const EditorTab &tab, const std::string &path) override { return WebPreviewView::restamp(tab, path); }
};

} // namespace
} // namespace tamb

extern "C" __attribute__((visibility("default"))) tamb::WebPreviewFactory *tambWebPreviewFactory()
{
    static tamb::Factory *factory = [] {
        // Loaded with the application running, the engine's libraries did
        // not pick its scene graph's API themselves: GL, as when they load
        // with the program.
        const QSGRendererInterface::GraphicsApi api = QQuickWindow::graphicsApi();
        if (api != QSGRendererInterface::OpenGL && api != QSGRendererInterface::Vulkan)
            QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        return new tamb::Factory;
    }();
    return factory;
}
