#pragma once

#include "foundation/FrameMeter.h"
#include "foundation/Observable.h"

#include <QtCore/QPointer>
#include <QtWidgets/QLabel>

#include <memory>

namespace tamb {
class DefaultsStore;
}

namespace tamb::shell {

// The frame meter's readout: right-aligned in the monospaced face, the
// secondary colour, orange when strained, red when failing. It takes no
// mouse events. Its meter runs while the window shows and pauses (showing
// "—") while the window is minimised or hidden. Main thread.
class FrameMeterView final : public QLabel {
public:
    explicit FrameMeterView(QWidget *parent = nullptr);
    ~FrameMeterView() override;

    // The width of the widest text, rounded up.
    static int preferredWidth();
    static QColor levelColor(int level, const QPalette &palette);
    void render(const FrameMeterReading &reading);
    FrameMeter &meter() { return m_meter; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void followWindow();

    FrameMeter m_meter;
    QPointer<QWidget> m_window;
};

// Keeps one readout at the right end of a window's title band while the
// "showFrameMeter" setting is on, and none while it is off.
class FrameMeterInstaller {
public:
    FrameMeterInstaller(QWidget *titleBand, DefaultsStore &defaults);
    ~FrameMeterInstaller();
    void apply();
    FrameMeterView *view() const;

private:
    QPointer<QWidget> m_band;
    DefaultsStore &m_defaults;
    Connection m_changes;
    std::shared_ptr<FrameMeterInstaller *> m_self;
};

} // namespace tamb::shell
