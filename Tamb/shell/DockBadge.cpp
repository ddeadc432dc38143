/*
 * Counts the chats that wait for the user and hands the count, as a label, to a replaceable
 * writer. An update walks windows, panes and tabs, makes a label from the count, and compares it
 * with the last one before writing. The default writer broadcasts a D-Bus signal on the session
 * bus.
 */
#include "shell/DockBadge.h"

#include "assistant/chat/AssistantState.h"
#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "foundation/ChangedField.h"
#include "foundation/Log.h"
#include "shell/WindowChats.h"
#include "workspace/AppModel.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

namespace tamb::shell {

bool chatNeedsUser(const AssistantState &chat)
{
    if (!chat.pendingPermissions().empty()) return true;
    if (chat.pendingQuestion()) return true;
    // Unread output doesn't count while the chat is still responding or a background task remains.
    return chat.unreadAnchorID() && !chat.isResponding() && chat.backgroundWork().tasks.empty();
}

size_t chatsNeedingUser(const std::vector<std::shared_ptr<AppModel>> &models)
{
    size_t count = 0;
    for (const auto &model : models)
        for (const auto &pane : model->panes())
            for (const auto &tab : pane->tabs()) {
                // Each assistant tab adds at most one, even when its chat has both a permission
                // and a question pending.
                if (tab->kind != TabKind::Assistant || !tab->assistantState) continue;
                if (auto state = WindowChat::stateOf(tab->assistantState.get()); state && chatNeedsUser(*state)) ++count;
            }
    return count;
}

DockBadge &DockBadge::shared()
{
    static DockBadge badge;
    return badge;
}

DockBadge::DockBadge(Writer writer) : m_writer(std::move(writer))
{
    // An empty writer is replaced here, so update can call m_writer without testing it.
    if (!m_writer)
        m_writer = [](const std::optional<std::string> &label) {
            if (!sendLauncherEntryUpdate("org.tamb.Tamb.desktop", label))
                Log::app().info("no session bus: the launcher badge stays as it is");
        };
}

void DockBadge::update()
{
    const size_t count = models ? chatsNeedingUser(models()) : 0;
    // Zero becomes no label instead of "0". As the last label also starts as none, a first update
    // with nothing waiting writes nothing.
    const std::optional<std::string> label = count > 0 ? std::optional(std::to_string(count)) : std::nullopt;
    if (storeIfChanged(m_lastLabel, label)) m_writer(label);
}

bool sendLauncherEntryUpdate(const std::string &desktopID, const std::optional<std::string> &label)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/tamb/Tamb/LauncherEntry"),
                                                     QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    QVariantMap properties;
    // The label must be decimal text, since std::stoll throws on anything else; no label sends 0
    // with count-visible false.
    properties.insert(QStringLiteral("count"), qint64(label ? std::stoll(*label) : 0));
    properties.insert(QStringLiteral("count-visible"), label.has_value());
    signal << QStringLiteral("application://") + QString::fromStdString(desktopID) << properties;
    // True means the message was queued on the bus, not that a dock received it.
    return bus.send(signal);
}

} // namespace tamb::shell
