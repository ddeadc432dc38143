#pragma once

// A Codex account for the real tamb under X: the stand-in codex app-server
// first on the session's PATH, playing a scenario in the account's home.

#include "shell/tests/TambOnDisplay.h"

#include "assistant/accounts/AssistantAccount.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tamb::shell::on_display {

// The stand-in codex on the session's PATH and a Codex account "cx" whose
// server answers as `answers` (its scenario's lines) say, signed in as
// "me@example.com" when the user last saw it.
inline AssistantAccount codexAccountOnStandIn(TambOnDisplay &session, const std::vector<std::string> &answers)
{
    std::filesystem::copy_file(testing::sourceDir() + "/Tamb/assistant/codex/tests/standin/codex", session.bin + "/codex");
    std::filesystem::permissions(session.bin + "/codex", std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    const std::string home = session.root + "/codex-home";
    std::filesystem::create_directories(home);
    std::ofstream scenario(home + "/scenario.ndjson");
    for (const std::string &answer : answers) scenario << answer << '\n';
    AssistantAccount codex;
    codex.id = "cx";
    codex.configDir = home;
    codex.label = "me@example.com";
    codex.signedOut = false;
    codex.kindRawValue = "codex";
    return codex;
}

} // namespace tamb::shell::on_display
