#pragma once

#include <QObject>

class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QWidget;

namespace tamb {

// The fade of a floating pill: shown at once and faded in, or faded out and
// then hidden; a reversal midway turns the fade around from where it is.
// The pill starts hidden. Main thread only; owned by the pill.
class PillFade final : public QObject {
public:
    PillFade(QWidget *pill, int milliseconds);
    // Fading in and out at their own paces, easing in and out.
    PillFade(QWidget *pill, int inMilliseconds, int outMilliseconds);

    void fadeTo(bool shown);
    // Where the fade is heading, not what is on screen yet.
    bool shown() const { return m_shown; }
    double opacity() const;

private:
    QWidget *m_pill;
    QGraphicsOpacityEffect *m_opacity;
    QPropertyAnimation *m_animation;
    bool m_shown = false;
    int m_inMilliseconds = 0;
    int m_outMilliseconds = 0;
};

} // namespace tamb
