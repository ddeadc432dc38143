#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "assistant/ui/cards/CardBand.h"
#include "foundation/Observable.h"

class QVBoxLayout;

namespace tamb {

class AssistantErrorCard;
class AssistantOutdatedCLICard;
class AssistantSignInCard;
class AssistantStaleCLICard;
class AssistantState;
class DefaultsStore;
class PermissionCard;
class QuestionCard;
class TaskSuggestionCard;

// The band of cards above a chat's composer: the first pending approval,
// the pending question, the sign-in, outdated-agent and stale-agent
// notices and the error line, stacked in that order (a plan approval
// last, where the composer sits). It decides which cards show from the
// chat state, builds each from plain values and closures that hold the
// chat weakly, records each card's height and hands the prompt cards and
// the error card their share of the band's height. Main thread.
class CardBandView final : public QWidget {
public:
    CardBandView(std::shared_ptr<AssistantState> state, DefaultsStore *defaults, bool dark, QWidget *parent = nullptr);
    ~CardBandView() override;

    void setDark(bool dark);
    // The chat screen's height, from which the band's budget is worked out;
    // 0 before it is measured.
    void setAvailableHeight(double height);
    // The height of the window chrome over the screen's top, which the
    // band leaves out of its budget.
    void setTopInset(double inset);
    double topInset() const { return m_topInset; }
    double bandMaximum() const;
    const BandCardHeights &cardHeights() const { return m_heights; }

    // Given by the window: the settings window on its assistant section;
    // a plan file opened in a pane beside the chat; whether this chat is
    // the window's foremost one (the stale-agent card shows only there).
    std::function<void()> openSettings;
    std::function<void(const std::string &path)> openPlanFile;
    std::function<bool()> isForemostChat;
    // Links in the cards' messages: which written paths name files of the
    // workspace, and where a clicked link goes.
    std::function<bool(const std::string &path)> resolvePath;
    std::function<void(const std::string &link)> openLink;
    // Marks the links of the messages shown (done for every card placed).
    void markLinks();
    // Called whenever the cards shown change (the screen hides its composer
    // while a plan approval is first).
    std::function<void()> onCardsPlaced;
    // Opens a new chat tab beside this chat and sends the text there.
    std::function<void(const std::string &text)> runInNewChat;

    PermissionCard *permissionCard() const { return m_permission; }
    QuestionCard *questionCard() const { return m_question; }
    AssistantErrorCard *errorCard() const { return m_error; }
    AssistantSignInCard *signInCard() const { return m_signIn; }
    AssistantOutdatedCLICard *outdatedCard() const { return m_outdated; }
    AssistantStaleCLICard *staleCard() const { return m_stale; }
    TaskSuggestionCard *suggestionCard() const { return m_suggestion; }
    // Whether a plan approval is first in line (it then takes the
    // composer's place).
    bool planApprovalFirst() const;

    // Builds, drops or refreshes the cards to match the chat now.
    void refresh();

    // As tall as the cards are at the width the band is drawn at.
    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    void share();
    void followProgress();
    void track(QWidget *card, const BandCard &key);
    template<class Card> void drop(Card *&card, const BandCard &key);
    // A card that goes with the keyboard in it (answered, dismissed) hands
    // it back to the composer, never to the card that asks next: keys meant
    // for the composer (a Return typed or still held) must not answer what
    // the user has not read. A plan approval that stands in the composer's
    // place holds it on the card itself, whence Tab reaches its controls.
    void handKeyboardOn();
    double bodySize() const;
    void rebuildAll();

    std::shared_ptr<AssistantState> m_state;
    DefaultsStore *m_defaults;
    bool m_dark;
    double m_availableHeight = 0;
    QVBoxLayout *m_layout;
    Connection m_changes;
    Connection m_accounts;
    Connection m_lineups;
    Connection m_hubChanges;
    Connection m_updates;
    Connection m_fontSize;
    double m_topInset = 0;
    BandCardHeights m_heights;
    std::map<QObject *, BandCard> m_keys;
    bool m_keyboardLeft = false;

    PermissionCard *m_permission = nullptr;
    QuestionCard *m_question = nullptr;
    AssistantErrorCard *m_error = nullptr;
    AssistantSignInCard *m_signIn = nullptr;
    AssistantOutdatedCLICard *m_outdated = nullptr;
    AssistantStaleCLICard *m_stale = nullptr;
    TaskSuggestionCard *m_suggestion = nullptr;
    // What each card was built from, to rebuild only on a real change.
    std::string m_permissionSignature;
    std::string m_questionSignature;
    std::string m_errorSignature;
    std::string m_signInSignature;
    std::string m_outdatedSignature;
    std::string m_staleSignature;
};

} // namespace tamb
