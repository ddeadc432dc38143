#pragma once

#include <memory>

namespace tamb {

class AppModel;
class LSPState;
class WorkspaceTrustStore;

// Gives a window model its language servers: a manager of its own that
// takes the window's folder as its root, hears of every document the
// window opens, edits, saves and closes, and writes what the servers find
// into the tabs that show each file. Main thread.
std::shared_ptr<LSPState> installLanguageServers(const std::shared_ptr<AppModel> &model);
// The application's one workspace trust record (in its data folder; for
// this run only without one), read by every window's servers, git and
// agents alike.
std::shared_ptr<WorkspaceTrustStore> applicationWorkspaceTrust();
// The manager installed in a window model; none before installation.
std::shared_ptr<LSPState> windowLanguageServers(const AppModel &model);

} // namespace tamb
