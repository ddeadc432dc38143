/*
 * Describes one terminal session as JSON by reading its model, its pseudo-terminal and the widget
 * that shows it, changing none of them. The grid, folder and lines are there for a hidden tab too,
 * while "view" needs a visible widget in the given window.
 */
#include "shell/TerminalReport.h"

#include "foundation/ChildSearch.h"
#include "shell/WorkspaceWindow.h"
#include "terminal/PseudoTerminal.h"
#include "terminal/TerminalModel.h"
#include "terminal/TerminalSession.h"
#include "terminal/view/LaunchTrimmedTerminalView.h"

namespace tamb::shell {

JSONValue terminalReport(WorkspaceWindow &window, TerminalSession &session)
{
    TerminalModel &terminal = session.terminal();
    const TerminalEmulator &emulator = terminal.emulator();
    JSONValue report = JSONValue::object({{"columns", int64_t(terminal.columns())},
                                          {"rows", int64_t(terminal.rows())},
                                          {"alternateScreen", emulator.alternateScreen()},
                                          {"adopted", session.adoptedShell()},
                                          {"inputReady", int64_t(emulator.shellIntegration().inputReadyCount)},
                                          // A program in front of the shell: a held shell taken back at its
                                          // prompt draws no new prompt (inputReady stays 0) until a key asks.
                                          {"foregroundBusy", session.foregroundBusy()}});
    // The key is present either way, null while no folder is known; "pty" and "view" are left out
    // instead.
    report["currentDirectory"] = session.currentDirectory() ? JSONValue(*session.currentDirectory()) : JSONValue();
    // Asked of the driver rather than copied from the model, so a driver can notice when the two
    // sizes differ.
    if (const auto size = terminal.driver().windowSize())
        report["pty"] = JSONValue::object({{"columns", int64_t(size->first)}, {"rows", int64_t(size->second)}});
    JSONValue::Array lines;
    for (int row = 0; row < terminal.rows(); ++row) lines.push_back(emulator.lineText(terminal.firstVisibleRow() + row));
    report["lines"] = JSONValue::array(std::move(lines));
    // By C++ type: the view declares no meta-object of its own, and Qt's
    // findChildren would take every widget for one.
    for (LaunchTrimmedTerminalView *view : findChildrenOfType<LaunchTrimmedTerminalView>(&window))
        if (&view->model() == &terminal && view->isVisible()) {
            // The view may be nested deep in the window, so its corner is mapped to window
            // coordinates. "keyboard" needs both the view's focus and an active window.
            const QPoint origin = view->mapTo(&window, QPoint(0, 0));
            report["view"] = JSONValue::object({{"x", int64_t(origin.x())},
                                                {"y", int64_t(origin.y())},
                                                {"width", int64_t(view->width())},
                                                {"height", int64_t(view->height())},
                                                {"cellWidth", view->cellWidth()},
                                                {"cellHeight", view->cellHeight()},
                                                {"topInset", view->topInset()},
                                                {"keyboard", view->hasFocus() && window.isActiveWindow()}});
        }
    return report;
}

} // namespace tamb::shell
