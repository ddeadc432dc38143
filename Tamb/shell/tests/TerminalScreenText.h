#pragma once

// A terminal's screen as the window tests read it.

#include "terminal/TerminalModel.h"

#include <string>

namespace tamb::shell {

// The rows the terminal shows now, each ended by a newline.
inline std::string screenText(const TerminalModel &terminal)
{
    std::string text;
    for (int row = 0; row < terminal.rows(); ++row) text += terminal.emulator().lineText(terminal.firstVisibleRow() + row) + "\n";
    return text;
}

} // namespace tamb::shell
