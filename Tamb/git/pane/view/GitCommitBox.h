#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

#include "foundation/Observable.h"
#include "git/pane/view/CommitTextField.h"

class QLabel;
class QMenu;
class QToolButton;

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace tamb {

class GitChip;

class GitCommitWorkspace;
class GitPaneState;

// The commit composer at the foot of the source-control pane: the summary,
// the options menu and the commit button; the amend chip; the description
// with the staged count. It keeps nothing of its own: everything follows
// the pane state, and its actions go to the window model.
class GitCommitBox final : public QWidget {
public:
    GitCommitBox(std::shared_ptr<GitCommitWorkspace> model, QWidget *parent = nullptr);
    ~GitCommitBox() override;

    // The free height the pane leaves above the box.
    void setSpaceAbove(double space);
    // Commits when the composer allows it; `push` follows with a push.
    void commit(bool push);
    void refresh();

    CommitTextField *summary() const { return m_summary; }
    CommitTextField *description() const { return m_description; }
    QToolButton *commitButton() const { return m_commit; }
    QToolButton *optionsButton() const { return m_options; }
    QMenu *optionsMenu() const { return m_menu; }
    GitChip *amendChip() const { return m_chip; }
    QWidget *amendChipRow() const { return m_chipRow; }
    QWidget *descriptionGroup() const { return m_group; }
    QLabel *stagedLabel() const { return m_staged; }
    // What the last commit said (why it failed, what it left out); hidden
    // while there is nothing to say.
    QLabel *noticeLabel() const { return m_notice; }

    // Told when a commit begins, once the composer let go of the keyboard:
    // the pane gives it to what the user goes on with.
    std::function<void()> onCommitStarted;

    // The box's frame inside its outer room: presses in it keep the
    // composer's focus.
    QWidget *boundsMarker() const { return m_marker; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    GitPaneState &git() const;
    bool canCommit() const;
    void rebuildMenu();

    std::shared_ptr<GitCommitWorkspace> m_model;
    double m_spaceAbove = 0;
    CommitTextField *m_summary;
    CommitTextField *m_description;
    QToolButton *m_options;
    QMenu *m_menu;
    QToolButton *m_commit;
    QWidget *m_chipRow;
    GitChip *m_chip;
    QWidget *m_group;
    QLabel *m_staged;
    QLabel *m_notice;
    QWidget *m_marker;
    QColor m_commitInk;
    bool m_syncing = false;
    // The description group comes and goes with a fade and a rise from
    // the bottom edge; the effect is off while the group rests.
    void showDescription(bool shown);
    bool m_descriptionShown = false;
    QGraphicsOpacityEffect *m_groupFade = nullptr;
    QVariantAnimation *m_groupMotion = nullptr;
    Connection m_changed;
};

} // namespace tamb
