#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/model/AssistantProvider.h"
#include "assistant/model/ContentBlock.h"

namespace tamb {

class JSONValue;

// The next-move suggester: after a chat turn it asks the chat's own model
// for the message the user was most likely about to type next, and vets the
// answer against a fixed list of rules. It holds no state; the chat drives
// it and keeps its results.
//
// Everything here runs on the main thread, inside the chat's suggestion
// task, but for the pieces of plain text work (toolsRan(), the closing
// report) a caller may make elsewhere beforehand. The patterns are compiled with a match limit, so a hostile reply
// cannot make a rule run away: a rule whose match gives up does not fire.
namespace AssistantSuggester {

// The round an attempt was decided in.
enum class Round { First, Retry, NoRound };

enum class Outcome {
    Suggested,
    UsersMove,
    NothingToSuggest,
    Rejected,
    CallFailed,
    UsageLimitReached,
    TurnInterrupted,
    NothingToPredictFrom,
    QueuedFollowUpIsNext,
    ReplyCarriedOn,
};

enum class Rejection {
    TooFewWords,
    TooManyWords,
    TooLong,
    MultipleSentences,
    Formatting,
    MetaWrapped,
    StrayLabel,
    SaysNothingToSuggest,
    Evaluative,
    AssistantVoice,
    AssistantsOwnFraming,
    SaysTurnWasCutOff,
    ReplySaysItsDone,
    ToolLogSaysItRan,
    GitSaysNothingToDo,
    TurnChangedNothing,
    CheckHandedToUser,
    ReadsAsAlreadyVerified,
};

std::string_view word(Round round);
std::string_view phrase(Outcome outcome);
std::string_view phrase(Rejection rejection);

// How one attempt ended. `detail` is the suggestion itself, or a short
// reply the chat offers on its own ("resume please").
struct Verdict {
    Round round = Round::NoRound;
    Outcome outcome = Outcome::NothingToPredictFrom;
    std::optional<Rejection> rejection;
    std::optional<std::string> detail;
    friend bool operator==(const Verdict &, const Verdict &) = default;
};
std::ostream &operator<<(std::ostream &out, const Verdict &verdict);

// The verdict line: "first: user's move", "retry: rejected (too many words)".
std::string verdictText(const std::optional<std::string> &detail, const Verdict &verdict);

// Git's view of the working folder when the turn ended.
struct RepositoryState {
    std::optional<bool> dirty; // unknown without a git context
    int ahead = 0;             // 0 without an upstream
    bool noUpstream = false;
    friend bool operator==(const RepositoryState &, const RepositoryState &) = default;
};

struct Inputs {
    std::string userText;    // the user's last message
    std::string replyText;   // every text block of the reply
    std::string closingText; // the reply's last non-blank text block, trimmed
    std::vector<std::string> tools; // toolsRan() of the reply
    RepositoryState repository;
    // detail::closingReport(closingText, replyText), when the caller made
    // it already (off the main thread, for a long reply); made here if not.
    std::optional<std::string> closingReport;
};

struct Suggestion {
    std::optional<std::string> text; // at most 90 characters; none unless suggested
    Verdict verdict;
    friend bool operator==(const Suggestion &, const Suggestion &) = default;
};

// Asks the chat's model for a one-shot completion: (prompt, label, done).
// The labels are "suggestion" and "suggestion (retry)".
using CompletionFunction =
    std::function<void(const std::string &prompt, const std::string &label, std::function<void(CompletionOutcome)> done)>;

// Runs the rounds: at most two completions. `done` is called exactly once,
// with nothing when there was no report to predict from or when
// `isCancelled` answered true before a retry or a final rejection, else
// with the suggestion and its verdict.
void suggest(Inputs inputs, CompletionFunction complete, std::function<bool()> isCancelled,
             std::function<void(std::optional<Suggestion>)> done);

// The line the application's own agent tools log for a tool call
// ("Tamb suggest_task: …"), or nothing for any other tool.
using AgentToolLine = std::function<std::optional<std::string>(const std::string &name, const JSONValue &input)>;
// Installed once by the agent tools at start-up; toolsRan() uses it when it
// is given no line function of its own.
void installAgentToolLine(AgentToolLine line);

// One line per tool call of the reply: "Bash: git commit -m …".
std::vector<std::string> toolsRan(const std::vector<ContentBlock> &content, const AgentToolLine &agentToolLine = {});

// A model's one-line reply made presentable: first line, outer straight
// quotes dropped, optionally trailing punctuation, at most `maxLength`
// characters (no limit when none). Nothing when empty.
std::optional<std::string> cleanOneLineReply(std::string_view text, std::optional<int> maxLength, bool stripTrailingPunctuation);

// The pieces of the prompt and the vetting, for the tests.
namespace detail {
// A command is read as its first `commandBytes`, a reply as its first
// `replyHeadBytes` and last `replyTailBytes` (a paragraph break between
// them): what the prompt keeps of either lies well inside those, and a
// tool input or a reply of megabytes costs the turn's end no more.
inline constexpr size_t commandBytes = 64 * 1024;
inline constexpr size_t replyHeadBytes = 64 * 1024;
inline constexpr size_t replyTailBytes = 192 * 1024;
std::string compactCommand(std::string_view command);
std::vector<std::string> gitVerbs(std::string_view text);
std::string closingReport(std::string_view closingText, std::string_view replyText);
std::string toolsText(const std::vector<std::string> &tools);
std::optional<std::string> repositoryLine(const RepositoryState &repository, const std::vector<std::string> &tools);
std::string prompt(const Inputs &inputs, const std::string &report);

enum class NextMove { Unknown, User, Assistant };
struct ParsedReply {
    NextMove nextMove = NextMove::Unknown;
    std::string suggestion;
    friend bool operator==(const ParsedReply &, const ParsedReply &) = default;
};
ParsedReply parseReply(std::string_view reply);
// Unwrapped from a wrapper tag and a label, then cleaned; nothing when empty.
std::optional<std::string> unwrap(std::string_view text);
bool endsWithOpenQuestion(std::string_view reply);
bool reportsDone(std::string_view loweredReply, std::string_view verb);
bool changedSomething(const std::vector<std::string> &tools);
// The rejection for a cleaned suggestion, or nothing when it passes.
std::optional<Rejection> vet(std::string_view subject, std::string_view reply, const std::vector<std::string> &tools,
                             const RepositoryState &repository);
} // namespace detail

} // namespace AssistantSuggester
} // namespace tamb
