/*
 * Wraps a shared session in an adapter that forwards the tab model's calls to it, and gets the
 * session back out of such an adapter by a checked cast.
 */
#include "terminal/TerminalTab.h"

#include "terminal/TerminalTabSession.h"
#include "terminal/TerminalFindEngine.h"
#include "terminal/TerminalModel.h"
#include "terminal/TerminalSession.h"

namespace tamb {

namespace {

class SessionOfTab final : public TerminalTabSession {
public:
    explicit SessionOfTab(std::shared_ptr<TerminalSession> session) : session(std::move(session)) {}

    Uuid id() const override { return session->id(); }
    std::optional<std::string> currentDirectory() const override { return session->currentDirectory(); }
    std::optional<std::string> startDirectory() const override { return session->startCWD(); }
    std::string title() const override { return session->title(); }
    // The pair is columns first, then rows: a screen of 80x24 gives 80 here and 24 from rows().
    int columns() const override { return session->screenSize().first; }
    int rows() const override { return session->screenSize().second; }
    void terminate() override { session->terminate(); }
    std::optional<std::string> foregroundProgram() const override { return session->foregroundProgram(); }
    bool isIdle() const override { return session->isIdle(); }
    bool hasEnded() const override { return session->ended(); }
    // Retried every 0.02 s, ten times: the view may not be in a window yet.
    void focus() override { session->focus(10); }
    // The counting delays keep a large scrollback responsive while typing.
    FindEngine *findEngine(const std::shared_ptr<FindState> &find) override
    {
        // The session owns the engine, and the two delays count only on the call that creates it.
        return &session->findEngine(find, 0.12, 0.25);
    }
    // The session has a single slot for this, so a later handler replaces the earlier one, even
    // through another view.
    void setOnEnded(std::function<void()> handler) override { session->onEnded = std::move(handler); }
    void setOnTitleChanged(std::function<void()> handler) override
    {
        // An empty handler is never connected, since calling it would throw; the test comes before
        // the move that empties it.
        m_titleWatch = handler ? session->titleChanged.connect([handler = std::move(handler)] { handler(); }) : Connection();
    }

    const std::shared_ptr<TerminalSession> session;

private:
    Connection m_titleWatch;
};

} // namespace

std::shared_ptr<TerminalTabSession> makeTerminalTabSession(std::shared_ptr<TerminalSession> session)
{
    // The adapter's methods dereference the session unchecked, so null must stop here.
    if (!session) return nullptr;
    return std::make_shared<SessionOfTab>(std::move(session));
}

std::shared_ptr<TerminalSession> terminalSessionOf(const TerminalTabSession *tabSession)
{
    // A null pointer and another implementation both make the cast yield null.
    const auto *ours = dynamic_cast<const SessionOfTab *>(tabSession);
    return ours ? ours->session : nullptr;
}

} // namespace tamb
