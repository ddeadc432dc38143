#pragma once

#include "foundation/Observable.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <string>

class QAbstractButton;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tamb {

class FindState;
class AppearanceMask;
class TambGlass;

// The floating find panel of one pane, thin over the pane's FindState:
// the fields and toggles write the state, Return and the arrows step,
// Escape and the close button close, and the replace buttons call the
// state's engine. It folds its controls away in four levels to fit the
// width its host offers (setAvailableWidth), and gives its query field the
// keyboard when it is shown and whenever the state asks, one turn of the
// main queue later. The pointer is the arrow over the bar and the I-beam
// over the two fields. Main thread only; the state outlives the bar.
class FindBar final : public QWidget {
public:
    enum class Field { Query, Replacement };

    explicit FindBar(std::shared_ptr<FindState> find, QWidget *parent = nullptr);
    ~FindBar() override;

    const std::shared_ptr<FindState> &find() const { return m_find; }
    // The width the host offers; the bar is at most 380 wide.
    void setAvailableWidth(double available);
    double availableWidth() const { return m_available; }
    int compaction() const { return m_compaction; }
    QString countText() const;

    QPlainTextEdit *queryField() const;
    QPlainTextEdit *replacementField() const;
    QAbstractButton *replaceToggle() const { return m_replaceToggle; }
    QAbstractButton *caseButton() const { return m_caseButton; }
    QAbstractButton *regexButton() const { return m_regexButton; }
    QAbstractButton *optionsButton() const { return m_optionsButton; }
    QAbstractButton *previousButton() const { return m_previous; }
    QAbstractButton *nextButton() const { return m_next; }
    QAbstractButton *closeButton() const { return m_close; }
    QAbstractButton *replaceButton() const;
    QAbstractButton *replaceAllButton() const;
    QLabel *countLabel() const { return m_count; }
    QWidget *magnifier() const { return m_magnifier; }
    QWidget *replaceIcon() const { return m_replaceIcon; }
    QWidget *replaceRow() const { return m_replaceRow; }
    // The entries of the options menu as it would open now: the count line
    // (folded levels only), "Match Case" and "Regular Expression".
    std::vector<std::string> optionsMenuTitles() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Private;
    void render();
    void requestQueryFocus();
    void tintCount();
    void showOptionsMenu();

    std::shared_ptr<FindState> m_find;
    std::unique_ptr<Private> d;
    AppearanceMask *m_mask = nullptr;
    TambGlass *m_glass = nullptr;
    double m_available = 380;
    int m_compaction = 0;
    int m_seenFocusRequest = 0;
    QAbstractButton *m_replaceToggle = nullptr;
    QWidget *m_magnifier = nullptr;
    QAbstractButton *m_caseButton = nullptr;
    QAbstractButton *m_regexButton = nullptr;
    QAbstractButton *m_optionsButton = nullptr;
    QLabel *m_count = nullptr;
    QAbstractButton *m_previous = nullptr;
    QAbstractButton *m_next = nullptr;
    QAbstractButton *m_close = nullptr;
    QWidget *m_replaceRow = nullptr;
    QWidget *m_replaceIcon = nullptr;
    QPushButton *m_replaceText = nullptr;
    QPushButton *m_replaceAllText = nullptr;
    QAbstractButton *m_replaceIconButton = nullptr;
    QAbstractButton *m_replaceAllIconButton = nullptr;
    Connection m_changed;
    // Cleared when the bar goes, so a deferred focus finds nothing to do.
    std::shared_ptr<FindBar *> m_self;
};

} // namespace tamb
