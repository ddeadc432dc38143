#pragma once

#include <QtGui/QFontMetricsF>
#include <QtWidgets/QPushButton>

namespace tamb {

// What of a one-line label fits `width`: the whole text when it fits,
// else its leading words that fit with an ellipsis after them ("Open
// Assistant…"), else the ellipsis alone, else nothing. A word never shows
// in part, so a narrow control never reads as a cut-off word.
QString wholeWordsFitting(const QString &text, const QFontMetricsF &metrics, double width);

// A push button whose title gives way by whole words to the width it
// gets: it asks for its whole title's width and takes as little as the
// ellipsis alone. Its tool tip then tells the whole title.
class WholeWordsButton final : public QPushButton {
public:
    explicit WholeWordsButton(const QString &text, QWidget *parent = nullptr);
    const QString &wholeText() const { return m_whole; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QSize sizeFor(const QString &text) const;
    void fit();
    QString m_whole;
};

} // namespace tamb
