// The window's MCP server: the agents and shells of this window ask it what
// the user is looking at, over loopback with the window's bearer token.

#include "workspace/AppModelTools.h"

#include "workspace/AppModelCore.h"
#include "workspace/AppModelServices.h"

#include "assistant/claude/ClaudeTerminalIntegration.h"
#include "foundation/Graphemes.h"
#include "foundation/Log.h"
#include "workspace-tools/mcp/EditorContext.h"
#include "workspace-tools/mcp/EditorMCPServer.h"

namespace tamb {

// Runs the window's MCP server and gives each session's child process the environment to reach it.
// makeTools comes first, as it stores the token that startMCPServer passes to the server and
// childProcessEnvironment writes into a session's config. The server calls back into editorContext
// for the state of the document in front. startMCPServer sets the port, childProcessEnvironment
// adds to the set of session ids, and stopMCPServer resets both.
AppModelTools::AppModelTools(AppModelCore &core, std::unique_ptr<Window> window)
    : m_core(core), m_window(std::move(window))
{
}

AppModelTools::~AppModelTools() = default;

void AppModelTools::makeTools(std::string mcpToken)
{
    m_mcpToken = std::move(mcpToken);
    m_headlessRunner = std::make_unique<HeadlessRunner>(5.1, *m_core.services.mainQueue, *m_core.services.clock);
}

namespace {

// A selection longer than this is cut, with a marker, so one huge selection
// cannot swamp an agent's context.
constexpr int64_t selectedTextLimit = 8000;

} // namespace

void AppModelTools::startMCPServer()
{
    if (m_mcpServer) return;
    // The callback holds the window's lifetime weakly: a request that comes once the window is
    // gone gets an empty context instead of reaching through a dead `this`.
    m_mcpServer = std::make_unique<EditorMCPServer>(m_mcpToken, [this, life = m_window->lifetime()] {
        if (auto alive = life.lock()) return editorContext();
        return EditorContext::empty();
    });
    m_mcpPort = m_mcpServer->start();
    if (m_mcpPort == 0) Log::mcp().error("the window's MCP server found no free loopback port");
}

void AppModelTools::stopMCPServer()
{
    // The files go first, while the set still names them.
    for (const Uuid &id : m_mcpSessionFiles) (void)ClaudeTerminalIntegration::removeMCPConfig(id);
    m_mcpSessionFiles.clear();
    if (m_mcpServer) m_mcpServer->stop();
    m_mcpServer.reset();
    m_mcpPort = 0;
}

EditorContext AppModelTools::editorContext() const
{
    EditorContext context;
    context.workspaceRoot = m_core.workspaceRoot;
    auto pane = m_window->activeDocumentPane();
    if (!pane) return context;
    const std::optional<EditorTextSnapshot> snapshot = pane->activeTextSnapshot();
    if (snapshot) {
        context.selectedText = snapshot->selectedText;
        // Counted in graphemes, so the cut never splits a visible character: 8001 become the first
        // 8000 and the marker. Only the text is cut; the selections keep their full spans.
        if (graphemeCount(context.selectedText) > selectedTextLimit)
            context.selectedText = leadingGraphemes(context.selectedText, selectedTextLimit) + "\n\u2026(truncated)";
        context.lineCount = snapshot->lineCount;
        context.cursor = snapshot->cursor;
        context.selections = snapshot->selections;
    }
    context.activeFile = pane->openedURL();
    context.isUntitled = pane->isUntitled();
    context.modified = pane->isDirty();
    // A span of length 0 is a bare caret, so two carets alone leave hasSelection false.
    for (const EditorSelectionSpan &span : context.selections) context.hasSelection |= span.length > 0;
    return context;
}

std::map<std::string, std::string> AppModelTools::childProcessEnvironment(const Uuid &sessionID)
{
    // The port is read now: a session made while no server runs is told 0.
    ClaudeTerminalIntegration::writeMCPConfig(sessionID, m_mcpPort, m_mcpToken);
    m_mcpSessionFiles.insert(sessionID);
    // Without a private runtime folder the paths still name where the files
    // would be; nothing is written there.
    const std::string folder = ClaudeTerminalIntegration::dir().value_or(std::string());
    std::map<std::string, std::string> entries;
    entries["TAMB_MCP_PORT"] = std::to_string(m_mcpPort);
    entries["TAMB_MCP_CONFIG"] = ClaudeTerminalIntegration::mcpConfigPath(sessionID);
    // The environment names the token's file, not the token itself.
    entries["TAMB_MCP_TOKEN_FILE"] = ClaudeTerminalIntegration::tokenPath(sessionID);
    entries["TAMB_HOOK"] = folder + "/" + std::string(ClaudeTerminalIntegration::hookFileName);
    entries["ZDOTDIR"] = folder;
    entries["CLAUDE_CODE_AUTO_CONNECT_IDE"] = "false";
    return entries;
}

void AppModelTools::forgetMCPSessionFiles(const Uuid &sessionID)
{
    // Erasing first makes a second call, or one after stopMCPServer, do nothing.
    if (!m_mcpSessionFiles.erase(sessionID)) return;
    (void)ClaudeTerminalIntegration::removeMCPConfig(sessionID);
}

} // namespace tamb
