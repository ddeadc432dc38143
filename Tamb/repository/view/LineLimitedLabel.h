#pragma once

#include <QtWidgets/QLabel>

namespace tamb {

// A wrapped plain-text label of at most `lines` lines: a text that needs
// more shows its first lines and ends the last one with an ellipsis, cut
// again whenever the label's width or font changes. Main thread.
class LineLimitedLabel final : public QLabel {
public:
    LineLimitedLabel(int lines, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    const QString &fullText() const { return m_full; }
    int lineLimit() const { return m_lines; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void fit();

    int m_lines;
    QString m_full;
};

// `text` (lines broken at its line feeds and wrapped at word boundaries to
// `width`) cut to at most `lines` lines, the last kept one ending in an
// ellipsis when any was left out.
QString lineLimitedText(const QString &text, const QFont &font, double width, int lines);

} // namespace tamb
