#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agents/AgentCLI.h"
#include "agents/AssistantCredential.h"
#include "assistant/model/AssistantProvider.h"

namespace tamb {

// One answer to one prompt from a short-lived `claude -p` run (the prompt
// written to its standard input), outside any
// conversation: working tools disallowed, no MCP configuration, low effort,
// no thinking. The only place that starts claude for a single prompt.
struct ClaudeOneShotRequest {
    std::string prompt;
    std::string purpose; // part of the child's registry label
    AssistantCredential credential = AssistantCredential::defaultLogin();
    std::string runner;  // the account's runner command; blank runs claude directly
    std::string model;
    std::chrono::milliseconds timeLimit{20000};
};

// The 10 arguments after the executable, the tool list as one argument;
// the prompt is not among them.
std::vector<std::string> claudeOneShotArguments(const std::string &model);

// The launch record of a run. A token reaches the child only when the run
// goes straight to claude: a runner command signs in on its own side (as a
// chat process does), so an account's token never reaches a wrapper.
AgentCLI::Launch claudeOneShotLaunch(const ClaudeOneShotRequest &request);

// The outcome of the run's whole standard output (nothing: it could not
// start or ran out of time). The exit status plays no part.
CompletionOutcome readClaudeOneShotOutput(const std::optional<std::string> &output);

// Starts the run and returns at once; `done` runs once, on the main thread,
// when the run has ended or its time limit has passed (the child is then
// terminated). Never fails otherwise: every failure is an outcome. Runs are
// independent of each other and of the chat sessions.
void runClaudeOneShot(const ClaudeOneShotRequest &request, std::function<void(CompletionOutcome)> done);

} // namespace tamb
