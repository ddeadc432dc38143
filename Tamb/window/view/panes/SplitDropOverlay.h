#pragma once

#include <functional>
#include <memory>

#include <QPointer>
#include <QWidget>

namespace tamb {

class AppModel;
class EditorPane;
class SplitZoneDrop;

// What the host of one pane offers the drop overlay placed inside the
// pane's content: its split-zone controller and its pane-drop switch.
class PaneDropHost {
public:
    virtual ~PaneDropHost() = default;
    virtual SplitZoneDrop &paneSplitDrop() = 0;
    // Files dropped on the content go to the content, not the pane.
    virtual void setFilesFallThrough(bool fallThrough) = 0;
    // Drops reach the pane only between these; enabling twice changes nothing.
    virtual void enablePaneDrops() = 0;
    virtual void disablePaneDrops() = 0;
};

// The invisible piece of a pane's content that connects the host around
// it to the window model: it binds the host's controller to the model and
// the pane, turns its split zones on, and switches pane drops on while the
// content is on screen and off when it leaves. Draws nothing, takes no
// mouse. Main thread only.
class SplitDropOverlay final : public QWidget {
public:
    struct Settings {
        std::weak_ptr<AppModel> model;
        std::weak_ptr<EditorPane> pane;
        bool canSplitHorizontally = false;
        bool canSplitVertically = false;
        bool filesFallThrough = false;
    };

    explicit SplitDropOverlay(QWidget *parent = nullptr);

    // Keeps the settings for the host and applies them at once when the
    // overlay already lies inside one.
    void update(Settings settings);
    // The overlay goes away: the host's pane drops are switched off.
    void dismantle();
    bool hasPending() const { return bool(m_pending); }

    // What an overlay does to its host.
    static void applyToHost(const Settings &settings, PaneDropHost &host);

protected:
    bool event(QEvent *event) override;

private:
    PaneDropHost *enclosingHost() const;

    std::function<void(PaneDropHost &)> m_pending;
    QPointer<QWidget> m_host; // the host last served, for switching drops off
};

} // namespace tamb
