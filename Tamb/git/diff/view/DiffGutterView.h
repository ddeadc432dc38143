#pragma once

#include <QtWidgets/QWidget>

namespace tamb {

class DiffBodyView;

// The column beside a diff's text: each row's old and new line numbers,
// tinted for added and removed rows over the row's wash. It widens when
// the largest line number gains a digit.
class DiffGutterView final : public QWidget {
public:
    explicit DiffGutterView(DiffBodyView *body);

    // The width the numbers of the body's rows need.
    int neededWidth() const;
    int digits() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    DiffBodyView *m_body;
};

} // namespace tamb
