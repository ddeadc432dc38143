#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace tamb {

// The repository panel's content: the editor background behind
// everything, the title band in the top `titlebarInset` points, the hosted
// browser below it, and a one-point rule along the top of that content
// area, inset a point at each side in the dark appearance. The rule never
// takes the mouse. Main thread only.
class RepositoryBackdropView final : public QWidget {
public:
    explicit RepositoryBackdropView(QWidget *parent = nullptr);

    double titlebarInset() const { return m_titlebarInset; }
    void setTitlebarInset(double inset);
    // The widget laid over the title band's height; the hosted view below.
    void setBand(QWidget *band);
    void setHosted(QWidget *hosted);
    QWidget *bandRule() const { return m_rule; }
    QWidget *hosted() const { return m_hosted; }
    // The rule's frame and the hosted view's for a size, y down.
    struct Frames {
        QRectF rule;
        QRectF hosted;
    };
    static Frames frames(double width, double height, double titlebarInset, bool dark);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void layoutContent();

    double m_titlebarInset = 0;
    QWidget *m_rule;
    QPointer<QWidget> m_band;
    QPointer<QWidget> m_hosted;
};

} // namespace tamb
