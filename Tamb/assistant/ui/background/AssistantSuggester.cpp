/*
 * Asks a model for the short line a user might send next after an assistant turn, and filters what
 * comes back. The entry point condenses the turn into a prompt from the closing report, the tool
 * lines and the repository state, then hands it to a shared run object that owns the callbacks.
 * Each answer is parsed, unwrapped and vetted; a rejected answer or a failed call gets one more
 * round with the same prompt. The run delivers its result once, together with a verdict that says
 * how it was reached. The helpers share one set of compiled patterns and count lengths in
 * graphemes.
 */
#include "assistant/ui/background/AssistantSuggester.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <memory>

#include "assistant/ui/background/AssistantSuggesterPrompt.h"
#include "foundation/JSONValue.h"
#include "foundation/PathComponents.h"
#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"

namespace tamb::AssistantSuggester {

namespace {

// --- Text in user-perceived characters ---------------------------------------------------------

QString toQ(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }
std::string fromQ(const QString &text) { return text.toStdString(); }

// The UTF-16 offsets of the grapheme boundaries of `text`, from 0 to its length.
std::vector<qsizetype> boundaries(const QString &text)
{
    // The leading 0 is there even for empty text, so the list is never empty and the number of
    // characters is its size less one. An "e" followed by a combining accent gives 0 and 2, which
    // is one character.
    std::vector<qsizetype> out{0};
    if (text.isEmpty()) return out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() != -1)
        out.push_back(finder.position());
    // Callers slice up to the last mark, so the end of the text must be among the marks.
    if (out.back() != text.size()) out.push_back(text.size());
    return out;
}

qsizetype characterCount(const QString &text) { return qsizetype(boundaries(text).size()) - 1; }

// Cuts on a grapheme boundary, so an emoji or accented letter is kept whole or dropped whole. Text
// that is short enough comes back unchanged, and a negative count gives an empty string.
QString firstCharacters(const QString &text, qsizetype count)
{
    const std::vector<qsizetype> marks = boundaries(text);
    if (qsizetype(marks.size()) - 1 <= count) return text;
    return text.left(marks[size_t(std::max<qsizetype>(count, 0))]);
}

// The mark to cut at is counted from the front: for 5 characters and a count of 2 the text is
// taken from mark 3.
QString lastCharacters(const QString &text, qsizetype count)
{
    const std::vector<qsizetype> marks = boundaries(text);
    const qsizetype total = qsizetype(marks.size()) - 1;
    if (total <= count) return text;
    return text.mid(marks[size_t(total - std::max<qsizetype>(count, 0))]);
}

// --- Patterns ----------------------------------------------------------------------------------

// Every pattern carries a match limit: a reply built to make a pattern
// backtrack without end stops the match, and the rule does not fire.
constexpr const char *kMatchLimit = "(*LIMIT_MATCH=1000000)";

enum class Case { Sensitive, Insensitive };

// The limit must stand at the very start of the pattern to be honoured, so it is put in front here
// and not written into each rule. The Unicode option makes word characters and word boundaries
// work for letters outside ASCII.
QRegularExpression compile(const QString &pattern, Case matching)
{
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (matching == Case::Insensitive) options |= QRegularExpression::CaseInsensitiveOption;
    return QRegularExpression(QString::fromLatin1(kMatchLimit) + pattern, options);
}

// A pattern that failed to compile counts as no match, so a broken rule drops out and does not
// reject everything.
bool matches(const QRegularExpression &pattern, const QString &subject)
{
    return pattern.isValid() && pattern.match(subject).hasMatch();
}

// Apart from the sentence break, which looks for a real capital, the case-sensitive word lists are
// written in lower case and expect a lowered subject. The insensitive ones take the text as it
// stands. Changing the case option of a rule means checking what its callers pass.
struct Patterns {
    QRegularExpression offer = compile(
        QStringLiteral(R"(\b(say the word|want me to|shall i|would you like|if you want|if you'?d like|happy to|your call|let me know)\b)"),
        Case::Insensitive);
    // Allows emphasis marks around the label. For "**Next move:** user" the second group is "**
    // user", and the parser strips the leftover marks from it.
    QRegularExpression answerLine = compile(QStringLiteral(R"(^[*_`\s]*(next\s+move|suggestion)[*_`]*\s*:\s*(.*)$)"), Case::Insensitive);
    // Honours backslash escapes, so an escaped quote does not end the match; the single-quoted
    // pattern below knows no escapes, as in a shell.
    QRegularExpression doubleQuoted = compile(QStringLiteral(R"("(?:[^"\\]|\\.)*")"), Case::Sensitive);
    QRegularExpression singleQuoted = compile(QStringLiteral(R"('[^']*')"), Case::Sensitive);
    // Skips options that start with a dash before taking the verb: "git --no-pager log" gives
    // "log".
    QRegularExpression gitVerb = compile(QStringLiteral(R"(\bgit\s+(?:-\S+\s+)*([a-z][a-z-]*))"), Case::Insensitive);
    QRegularExpression shippingStep = compile(
        QStringLiteral(R"(\b(commit|push|deploy|ship|amend|(?:re-?)?run (?:the )?(?:tests?|suite|build|make (?:test|build)))\b)"),
        Case::Insensitive);
    QRegularExpression changedNothing = compile(
        QStringLiteral(R"(\b(nothing to (change|commit|fix|do)|no changes?\b|no (code|files?|edits?) (were |was )?(touched|changed|modified|needed|required|made)|didn'?t (change|modify|touch|edit) anything|left (it|them|everything) (as is|unchanged|alone)|already (correct|right|fine|in place|handled))\b)"),
        Case::Insensitive);
    QRegularExpression handedToUser = compile(
        QStringLiteral(R"(\b(no synthetic (event|click|press|gesture|input)|(can'?t|cannot|couldn'?t|unable to|no way to) (be )?(test|verif|confirm|reproduc|exercis|drive|reach)\w*|(confirm|verify|check|test|try) (it |this |that )?(yourself|by hand|manually)|a real (click|press|force click|gesture|tap|touch)[^.?!]{0,60}\b(confirm|show|settle|prove|tell)|manual(ly)? (confirm|verif|check|test)\w*|(run|do|apply) (it|this|that|them) yourself|route around (it|that|this)|(blocked|refused|denied) by (the )?(auto-mode |permission )?(classifier|permission|policy|sandbox))\b)"),
        Case::Insensitive);
    // A redirect counts only when white space follows it, so "2>&1" is not taken for a write.
    QRegularExpression writeCommand =
        compile(QStringLiteral(R"((>>?\s|\b(sed\s+-i|tee|patch|mv|cp|rm|mkdir|touch|gofmt|prettier)\b))"), Case::Insensitive);
    // Runs on the text in front of a verb and is anchored to its end. At most 20 letters, blanks
    // or apostrophes may stand between the negation and the verb, so a full stop between them cuts
    // the link.
    QRegularExpression negationBefore = compile(
        QStringLiteral(R"(\b(not|never|no|nothing|none|yet|without|isn'?t|aren'?t|wasn'?t|weren'?t|haven'?t|hasn'?t|hadn'?t|don'?t|didn'?t|doesn'?t|won'?t|can'?t|couldn'?t|shouldn'?t)\b[\s\w']{0,20}$)"),
        Case::Insensitive);
    // The git step of each shipping verb, in kShippingVerbs order.
    std::array<QRegularExpression, 2> gitStep = {
        compile(QStringLiteral(R"(\bgit\s+(?:-\S+\s+)*commit\b)"), Case::Insensitive),
        compile(QStringLiteral(R"(\bgit\s+(?:-\S+\s+)*push\b)"), Case::Insensitive),
    };

    QRegularExpression commitOrPush = compile(QStringLiteral(R"(\b(commit|push)\b)"), Case::Sensitive);
    QRegularExpression sentenceBreak = compile(QStringLiteral(R"([.!?]\s+[A-Z])"), Case::Sensitive);
    QRegularExpression parenthesised = compile(QStringLiteral(R"(^\(.*\)$)"), Case::Sensitive);
    QRegularExpression bracketed = compile(QStringLiteral(R"(^\[.*\]$)"), Case::Sensitive);
    // One word, a colon and a blank at the start, as in "Reply: run it".
    QRegularExpression leadingLabel = compile(QStringLiteral(R"(^\w+:\s)"), Case::Sensitive);
    QRegularExpression evaluative = compile(
        QStringLiteral(R"(\b(thanks|thank you|looks good|sounds good|that works|that worked|that's all|nice|great|perfect|makes sense|awesome|excellent)\b)"),
        Case::Sensitive);
    QRegularExpression assistantVoice = compile(
        QStringLiteral(R"(^(let me|i'll|i've|i'm|i can|i would|i think|i notice|here's|here is|here are|that's|this is|this will|you can|you should|you could|sure,|of course|certainly|happy to|glad to|i'?d be happy|want me to|shall i|say the word))"),
        Case::Insensitive);
    QRegularExpression ownFraming =
        compile(QStringLiteral(R"(\b(say the word|let me know|ping me|if you want|if you'?d like|if you like)\b)"), Case::Sensitive);
    QRegularExpression cutOff = compile(
        QStringLiteral(R"(\b(cut off|cutoff|trailed off|got cut|didn'?t finish|finish (your|that|the) (thought|sentence|message))\b)"),
        Case::Sensitive);
    QRegularExpression deployWord = compile(QStringLiteral(R"(\bdeploy\b)"), Case::Sensitive);
    QRegularExpression verificationAction =
        compile(QStringLiteral(R"(\b(test|verify|confirm|try|check|reproduce|click|press|tap|gesture|run|execute)\b)"), Case::Sensitive);
    QRegularExpression buildIt =
        compile(QStringLiteral(R"(^(?:please\s+)?(implement|build|create|write|add|code|make)\s+(it|that|this)\b)"), Case::Insensitive);
    QRegularExpression alreadyVerified = compile(
        QStringLiteral(R"(\b(verified|confirmed|already done|build succeeded|tests? pass(ed|ing)?|all green|works? now|is fixed|now works|end to end)\b)"),
        Case::Sensitive);
    QRegularExpression openQuestion =
        compile(QStringLiteral(R"(\b(want me to|should i|shall i|do you want|would you like|ok(?:ay)? (?:if|to)|need me to)\b)"), Case::Sensitive);
    // The closing tag must repeat the opening one, and the tags must enclose the entire text.
    QRegularExpression wrapperTag =
        compile(QStringLiteral(R"(^<(suggestion|response|output|answer|result)>([\s\S]*)</\1>$)"), Case::Insensitive);
    QRegularExpression labelPrefix = compile(
        QStringLiteral(R"(^\s*(suggested\s+(response|reply|input|prompt)|suggestion|response|reply|answer|output|result)\s*:\s*)"),
        Case::Insensitive);
    QRegularExpression emptyMarker = compile(QStringLiteral(R"(^\(?\s*(empty|none|nothing to suggest|no suggestion)\b)"), Case::Sensitive);
    QRegularExpression whiteSpaceRun = compile(QStringLiteral(R"(\s+)"), Case::Sensitive);
};

// Compiled once, on first use, and shared read-only by every chat.
const Patterns &patterns()
{
    // The language initialises a function's static once even when two threads arrive together.
    static const Patterns compiled;
    return compiled;
}

// The single words accepted as a whole suggestion. Other one-word texts are too short, unless they
// start with a slash or answer an open question.
constexpr std::array<const char *, 17> kOneWordReplies = {"yes",  "yeah", "yep",      "yea",   "yup",   "sure", "ok",   "okay", "push",
                                                         "commit", "deploy", "stop", "continue", "check", "exit", "quit", "no"};
// Lower case, because tool names are lowered before the lookup.
constexpr std::array<const char *, 5> kChangeTools = {"edit", "multiedit", "write", "notebookedit", "task"};
// Git verbs that count as a change to the files. Commit and push are absent, so a turn that only
// committed or pushed does not pass as one that changed something.
constexpr std::array<const char *, 9> kWorkingTreeVerbs = {"apply", "checkout", "restore", "revert", "stash",
                                                           "add",   "rebase",   "merge",   "cherry-pick"};
// The position in this list also selects the matching git pattern, so both lists must change
// together.
constexpr std::array<const char *, 2> kShippingVerbs = {"commit", "push"};

// Compares exactly; callers pass text that is already in lower case.
template<size_t N> bool isOneOf(const QString &text, const std::array<const char *, N> &set)
{
    return std::any_of(set.begin(), set.end(), [&](const char *item) { return text == QLatin1String(item); });
}

// Used in the prompt's instructions and again in the closing report's note, so the model meets the
// same wording it was told about.
constexpr const char *kOfferWords = "an offer it made earlier and never closed";

// Lists each verb once, lowered, in order of first appearance: "git add a && git commit && git add
// b" gives add and commit.
QStringList gitVerbsOf(const QString &text)
{
    QStringList verbs;
    const QRegularExpression &pattern = patterns().gitVerb;
    if (!pattern.isValid()) return verbs;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QString verb = it.next().captured(1).toLower();
        if (!verbs.contains(verb)) verbs.push_back(verb);
    }
    return verbs;
}

bool namesShippingStep(const QString &line)
{
    const QStringList verbs = gitVerbsOf(line);
    return verbs.contains(QStringLiteral("commit")) || verbs.contains(QStringLiteral("push"));
}

// Counts tool lines, not commits: a line that commits twice counts once.
int commitsOfThisTurn(const std::vector<std::string> &tools)
{
    return int(std::count_if(tools.begin(), tools.end(),
                             [](const std::string &line) { return gitVerbsOf(toQ(line)).contains(QStringLiteral("commit")); }));
}

QStringList wordsOf(const QString &text) { return text.split(patterns().whiteSpaceRun, Qt::SkipEmptyParts); }

// Drops `characters` at both ends (emphasis marks and spaces around a value).
QString withoutEndCharacters(const QString &text, QStringView characters)
{
    // The front is trimmed first and the end stops at the front, so a text made only of such
    // characters gives an empty string.
    qsizetype start = 0, end = text.size();
    while (start < end && characters.contains(text[start])) ++start;
    while (end > start && characters.contains(text[end - 1])) --end;
    return text.mid(start, end - start);
}

// Handed out by reference so that installing can replace it. Until then it is empty, and tool
// lines take the built-in form.
AgentToolLine &installedAgentToolLine()
{
    static AgentToolLine line;
    return line;
}

// --- The rounds ----------------------------------------------------------------------------------

struct Run : std::enable_shared_from_this<Run> {
    // Kept after the prompt is built, because vetting needs the tool lines and the repository
    // state.
    Inputs inputs;
    std::string prompt;
    CompletionFunction complete;
    std::function<bool()> isCancelled;
    // Doubles as the run's finished flag: it is empty once a result has been delivered.
    std::function<void(std::optional<Suggestion>)> done;
    Round round = Round::First;
    // Why the first round's answer was turned down, kept for the verdict in case the retry's call
    // fails.
    std::optional<Rejection> remembered;

    void call()
    {
        // The callback's copy keeps the run alive until the completion answers, however long that
        // takes. This works only for an object that a shared pointer already owns.
        auto self = shared_from_this();
        // Both rounds send the same prompt; only the label differs.
        complete(prompt, round == Round::First ? "suggestion" : "suggestion (retry)",
                 [self](CompletionOutcome outcome) { self->handle(outcome); });
    }

    void finish(std::optional<Suggestion> result)
    {
        // Emptied before the call, so an answer that arrives from inside the callback already
        // finds the run finished. The explicit null is needed because a moved-from function has no
        // defined content.
        auto callback = std::move(done);
        done = nullptr;
        if (callback) callback(std::move(result));
    }

    // Settles one round. A reached usage limit, a move that is the user's and an empty suggestion
    // all end the run at once; only a failed call or a rejected text goes on to another round.
    void handle(const CompletionOutcome &outcome)
    {
        if (!done) return; // a completion that answered twice
        switch (outcome.kind) {
        case CompletionOutcome::Kind::UsageLimited:
            finish(Suggestion{std::nullopt, Verdict{round, Outcome::UsageLimitReached, std::nullopt, std::nullopt}});
            return;
        case CompletionOutcome::Kind::Failed:
            nextRound(true, std::nullopt);
            return;
        case CompletionOutcome::Kind::Text:
            break;
        }
        const detail::ParsedReply parsed = detail::parseReply(outcome.text);
        // Checked before the suggestion, so a text offered beside this answer is dropped.
        if (parsed.nextMove == detail::NextMove::User) {
            finish(Suggestion{std::nullopt, Verdict{round, Outcome::UsersMove, std::nullopt, std::nullopt}});
            return;
        }
        const std::optional<std::string> cleaned = detail::unwrap(parsed.suggestion);
        // Covers a reply with nothing left after cleaning and one that says so in words, such as
        // "(none)". Neither is worth a second call.
        if (!cleaned || matches(patterns().emptyMarker, toQ(*cleaned).toLower())) {
            finish(Suggestion{std::nullopt, Verdict{round, Outcome::NothingToSuggest, std::nullopt, std::nullopt}});
            return;
        }
        if (const auto rejection = detail::vet(*cleaned, outcome.text, inputs.tools, inputs.repository)) {
            nextRound(false, rejection);
            return;
        }
        const std::string text = fromQ(firstCharacters(toQ(*cleaned), 90));
        finish(Suggestion{text, Verdict{round, Outcome::Suggested, std::nullopt, text}});
    }

    // Starts the retry after the first round and ends the run after the second, so a run makes at
    // most two calls.
    void nextRound(bool callFailed, std::optional<Rejection> rejection)
    {
        // Cancellation is asked about only here, after a failed or rejected round. The caller then
        // gets no suggestion and no verdict.
        if (isCancelled && isCancelled()) {
            finish(std::nullopt);
            return;
        }
        if (round == Round::First) {
            // A failed first call leaves no reason behind, so the final verdict then carries none.
            if (!callFailed) remembered = rejection;
            round = Round::Retry;
            call();
            return;
        }
        // A failed retry still reports why the first answer was refused, and reads for example
        // "retry: call failed (too long)". A rejected retry reports its own reason.
        if (callFailed) finish(Suggestion{std::nullopt, Verdict{Round::Retry, Outcome::CallFailed, remembered, std::nullopt}});
        else finish(Suggestion{std::nullopt, Verdict{Round::Retry, Outcome::Rejected, rejection, std::nullopt}});
    }
};

} // namespace

// --- Names -----------------------------------------------------------------------------------------

std::string_view word(Round round)
{
    switch (round) {
    case Round::First: return "first";
    case Round::Retry: return "retry";
    case Round::NoRound: return "no round";
    }
    // Reached only by a value outside the enumeration; the switch has no default, so compilers can
    // warn about a missing case.
    return "no round";
}

std::string_view phrase(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Suggested: return "suggested";
    case Outcome::UsersMove: return "user's move";
    case Outcome::NothingToSuggest: return "nothing to suggest";
    case Outcome::Rejected: return "rejected";
    case Outcome::CallFailed: return "call failed";
    case Outcome::UsageLimitReached: return "usage limit reached";
    case Outcome::TurnInterrupted: return "turn interrupted";
    case Outcome::NothingToPredictFrom: return "nothing to predict from";
    case Outcome::QueuedFollowUpIsNext: return "a queued follow-up is next";
    case Outcome::ReplyCarriedOn: return "the reply carried on";
    }
    return "";
}

// The wording shown in brackets at the end of a verdict's text.
std::string_view phrase(Rejection rejection)
{
    switch (rejection) {
    case Rejection::TooFewWords: return "too few words";
    case Rejection::TooManyWords: return "too many words";
    case Rejection::TooLong: return "too long";
    case Rejection::MultipleSentences: return "multiple sentences";
    case Rejection::Formatting: return "formatting";
    case Rejection::MetaWrapped: return "meta-wrapped";
    case Rejection::StrayLabel: return "stray label";
    case Rejection::SaysNothingToSuggest: return "says nothing to suggest";
    case Rejection::Evaluative: return "evaluative";
    case Rejection::AssistantVoice: return "assistant voice";
    case Rejection::AssistantsOwnFraming: return "the assistant's own framing";
    case Rejection::SaysTurnWasCutOff: return "says the turn was cut off";
    case Rejection::ReplySaysItsDone: return "the reply says it's done";
    case Rejection::ToolLogSaysItRan: return "the tool log says it ran";
    case Rejection::GitSaysNothingToDo: return "git says there's nothing to do";
    case Rejection::TurnChangedNothing: return "the turn changed nothing";
    case Rejection::CheckHandedToUser: return "the check was handed to the user";
    case Rejection::ReadsAsAlreadyVerified: return "the reply reads as already verified";
    }
    return "";
}

std::ostream &operator<<(std::ostream &out, const Verdict &verdict) { return out << verdictText(std::nullopt, verdict); }

// A detail passed in takes precedence over the verdict's own. A suggestion shows just its text, as
// in "first: run the tests"; other outcomes show their phrase with the detail and the rejection in
// brackets, as in "retry: rejected (too long)".
std::string verdictText(const std::optional<std::string> &detail, const Verdict &verdict)
{
    const std::optional<std::string> &shown = detail ? detail : verdict.detail;
    std::string body;
    if (verdict.outcome == Outcome::Suggested) {
        body = shown.value_or("");
    } else {
        body = std::string(phrase(verdict.outcome));
        if (shown) body += " (" + *shown + ")";
    }
    if (verdict.rejection) body += " (" + std::string(phrase(*verdict.rejection)) + ")";
    return std::string(word(verdict.round)) + ": " + body;
}

// --- Tools list ------------------------------------------------------------------------------------

void installAgentToolLine(AgentToolLine line) { installedAgentToolLine() = std::move(line); }

// Gives one line per tool use, in block order, and skips other blocks. The form is the name, a
// colon and the argument, and later checks depend on it: they read the tool's name back from the
// front and look for git steps in the rest.
std::vector<std::string> toolsRan(const std::vector<ContentBlock> &content, const AgentToolLine &agentToolLine)
{
    // An explicit formatter wins over the installed one, and both may be empty.
    const AgentToolLine &lineOf = agentToolLine ? agentToolLine : installedAgentToolLine();
    std::vector<std::string> lines;
    for (const ContentBlock &block : content) {
        const auto *use = block.as<ContentBlock::ToolUse>();
        if (!use) continue;
        if (lineOf) {
            // The formatter may decline a tool by returning nothing, and the generic form below
            // then applies.
            if (std::optional<std::string> line = lineOf(use->name, use->input)) {
                lines.push_back(std::move(*line));
                continue;
            }
        }
        // The first key present decides, so a command outranks a path. Paths shrink to their last
        // component, and a tool with none of these keys is listed by name alone.
        std::optional<QString> argument;
        if (use->input.isObject()) {
            if (const auto command = use->input.string("command")) {
                argument = toQ(detail::compactCommand(*command));
            } else if (const auto path = use->input.string("file_path")) {
                argument = toQ(lastPathComponent(*path));
            } else if (const auto other = use->input.string("path")) {
                argument = toQ(lastPathComponent(*other));
            } else if (const auto notebook = use->input.string("notebook_path")) {
                argument = toQ(lastPathComponent(*notebook));
            } else if (const auto pattern = use->input.string("pattern")) {
                argument = firstCharacters(toQ(*pattern), 160);
            }
        }
        lines.push_back(argument ? use->name + ": " + fromQ(*argument) : use->name);
    }
    return lines;
}

// --- Cleaning ----------------------------------------------------------------------------------------

std::optional<std::string> cleanOneLineReply(std::string_view text, std::optional<int> maxLength, bool stripTrailingPunctuation)
{
    QString line = toQ(text).trimmed();
    // The text is trimmed first, so the first piece holds something unless the whole reply was
    // blank. Later lines are dropped.
    const QStringList pieces = line.split(u'\n', Qt::SkipEmptyParts);
    line = pieces.isEmpty() ? QString() : pieces.front().trimmed();
    // With a single character the same quote mark would count as both the opening and the closing
    // one.
    if (characterCount(line) >= 2
        && ((line.startsWith(u'"') && line.endsWith(u'"')) || (line.startsWith(u'\'') && line.endsWith(u'\'')))) {
        const QStringView quoted = QStringView(line).mid(1, line.size() - 2);
        const std::u16string_view inner = trimmed(std::u16string_view(quoted.utf16(), size_t(quoted.size())), WhiteSpace::SpacesAndTabs);
        line = QString::fromUtf16(inner.data(), qsizetype(inner.size()));
    }
    // Removes a whole run of marks: "Done..." becomes "Done".
    if (stripTrailingPunctuation) {
        while (!line.isEmpty() && QStringView(u".!,;:").contains(line.back())) line.chop(1);
    }
    line = line.trimmed();
    // Checked after the quotes and punctuation are gone, so a reply that is just a pair of quotes
    // also gives nothing.
    if (line.isEmpty()) return std::nullopt;
    if (maxLength) line = firstCharacters(line, *maxLength);
    return fromQ(line);
}

void suggest(Inputs inputs, CompletionFunction complete, std::function<bool()> isCancelled,
             std::function<void(std::optional<Suggestion>)> done)
{
    // A report supplied by the caller is used as it is; otherwise one is built from the closing
    // text or the reply.
    const std::string report = inputs.closingReport ? std::move(*inputs.closingReport) : detail::closingReport(inputs.closingText, inputs.replyText);
    // With nothing to predict from, the callback runs at once, before this function returns, and
    // no completion is requested.
    if (report.empty()) {
        done(std::nullopt);
        return;
    }
    auto run = std::make_shared<Run>();
    // Must come before the inputs are moved into the run, because the prompt reads them.
    run->prompt = detail::prompt(inputs, report);
    run->inputs = std::move(inputs);
    run->complete = std::move(complete);
    run->isCancelled = std::move(isCancelled);
    run->done = std::move(done);
    run->call();
}

namespace detail {

// Shortens a command for the tools list while keeping its git steps visible. The two quick routes
// and the pattern route must agree on the result, since which one runs depends only on the
// command's length and characters.
std::string compactCommand(std::string_view command)
{
    // A short plain command (printable ASCII, no quotes, single blanks
    // inside) is its own compact form: a turn of thousands of such calls
    // costs no pattern runs.
    const bool plain = command.size() <= 160 && !command.empty() && command.front() != ' ' && command.back() != ' '
        && command.find("  ") == std::string_view::npos
        && std::all_of(command.begin(), command.end(), [](char c) { return c >= 0x20 && c <= 0x7E && c != '"' && c != '\''; });
    if (plain) return std::string(command);
    // A short command of printable ASCII without backslashes takes the
    // same steps by hand: each quoted part becomes an ellipsis, double
    // quotes first, and blank runs one blank. A turn of thousands of
    // quoted commands then costs no pattern runs either.
    const bool simple = command.size() <= 160
        && std::all_of(command.begin(), command.end(), [](char c) { return c >= 0x20 && c <= 0x7E && c != '\\'; });
    if (simple) {
        // Cuts from each opening quote to the next one of the same kind. A quote without a partner
        // ends the loop and the rest is copied as it is. A quoted commit message thus becomes a
        // single ellipsis.
        const auto elide = [](std::string_view text, char quote) {
            std::string out;
            size_t at = 0;
            for (size_t open; (open = text.find(quote, at)) != std::string_view::npos;) {
                const size_t close = text.find(quote, open + 1);
                if (close == std::string_view::npos) break;
                out.append(text.substr(at, open - at)).append("\xE2\x80\xA6");
                at = close + 1;
            }
            return out.append(text.substr(at));
        };
        // Double quotes go first, in the same order as in the pattern route. A quoted part never
        // grows, so the result needs no cut to 160 characters.
        const std::string elided = elide(elide(command, '"'), '\'');
        std::string out;
        for (char c : elided) {
            // Skips leading blanks and repeats, which leaves at most one blank at the end to
            // remove.
            if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
            out += c;
        }
        if (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    }
    const Patterns &p = patterns();
    // Bounded before the patterns run, so the tail of a huge command, such as an inline file,
    // costs no matching.
    QString text = toQ(utf8PrefixWithin(command, commandBytes));
    if (p.doubleQuoted.isValid()) text.replace(p.doubleQuoted, QStringLiteral("\u2026"));
    if (p.singleQuoted.isValid()) text.replace(p.singleQuoted, QStringLiteral("\u2026"));
    text = text.replace(p.whiteSpaceRun, QStringLiteral(" ")).trimmed();
    if (characterCount(text) <= 160) return fromQ(text);
    const QString kept = firstCharacters(text, 160);
    // Git verbs whose step fell behind the cut are named after the ellipsis, for example "[git
    // commit, git push]". Without them, later checks would miss a commit or push at the end of a
    // long command.
    QStringList hidden;
    for (const QString &verb : gitVerbsOf(text))
        if (!kept.contains(QStringLiteral("git ") + verb)) hidden.push_back(QStringLiteral("git ") + verb);
    if (hidden.isEmpty()) return fromQ(kept + QStringLiteral("\u2026"));
    return fromQ(kept + QStringLiteral("\u2026 [") + hidden.join(QStringLiteral(", ")) + QStringLiteral("]"));
}

std::vector<std::string> gitVerbs(std::string_view text)
{
    std::vector<std::string> out;
    for (const QString &verb : gitVerbsOf(toQ(text))) out.push_back(fromQ(verb));
    return out;
}

std::string closingReport(std::string_view closingText, std::string_view replyText)
{
    // The reply as a whole is used only when there is no closing text.
    const std::string_view whole = closingText.empty() ? replyText : closingText;
    // Very long text is first reduced by bytes to its two ends, so grapheme counting runs over a
    // bounded amount.
    const QString text = whole.size() <= replyHeadBytes + replyTailBytes
        ? toQ(whole).trimmed()
        : (toQ(utf8PrefixWithin(whole, replyHeadBytes)) + QStringLiteral("\n\n") + toQ(utf8SuffixWithin(whole, replyTailBytes))).trimmed();
    const std::vector<qsizetype> marks = boundaries(text);
    const qsizetype count = qsizetype(marks.size()) - 1;
    // Up to 2000 characters are kept whole. Beyond that the report has 600 from the front and 1400
    // from the back; of 5000 characters, 600 to 3600 form the middle, which is searched for an
    // open offer.
    if (count <= 2000) return fromQ(text);
    const QString head = text.left(marks[600]);
    const qsizetype tailStart = marks[size_t(count - 1400)];
    const QString middle = text.mid(head.size(), tailStart - head.size());

    QString note;
    const QStringList paragraphs = middle.split(QStringLiteral("\n\n"));
    // Walks backwards, so the latest paragraph with a question mark or an offer wins and only one
    // is quoted.
    for (auto it = paragraphs.rbegin(); it != paragraphs.rend(); ++it) {
        const QString paragraph = it->trimmed();
        if (paragraph.contains(u'?') || matches(patterns().offer, paragraph)) {
            note = QStringLiteral("(") + QString::fromLatin1(kOfferWords) + QStringLiteral(": \u2026") + lastCharacters(paragraph, 300)
                   + QStringLiteral(")\n[\u2026]\n");
            break;
        }
    }
    // The note takes its room from the tail: a note of 360 characters leaves 1040, so the two
    // together stay at 1400.
    const qsizetype tailLength = std::max<qsizetype>(0, 1400 - characterCount(note));
    const QString tail = text.mid(marks[size_t(count - tailLength)]);
    return fromQ(head + QStringLiteral("\n[\u2026]\n") + note + tail);
}

// Shows the last 20 lines, and of the earlier ones just those with a commit or push. With 25
// lines, the first five are filtered and the rest are shown.
std::string toolsText(const std::vector<std::string> &tools)
{
    if (tools.empty()) return "(none)";
    std::vector<std::string> shown;
    const size_t lastStart = tools.size() > 20 ? tools.size() - 20 : 0;
    for (size_t i = 0; i < lastStart; ++i)
        if (namesShippingStep(toQ(tools[i]))) shown.push_back(tools[i]);
    shown.insert(shown.end(), tools.begin() + std::ptrdiff_t(lastStart), tools.end());
    std::string out;
    for (size_t i = 0; i < shown.size(); ++i) {
        if (i) out += " \u00B7 ";
        out += shown[i];
    }
    return out;
}

// Describes the repository for the prompt, or gives nothing when it is unknown whether the tree is
// dirty.
std::optional<std::string> repositoryLine(const RepositoryState &repository, const std::vector<std::string> &tools)
{
    if (!repository.dirty) return std::nullopt;
    const int ahead = repository.ahead;
    // Unpushed commits that were there before this turn: 3 ahead with one commit this turn leaves
    // 2. The result can fall below zero when the turn's commits are already pushed, which is why
    // the tests below use "at most 0".
    const int older = ahead - commitsOfThisTurn(tools);
    const std::string tree = *repository.dirty ? "the working tree has uncommitted changes" : "working tree clean \u2014 nothing uncommitted";
    const auto commits = [](int count) { return std::to_string(count) + (count == 1 ? " commit" : " commits"); };
    std::string branch;
    // The order matters: a missing upstream is handled before the count of commits ahead is used.
    // For 3 ahead and 2 older, the last case applies and tells the model that pushing is not a
    // next step.
    if (repository.noUpstream) branch = "the branch has no upstream yet";
    else if (older <= 0 && ahead < 1) branch = "nothing to push";
    else if (older <= 0) branch = "the branch has " + std::to_string(ahead) + " unpushed commit" + (ahead == 1 ? "" : "s") + ", all from this turn";
    else
        branch = "the branch is " + commits(ahead) + " ahead of its upstream, " + std::to_string(older)
                 + " of them from before this turn \u2014 the user pushes rarely, so pushing is not a next step";
    return "Repo: " + tree + "; " + branch + ".\n";
}

// Joins the fixed instructions with the turn's data. The user's text follows the instruction body
// directly, so that body has to end where the text can begin.
std::string prompt(const Inputs &inputs, const std::string &report)
{
    std::string out;
    out += suggesterInstructionsOpening();
    out += kOfferWords;
    out += suggesterInstructionsBody();
    // Only the first 2000 characters of the user's message go in.
    out += fromQ(firstCharacters(toQ(inputs.userText).trimmed(), 2000));
    out += "\nAssistant: " + report;
    out += "\nTools it ran this turn: " + toolsText(inputs.tools) + "\n";
    if (auto line = repositoryLine(inputs.repository, inputs.tools)) out += *line;
    return out;
}

ParsedReply parseReply(std::string_view reply)
{
    const QString text = toQ(reply);
    ParsedReply parsed;
    bool sawNextMove = false;
    std::optional<QString> suggestion;
    for (const QString &line : text.split(u'\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = patterns().answerLine.match(line);
        // Lines without a known label are ignored, so the model may reason around its answer.
        if (!match.hasMatch() || !match.hasCaptured(1) || !match.hasCaptured(2)) continue;
        const QString value = withoutEndCharacters(match.captured(2), u"*_` ");
        if (match.captured(1).toLower().startsWith(QStringLiteral("next"))) {
            sawNextMove = true;
            // Only the start of the value is read, so "user, they must decide" still means the
            // user. An unknown value leaves the move as it was.
            const QString lowered = value.toLower();
            if (lowered.startsWith(QStringLiteral("user"))) parsed.nextMove = NextMove::User;
            else if (lowered.startsWith(QStringLiteral("assistant"))) parsed.nextMove = NextMove::Assistant;
        } else if (!suggestion) {
            // The first suggestion line wins, whereas a later next-move line overrides an earlier
            // one.
            suggestion = value;
        }
    }
    // A reply with neither label is taken as a bare suggestion. A reply that names a move but no
    // suggestion leaves the suggestion untouched, so its reasoning text is not mistaken for one.
    if (suggestion) parsed.suggestion = fromQ(*suggestion);
    else if (!sawNextMove) parsed.suggestion = std::string(reply);
    return parsed;
}

// Peels from the outside in: the tag, then the label, then the quotes. A tagged text of
// Suggestion: "run the tests" comes out as run the tests.
std::optional<std::string> unwrap(std::string_view text)
{
    QString value = toQ(text).trimmed();
    const QRegularExpressionMatch tag = patterns().wrapperTag.match(value);
    if (tag.hasMatch()) value = tag.captured(2).trimmed();
    const QRegularExpressionMatch label = patterns().labelPrefix.match(value);
    if (label.hasMatch()) value.remove(0, label.capturedEnd(0));
    // No length limit here, so vetting can still reject a text for being too long.
    return cleanOneLineReply(fromQ(value), std::nullopt, false);
}

// True for a final question mark, or for an asking phrase within the last 200 characters, as in
// "want me to push it. Just say so."
bool endsWithOpenQuestion(std::string_view reply)
{
    const QString text = toQ(reply).trimmed();
    if (text.isEmpty()) return false;
    if (text.endsWith(u'?')) return true;
    return matches(patterns().openQuestion, lastCharacters(text, 200).toLower());
}

// Looks for the verb's past tense in text that is already lowered. One mention without a negation
// before it is enough: "not yet pushed" alone gives false, while "pushed to main" gives true.
bool reportsDone(std::string_view loweredReply, std::string_view verb)
{
    // Commit doubles its last letter; the other verbs passed here, push and deploy, just take
    // "ed".
    const QString pastTense = verb == "commit" ? QStringLiteral("committed") : toQ(verb) + QStringLiteral("ed");
    const QRegularExpression pattern = compile(QStringLiteral("\\b") + QRegularExpression::escape(pastTense) + QStringLiteral("\\b"),
                                               Case::Sensitive);
    if (!pattern.isValid()) return false;
    const QString text = toQ(loweredReply);
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (!matches(patterns().negationBefore, text.left(match.capturedStart(0)))) return true;
    }
    return false;
}

bool changedSomething(const std::vector<std::string> &tools)
{
    for (const std::string &tool : tools) {
        const QString line = toQ(tool);
        // The tool's name ends at the first colon or blank: "Bash: touch a" gives "bash".
        qsizetype end = 0;
        while (end < line.size() && line[end] != u':' && !line[end].isSpace()) ++end;
        const QString name = line.left(end).toLower();
        if (isOneOf(name, kChangeTools)) return true;
        // For tools outside the list above, only a shell command can still show a change.
        if (name != QStringLiteral("bash")) continue;
        if (matches(patterns().writeCommand, line)) return true;
        for (const QString &verb : gitVerbsOf(line))
            if (isOneOf(verb, kWorkingTreeVerbs)) return true;
    }
    return false;
}

// Returns the first rule the suggestion breaks, or nothing when it may be shown. Rules on the
// text's own form come first; those that weigh it against the reply, the tools and the repository
// follow.
std::optional<Rejection> vet(std::string_view subjectText, std::string_view replyText, const std::vector<std::string> &tools,
                             const RepositoryState &repository)
{
    const Patterns &p = patterns();
    const QString subject = toQ(subjectText);
    const QString lowered = subject.toLower();
    const QString loweredReply = toQ(replyText).toLower();
    const qsizetype words = wordsOf(subject).size();
    const bool openQuestion = endsWithOpenQuestion(replyText);

    // Twelve words still pass.
    if (words > 12) return Rejection::TooManyWords;
    if (words <= 1 && !subject.startsWith(u'/') && !isOneOf(lowered, kOneWordReplies) && !openQuestion) return Rejection::TooFewWords;
    if (characterCount(subject) >= 100) return Rejection::TooLong;
    // Needs a capital after the stop, so a single sentence with a final full stop passes.
    if (matches(p.sentenceBreak, subject)) return Rejection::MultipleSentences;
    if (subject.contains(u'\n') || subject.contains(u'*')) return Rejection::Formatting;
    if (matches(p.parenthesised, subject) || matches(p.bracketed, subject)) return Rejection::MetaWrapped;
    if (matches(p.leadingLabel, subject)) return Rejection::StrayLabel;
    if (lowered == QStringLiteral("done") || lowered == QStringLiteral("nothing found") || lowered == QStringLiteral("nothing found.")
        || lowered.startsWith(QStringLiteral("nothing to suggest")) || lowered.startsWith(QStringLiteral("no suggestion")))
        return Rejection::SaysNothingToSuggest;
    if (matches(p.evaluative, lowered)) return Rejection::Evaluative;
    if (matches(p.assistantVoice, subject)) return Rejection::AssistantVoice;
    if (matches(p.ownFraming, lowered)) return Rejection::AssistantsOwnFraming;
    if (matches(p.cutOff, lowered)) return Rejection::SaysTurnWasCutOff;
    // When the reply ends in an open question, "yes" or "push it" is a fair answer, so the
    // remaining rules are skipped.
    if (openQuestion) return std::nullopt;

    const int older = repository.ahead - commitsOfThisTurn(tools);
    for (size_t i = 0; i < kShippingVerbs.size(); ++i) {
        const std::string_view verb = kShippingVerbs[i];
        const QRegularExpression named = compile(QStringLiteral("\\b") + toQ(verb) + QStringLiteral("\\b"), Case::Sensitive);
        if (!matches(named, lowered)) continue;
        if (reportsDone(fromQ(loweredReply), verb)) return Rejection::ReplySaysItsDone;
        // The tool lines count as evidence even when the reply does not mention the step.
        if (std::any_of(tools.begin(), tools.end(), [&](const std::string &line) { return matches(p.gitStep[i], toQ(line)); }))
            return Rejection::ToolLogSaysItRan;
        // With an unknown repository state the git rules have nothing to go on.
        if (!repository.dirty) continue;
        if (verb == "commit") {
            if (!*repository.dirty) return Rejection::GitSaysNothingToDo;
        } else if (!repository.noUpstream) {
            // A push makes sense with unpushed commits or uncommitted changes, but not when
            // commits from before this turn are waiting. With 2 ahead and one commit this turn,
            // one is older and the push is refused.
            const bool somethingToPush = (repository.ahead > 0 || *repository.dirty) && older <= 0;
            if (!somethingToPush) return Rejection::GitSaysNothingToDo;
        }
    }
    // Deploying has no git step to look up, so the reply's wording is the only evidence.
    if (matches(p.deployWord, lowered) && reportsDone(fromQ(loweredReply), "deploy")) return Rejection::ReplySaysItsDone;
    // Shipping is pointless when the reply says nothing changed and no tool line shows a change.
    // Commit and push are exempt when the repository state is known, because the loop above has
    // already judged them by it.
    if (matches(p.shippingStep, lowered) && matches(p.changedNothing, loweredReply) && !changedSomething(tools)
        && !(repository.dirty && matches(p.commitOrPush, lowered)))
        return Rejection::TurnChangedNothing;
    // Suggesting a check makes no sense when the reply leaves that check to the user.
    if (matches(p.verificationAction, lowered) && matches(p.handedToUser, loweredReply)) return Rejection::CheckHandedToUser;
    // Asking to build "it" does not fit a reply that already reads as finished and verified.
    if (matches(p.buildIt, subject) && matches(p.alreadyVerified, loweredReply)) return Rejection::ReadsAsAlreadyVerified;
    return std::nullopt;
}

} // namespace detail

} // namespace tamb::AssistantSuggester
