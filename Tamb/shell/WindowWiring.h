#pragma once

#include <memory>

namespace tamb {

class AppModel;
class DefaultsStore;
class FormatState;

// Gives a new window model what the application provides: its chats over
// the chat engine, real terminal sessions for its terminal tabs, the user's
// browser for web links, its language servers, and its MCP server, started.
void wireWindowModel(const std::shared_ptr<AppModel> &model, DefaultsStore *defaults);

// The application's formatter, with the registered tools, for every window's
// format on save and Format Document. Made on first use; main thread.
FormatState &applicationFormatter();

} // namespace tamb
