#pragma once

#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFont>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QPainter;
class QPixmap;

namespace tamb {

class AppModel;
class AssistantTabChat;
class EditorPane;
class EditorTab;
class FadingTitle;

// One tab drawn as a capsule: the icon slot (the close cross while
// hovered), the title, and a badge for diff and preview tabs, on a glass
// capsule tinted when the tab is its pane's active tab. Plain painting over
// a few inputs; the bar lays the capsules out and owns their hover.
struct TabCapsule {
    enum class Badge { None, Diff, Preview };

    // What one capsule shows, read from the model at each paint.
    struct Look {
        QString title;
        std::string icon = "doc.text";
        // A tab showing a file draws the file's own icon in place of `icon`.
        std::optional<std::string> filePath;
        std::optional<std::string> fileLanguage;
        Badge badge = Badge::None;
        bool isActive = false;   // its pane's active tab
        bool emphasized = false; // ... and the pane is the window's active pane
        bool assistant = false;
        bool untitled = false;
        // A chat tab's chat, whose state its icon shows.
        std::shared_ptr<AssistantTabChat> chat;
        std::string tabID;
        bool operator==(const Look &) const = default;
    };
    struct Flags {
        bool hovering = false;
        bool closeHovering = false;
        bool floating = false;
        bool placeholder = false;
        bool opaque = false;
        // A picture of the tab (its drag image): live ink stands still.
        bool snapshot = false;
        // The part of the bar a paint redraws (a moving glyph's frame):
        // the icon, title and badge outside it are not drawn again.
        std::optional<QRectF> exposed;
    };
    struct Scheme {
        bool dark = false;
        bool keyWindow = true;
        QColor label;      // the primary label colour
        QColor background; // the window background, under an opaque capsule
    };

    static constexpr double height = 28;

    // Paints a file's icon centred on a point, in its own tint or, for a
    // window that is not key, in grey. The application installs the file
    // glyphs once; until then a file tab draws its plain symbol.
    using FileIconPainter = std::function<void(QPainter &painter, const std::string &path,
                                               const std::optional<std::string> &language, QPointF centre, bool dark,
                                               bool greyscale)>;
    static void installFileIconPainter(FileIconPainter painter);
    // Paints a chat tab's icon, the sparkles, in its chat's live style
    // (the attention gradient while the chat waits for the user, the
    // moving live ink while it works) into `icon`, and says whether it drew
    // it (otherwise the plain symbol shows) and whether it moves. The
    // application installs it once.
    struct AssistantIcon {
        bool painted = false;
        bool moving = false;
        // While its style fades in or out the plain symbol shows too, at this opacity.
        double plainOpacity = 1;
    };
    using AssistantIconPainter = std::function<AssistantIcon(QPainter &painter, const AssistantTabChat &chat, const std::string &tabID,
                                                             const QRectF &icon, bool dark, bool emphasized, bool still)>;
    static void installAssistantIconPainter(AssistantIconPainter painter);
    // The installed painter's drawing, or nothing drawn without one.
    static AssistantIcon paintAssistantIcon(QPainter &painter, const AssistantTabChat &chat, const std::string &tabID, const QRectF &icon, bool dark,
                                            bool emphasized, bool still);

    // The title font (the system font at 12 points), made once.
    static const QFont &titleFont();
    // The title's width in that font, cached per text.
    static double titleWidth(const QString &title);
    static double naturalWidth(const Look &look);

    static Look lookOf(const AppModel &model, const EditorPane &pane, const EditorTab &tab);
    // Its pane's tint of an active tab.
    static QColor activeFill(bool paneIsActive, bool dark, bool keyWindow);
    static QColor titleInk(const Look &look, const Scheme &scheme);

    // Paints into `rect` (height 28); `fade` plays an untitled tab's title
    // changes when given. True while what it drew moves (a working chat's
    // icon), so the bar keeps painting.
    static bool paint(QPainter &painter, const QRectF &rect, const Look &look, const Flags &flags, const Scheme &scheme,
                      const QColor &fill, FadingTitle *fade = nullptr);
    // The picture of a torn-out tab: the capsule lifted and opaque, with
    // room around it for its shadow.
    static QPixmap dragImage(const Look &look, const Scheme &scheme, double width, double devicePixelRatio);
};

} // namespace tamb
