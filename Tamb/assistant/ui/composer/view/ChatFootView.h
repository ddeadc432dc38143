#pragma once

#include <QtWidgets/QWidget>

#include <memory>

namespace tamb {

class AssistantState;
class CardBandView;
class ComposerView;
class DefaultsStore;
class QueuedBubblesView;

// A chat tab's screen: the chat's content (its transcript) over the band
// of cards, the queued messages and, at its foot, the composer. The composer may grow to
// half the screen. Main thread.
class ChatFootView final : public QWidget {
public:
    // Takes `content` (may be null: an empty canvas then).
    ChatFootView(std::shared_ptr<AssistantState> state, QWidget *content, DefaultsStore *defaults, bool dark, QWidget *parent = nullptr);
    ~ChatFootView() override;

    QWidget *content() const { return m_content; }
    ComposerView *composer() const { return m_composer; }
    QueuedBubblesView *queue() const { return m_queue; }
    CardBandView *cardBand() const { return m_band; }
    void setDark(bool dark);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_content;
    CardBandView *m_band;
    QueuedBubblesView *m_queue;
    ComposerView *m_composer;
};

} // namespace tamb
