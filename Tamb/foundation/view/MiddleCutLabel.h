#pragma once

#include <QtWidgets/QLabel>

namespace tamb {

// A one-line label of plain text that cuts its text in the middle to the
// width it gets ("Jane Exa…ample.com>"); given room again it shows the
// whole text. It asks for the whole text's width and takes any less.
class MiddleCutLabel final : public QLabel {
public:
    explicit MiddleCutLabel(QWidget *parent = nullptr);
    void setWholeText(const QString &text);
    const QString &wholeText() const { return m_whole; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void cut();
    QString m_whole;
};

} // namespace tamb
