#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace tamb {

class AssistantState;
class ChatMessage;
class CommandGlyphView;
class TurnStatusContent;

// The turn status strip lifted out of the transcript into the chat's
// status layer: the glyph and stats at the place they take over the
// status row (20 in, `topPadding` down), as wide as they naturally are.
// With `fadeAt` the strip fades out over the 14 points before it and
// shows nothing beyond, so it never runs under the chat's pills.
class LiftedStatusStripView : public QWidget {
public:
    static constexpr double fadeRamp = 14;
    // `bodySize`: the chat's text size, which the transcript gives.
    LiftedStatusStripView(std::shared_ptr<ChatMessage> message, std::shared_ptr<AssistantState> state, double height, double topPadding,
                          std::optional<double> fadeAt, double bodySize, std::function<void()> onTap, std::function<void(double)> onWidth,
                          QWidget *parent = nullptr);
    TurnStatusContent *content() const { return m_content; }
    std::optional<double> fadeAt() const { return m_fadeAt; }
    double naturalWidth() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutContent();
    void reportWidth();
    TurnStatusContent *m_content = nullptr;
    double m_height = 0;
    double m_topPadding = 0;
    std::optional<double> m_fadeAt;
    std::function<void(double)> m_onWidth;
    double m_reported = -1;
};

// The soft round wash under the sticky status glyph, in the editor's
// background colour, so the glyph reads over the text it floats above.
// Drawn once per colour, size and pixel ratio; takes no clicks. Its
// opacity is the status layer's, which dims it where nothing is drawn.
class StatusWashView : public QWidget {
public:
    explicit StatusWashView(QColor canvas, QWidget *parent = nullptr);
    void setCanvasColour(QColor canvas);
    QColor canvasColour() const { return m_canvas; }
    // How many times the wash image was drawn (it is kept between paints).
    int drawCount() const { return m_drawCount; }
    const QImage &washImage() const { return m_image; }
    void redrawWash();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QColor m_canvas;
    struct Drawn {
        QColor colour;
        QSize size;
        double scale = 0;
    };
    std::optional<Drawn> m_drawn;
    QImage m_image;
    int m_drawCount = 0;
};

// Only the status glyph, kept at the foot of the visible area while a
// live turn's status row is scrolled away; a tap takes the reader back to
// the end. The glyph sits where it sits over the status row.
class StickyStatusView : public QWidget {
public:
    static constexpr double washScale = 1.4;
    StickyStatusView(double height, double topPadding, bool dark, double bodySize, std::function<void()> onTap,
                     std::function<void(double)> onWidth, QWidget *parent = nullptr);
    double naturalWidth() const;
    CommandGlyphView *glyph() const { return m_glyph; }
    StatusWashView *wash() const { return m_wash; }
    // The glyph's side: the body size and 8.
    double glyphSide() const { return m_side; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    double m_side = 20;
    double m_topPadding = 0;
    std::function<void()> m_onTap;
    std::function<void(double)> m_onWidth;
    CommandGlyphView *m_glyph = nullptr;
    StatusWashView *m_wash = nullptr;
    bool m_reported = false;
};

} // namespace tamb
