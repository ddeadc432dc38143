#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <functional>
#include <string>
#include <vector>

namespace tamb {

// What a preview's own scripts report, received over the page's web
// channel. The channel lives in the application's script world only: the
// page's scripts never see it. Every report is checked before it is
// passed on; one that is malformed or too large is dropped whole.
// Main thread.
class WebPreviewBridge final : public QObject {
    Q_OBJECT

public:
    struct Facts {
        std::string root, body, rootImage, bodyImage;
        bool dark = false;
        // The theme colour as the engine reads it: "#rrggbb" or "rgba(…)";
        // empty for none.
        std::string theme;
    };
    // The handlers the view sets.
    std::function<void()> onReady;
    std::function<void(const std::vector<std::string> &)> onAssets;
    std::function<void(const QString &)> onSelection;
    std::function<void(const Facts &)> onBackground;
    std::function<void(double x, double y)> onScroll;

    // Reports kept and dropped, for tests.
    int dropped = 0;

public Q_SLOTS:
    void ready(const QVariant &body);
    void assets(const QVariant &body);
    void selection(const QVariant &body);
    void background(const QVariant &body);
    void scroll(const QVariant &body);
};

} // namespace tamb
