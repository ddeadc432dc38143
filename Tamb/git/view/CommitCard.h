#pragma once

#include "git/GitBlame.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace tamb {

// A card that describes one commit: its summary as a title, the author and
// date, the short hash, the first lines of the message and, when
// `onOpenDiff` is given, an "Open Diff" button. Always 380 wide; its height
// follows the content. Holds no state beyond what it shows.
class CommitCard final : public QWidget {
public:
    static constexpr int cardWidth = 380;
    static constexpr int bodyLineLimit = 5;

    CommitCard(BlameCommit commit, std::function<void()> onOpenDiff, QWidget *parent = nullptr);

    const BlameCommit &commit() const { return m_commit; }
    // The date as the card writes it: medium date and short time in the
    // user's locale and time zone.
    static QString dateText(const Date &date);
    // At most bodyLineLimit lines of the body.
    static QString shownBody(const std::string &body);

    QLabel *titleLabel() const { return m_title; }
    QLabel *bodyLabel() const { return m_body; }
    QPushButton *openDiffButton() const { return m_button; }

private:
    BlameCommit m_commit;
    std::function<void()> m_onOpenDiff;
    QLabel *m_title = nullptr;
    QLabel *m_body = nullptr;
    QPushButton *m_button = nullptr;
};

} // namespace tamb
