/*
 * Runs claude once for a single prompt and reduces whatever happens to one outcome. The request
 * becomes a launch record, the prompt goes in on standard input, and the output is read to its
 * end, parsed as one JSON object and delivered on the main thread. No state is kept between runs.
 */
#include "assistant/claude/ClaudeOneShot.h"

#include "agents/ChildTimeout.h"
#include "assistant/claude/ClaudeErrorClassification.h"
#include "foundation/Dispatch.h"
#include "foundation/JSONValue.h"
#include "foundation/WhiteSpace.h"

#include <memory>

namespace tamb {

std::vector<std::string> claudeOneShotArguments(const std::string &model)
{
    return {"-p",
            "--model",
            model,
            "--effort",
            "low",
            "--output-format",
            "json",
            "--strict-mcp-config",
            "--disallowedTools",
            "Bash Read Edit Write Glob Grep WebFetch WebSearch Task"};
}

AgentCLI::Launch claudeOneShotLaunch(const ClaudeOneShotRequest &request)
{
    AgentCLI::Launch launch;
    launch.arguments = claudeOneShotArguments(request.model);
    launch.credential = request.credential; // the launch leaves a token out of a runner's command
    launch.configDir = std::nullopt;
    launch.cwd = std::nullopt;
    launch.runner = AgentRunner{request.runner};
    launch.extraEnvironment = {{"MAX_THINKING_TOKENS", "0"}};
    launch.purpose = request.purpose;
    return launch;
}

// Output that is missing, is not a JSON object or has no "result" text counts as failed. For an
// error, the result text decides whether it was the usage limit.
CompletionOutcome readClaudeOneShotOutput(const std::optional<std::string> &output)
{
    if (!output) return CompletionOutcome::failed();
    Result<JSONValue> parsed = JSONValue::parseStrict(*output);
    if (!parsed || !parsed->isObject()) return CompletionOutcome::failed();
    const std::optional<std::string> result = parsed->string("result");
    if (!result) return CompletionOutcome::failed();
    // A missing "is_error" compares unequal to true, so such output is read as a reply.
    if (parsed->boolean("is_error") == true)
        return claude_errors::isUsageLimitError(*result) ? CompletionOutcome::usageLimited() : CompletionOutcome::failed();
    // A result of "  Fix login\n" is returned as "Fix login".
    return CompletionOutcome::reply(std::string(trimmed(*result, WhiteSpace::Unicode)));
}

void runClaudeOneShot(const ClaudeOneShotRequest &request, std::function<void(CompletionOutcome)> done)
{
    // Shared so that both nested callbacks can hold the same `done` without copying it.
    auto finish = std::make_shared<std::function<void(CompletionOutcome)>>(std::move(done));
    // The prompt (the user's message, the reply) goes through standard
    // input: a command line is readable by every local user in /proc.
    AgentCLI::claude().readOutput(
        claudeOneShotLaunch(request), request.prompt, request.timeLimit,
        [](const ChildTimeout &race, int output) { return race.readToEnd(output); },
        [finish](std::optional<std::string> output) {
            CompletionOutcome outcome = readClaudeOneShotOutput(output);
            // Parsing is finished before this hop, so only the outcome crosses threads; `mutable`
            // lets it be moved out of the closure.
            runOnMain([finish, outcome = std::move(outcome)]() mutable { (*finish)(std::move(outcome)); });
        });
}

} // namespace tamb
