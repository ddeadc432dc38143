/*
 * Stacks a chat's content, card band, queued bubbles and composer in one column where only the
 * content stretches, and passes appearance and height changes on to the children that need them.
 */
#include "assistant/ui/composer/view/ChatFootView.h"

#include <QtWidgets/QVBoxLayout>

#include "assistant/chat/AssistantState.h"
#include "assistant/ui/view/cards/CardBandView.h"
#include "assistant/ui/composer/view/ComposerView.h"
#include "assistant/ui/composer/view/QueuedBubblesView.h"

namespace tamb {

ChatFootView::ChatFootView(std::shared_ptr<AssistantState> state, QWidget *content, DefaultsStore *defaults, bool dark, QWidget *parent)
    : QWidget(parent)
    , m_content(content ? content : new QWidget)
    , m_band(new CardBandView(state, defaults, dark, this))
    , m_queue(new QueuedBubblesView(state, this))
    , m_composer(new ComposerView(state, defaults, dark, this))
{
    setObjectName(QStringLiteral("chatFoot"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Adding it to the layout makes this view its parent, so content passed in is deleted with the
    // view.
    layout->addWidget(m_content, 1);
    layout->addWidget(m_band, 0);
    layout->addWidget(m_queue, 0);
    layout->addWidget(m_composer, 0);
    // The flag holds back focus for one mount: it is read, then cleared, so the next foot built on
    // this state takes focus unless it is set anew.
    const bool takesFocus = !state->suppressMountFocus;
    state->suppressMountFocus = false;
    if (takesFocus) state->focusComposer();
}

ChatFootView::~ChatFootView() = default;

void ChatFootView::setDark(bool dark)
{
    m_band->setDark(dark);
    m_composer->setDark(dark);
}

void ChatFootView::resizeEvent(QResizeEvent *event)
{
    // At a height of 700 the field may grow to 350, while the band is offered all 700.
    m_composer->setMaxFieldHeight(height() / 2.0);
    m_band->setAvailableHeight(height());
    QWidget::resizeEvent(event);
}

} // namespace tamb
