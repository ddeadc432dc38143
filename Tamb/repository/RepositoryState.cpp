#include "repository/RepositoryState.h"

namespace tamb {

void RepositoryState::setRoot(const std::optional<std::string> &root)
{
    if (root == m_root) return;
    m_root = root;
    m_scope = Scope::workingCopy();
    m_pendingDelete.reset();
    ++m_dataGeneration;
    changed.emit(Property::Root);
    changed.emit(Property::Data);
}

void RepositoryState::setPendingDelete(std::optional<RefDelete> pending)
{
    if (pending == m_pendingDelete) return;
    m_pendingDelete = std::move(pending);
    changed.emit(Property::PendingDelete);
}

void RepositoryState::setHost(Host host)
{
    if (host == m_host) return;
    m_host = host;
    changed.emit(Property::Host);
    if (hostChanged) hostChanged(host);
}

bool RepositoryState::presentInWindow(const Scope &scope, bool focusList, std::function<void()> restoreFocus)
{
    if (!m_root) return false;
    m_restoreFocus = std::move(restoreFocus);
    if (scope != m_scope) {
        m_scope = scope;
        ++m_dataGeneration;
        changed.emit(Property::Scope);
        changed.emit(Property::Data);
    }
    // Docked, the browser is only focused.
    if (m_host != Host::Docked) setHost(Host::Window);
    if (focusList) {
        ++m_focusRequest;
        changed.emit(Property::FocusRequest);
    }
    return true;
}

void RepositoryState::closeWindow(bool restoreFocus)
{
    std::function<void()> restore = std::exchange(m_restoreFocus, {});
    if (m_host != Host::Window) return;
    setHost(Host::Absent);
    if (restoreFocus && restore) restore();
}

void RepositoryState::showScope(const Scope &scope)
{
    wantsHeadLanding = false;
    if (scope == m_scope) return;
    m_scope = scope;
    ++m_dataGeneration;
    changed.emit(Property::Scope);
    changed.emit(Property::Data);
}

void RepositoryState::reload()
{
    ++m_dataGeneration;
    changed.emit(Property::Data);
}

} // namespace tamb
