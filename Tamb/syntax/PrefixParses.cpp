#include "syntax/PrefixParses.h"

#include "syntax/ColouringRecord.h"
#include "syntax/HighlighterLanguage.h"
#include "syntax/HighlighterLimits.h"
#include "syntax/ParseBudget.h"
#include "syntax/QueryLoaders.h"
#include "syntax/TextPositions.h"

#include "foundation/Dispatch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace tamb::syntax {

std::optional<int64_t> provisionalPrefixLength(const TextSource &text, int64_t focusOffset)
{
    const int64_t length = text.length();
    if (length <= kMaxSyncParseLength) return std::nullopt;
    int64_t aim = std::min(length, focusOffset) + 48000;
    if (aim <= 95999) {
        aim = 96000;
    } else {
        aim = std::min(aim, length - 1);
        if (aim > 2000000) return std::nullopt;
    }
    // The first line break from `aim` on, read a piece at a time.
    std::u16string piece;
    for (int64_t at = aim; at < length; at += int64_t(piece.size())) {
        piece = text.substring({static_cast<std::ptrdiff_t>(at), static_cast<std::ptrdiff_t>(std::min<int64_t>(4096, length - at))});
        if (const size_t found = piece.find(u'\n'); found != std::u16string::npos) {
            const int64_t prefixLength = at + int64_t(found) + 1;
            if (prefixLength >= length) return std::nullopt;
            return prefixLength;
        }
    }
    return std::nullopt;
}

namespace {

// The main thread waits this long at most for a parse ahead still running.
constexpr auto kLongestWait = std::chrono::milliseconds(250);
// Parses ahead that no editor took are let go beyond this many.
constexpr size_t kMostKept = 4;

struct Ahead {
    enum class State { Running, Done, GivenUp };
    State state = State::Running;
    // What is parsed: the text an editor shows is this one only when its
    // prefix is the same.
    const TSLanguage *grammar = nullptr;
    int64_t prefixLength = 0;
    std::u16string prefix;
    SyntaxTree tree;
    // The thread that asked for the parse, and whether its runner began.
    std::thread::id owner = std::this_thread::get_id();
    bool started = false;
};

struct Store {
    std::mutex lock;
    std::condition_variable landed;
    std::deque<std::shared_ptr<Ahead>> kept;
};

Store &store()
{
    static Store *shared = new Store;
    return *shared;
}

std::atomic<uint64_t> parsedAheadCount{0};
std::atomic<uint64_t> takenCount{0};
std::atomic<uint64_t> parsedOnMainCount{0};

} // namespace

std::function<void()> PrefixParses::parseAhead(std::filesystem::path url, std::shared_ptr<const TextSource> text, int64_t focusOffset,
                                               std::chrono::microseconds budget)
{
    if (!text || text->length() <= kMaxSyncParseLength || text->length() > HighlighterLanguage::maxColouredLength) return {};
    // What the editor's first colouring finds: the language of the file and
    // its text, and the prefix for its focus (longer ones it parses in the
    // background itself).
    const TSLanguage *grammar = detectLanguageOfText(url, *text).grammar();
    const std::optional<int64_t> prefixLength = grammar ? provisionalPrefixLength(*text, focusOffset) : std::nullopt;
    if (!prefixLength || *prefixLength > 256000) return {};
    auto ahead = std::make_shared<Ahead>();
    ahead->grammar = grammar;
    ahead->prefixLength = *prefixLength;
    ahead->prefix = text->substring({0, static_cast<std::ptrdiff_t>(*prefixLength)});
    {
        Store &shared = store();
        std::lock_guard<std::mutex> hold(shared.lock);
        shared.kept.push_back(ahead);
        while (shared.kept.size() > kMostKept) shared.kept.pop_front();
    }
    // An editor that asks for the prefix before the parse runs waits for it;
    // one left unrun lets it go.
    auto unrun = std::shared_ptr<void>(nullptr, [ahead](void *) {
        Store &shared = store();
        {
            std::lock_guard<std::mutex> hold(shared.lock);
            if (ahead->state != Ahead::State::Running) return;
            ahead->state = Ahead::State::GivenUp;
        }
        shared.landed.notify_all();
    });
    return [document = url.string(), text = std::move(text), budget, ahead, unrun]() mutable {
        Store &shared = store();
        {
            std::lock_guard<std::mutex> hold(shared.lock);
            if (ahead->state != Ahead::State::Running) return;
            ahead->started = true;
        }
        SyntaxTree tree;
        TSParser *parser = ts_parser_new();
        if (ts_parser_set_language(parser, ahead->grammar)) {
            const ColouringScope recorded(document);
            ChunkReader reader{text.get(), ahead->prefixLength, 16384, {}};
            tree = SyntaxTree(parseWithinBudget(parser, nullptr, reader.input(), budget));
        }
        ts_parser_delete(parser);
        text.reset();
        ++parsedAheadCount;
        {
            std::lock_guard<std::mutex> hold(shared.lock);
            if (ahead->state == Ahead::State::Running) {
                ahead->tree = std::move(tree);
                ahead->state = Ahead::State::Done;
            }
        }
        shared.landed.notify_all();
    };
}

PrefixParses::Taken PrefixParses::take(const TextSource &text, int64_t prefixLength, const TSLanguage *grammar)
{
    Store &shared = store();
    std::unique_lock<std::mutex> hold(shared.lock);
    std::optional<std::u16string> prefix;
    std::shared_ptr<Ahead> found;
    for (const std::shared_ptr<Ahead> &ahead : shared.kept) {
        if (ahead->grammar != grammar || ahead->prefixLength != prefixLength) continue;
        if (!prefix) prefix = text.substring({0, static_cast<std::ptrdiff_t>(prefixLength)});
        if (*prefix != ahead->prefix) continue;
        found = ahead;
        break;
    }
    if (!found) return {};
    std::erase(shared.kept, found);
    const auto waitStarted = std::chrono::steady_clock::now();
    // A parse its own thread has yet to run (a queue that ran the read on
    // this thread) would never land while this thread waits.
    const bool runnable = found->started || found->owner != std::this_thread::get_id();
    const bool landed = runnable && shared.landed.wait_for(hold, kLongestWait, [&] { return found->state != Ahead::State::Running; }) &&
                        found->state == Ahead::State::Done;
    found->state = Ahead::State::GivenUp;
    const double waited = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - waitStarted).count();
    hold.unlock();
    syntaxPerfLog([&] {
        char line[160];
        std::snprintf(line, sizeof line, "[launch] prefix of %lld units parsed ahead: %s, waited for %.2f ms",
                      static_cast<long long>(prefixLength), landed ? "taken" : "not in time", waited);
        return std::string(line);
    });
    if (!landed) return {};
    ++takenCount;
    return {found->tree ? Outcome::Parsed : Outcome::OverBudget, std::move(found->tree)};
}

void PrefixParses::countParsedInPlace()
{
    if (isMainThread()) ++parsedOnMainCount;
}

PrefixParses::Counts PrefixParses::counts()
{
    return {parsedAheadCount.load(), takenCount.load(), parsedOnMainCount.load()};
}

} // namespace tamb::syntax
