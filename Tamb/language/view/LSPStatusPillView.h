#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QPointer>

#include "language/LSPStatusPill.h"

class QPainterPath;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace tamb {

class PillFade;

class LSPStatusDetailView;
class TambGlass;

// The pane's corner pill: a glass capsule with a spinning ring or a warning
// sign and the server's name. It fades in when the model shows it and out
// when the model hides it; a click opens the detail above it. The pointer
// over it is the arrow, and its clicks never reach the editor beneath.
class LSPStatusPillView : public QAbstractButton {
public:
    // `clock` (system clock by default) times the lead-in.
    explicit LSPStatusPillView(std::shared_ptr<LSPState> state, QWidget *parent = nullptr, Clock *clock = nullptr);
    ~LSPStatusPillView() override;

    LSPStatusPillModel &model() { return m_model; }
    // The detail while it is open.
    LSPStatusDetailView *detailView() const { return m_detail; }

    QSize sizeHint() const override;
    // Whether the pill is shown or fading in (false while it fades out).
    bool shown() const;
    // How far the ring has turned, in degrees; it turns only while the
    // pill shows a starting server.
    int ringAngle() const { return m_ringAngle; }
    bool ringTurning() const;
    // The glass the pill lies on ("lspPill").
    const TambGlass &glass() const { return *m_glass; }
    static constexpr int fadeMilliseconds = 180;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void sync();
    void fadeTo(bool shown);
    void openDetail();
    // Above the pill, centred on it and kept on its screen, with the arrow
    // on the pill; again whenever the detail's size changes.
    void placeDetail();
    bool eventFilter(QObject *watched, QEvent *event) override;

    LSPStatusPillModel m_model;
    TambGlass *m_glass = nullptr;
    PillFade *m_fade = nullptr;
    QTimer *m_ring = nullptr;
    int m_ringAngle = 0;
    std::optional<LSPStatusStore::Entry> m_entry; // what the pill shows
    QPointer<LSPStatusDetailView> m_detail;
};

// The popup under the pill: the entry's status, reason, install command,
// project, launch timings, server output and Retry/Restart. Every part is
// read live from the store by the entry's id.
class LSPStatusDetailView : public QFrame {
public:
    LSPStatusDetailView(LSPStatusPillModel &model, LSPStatusStore::Entry snapshot, QWidget *parent = nullptr);

    void rebuild();
    QPushButton *button() const { return m_button; }
    QString text() const; // every label's text, in order

    // The popover's arrow, under its body, points down at the pill's top
    // edge; `x` is the tip, in the detail's coordinates, kept clear of the
    // rounded corners.
    static constexpr int arrowHeight = 8;
    static constexpr int arrowHalfWidth = 9;
    static constexpr int cornerRadius = 10;
    void setArrowX(int x);
    int arrowX() const { return m_arrowX; }
    // The body and the arrow as one outline.
    QPainterPath outline() const;
    // Fits the window to the outline: see-through beyond it, or clipped to
    // it where nothing can show through.
    void reshape();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    LSPStatusPillModel &m_model;
    LSPStatusStore::Entry m_snapshot;
    QVBoxLayout *m_column = nullptr;
    QPushButton *m_button = nullptr;
    int m_arrowX = 0;
};

} // namespace tamb
