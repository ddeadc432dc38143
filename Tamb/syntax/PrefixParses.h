#pragma once

#include "syntax/SyntaxTree.h"
#include "syntax/TextSource.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

struct TSLanguage;

namespace tamb::syntax {

// How many units from a long text's start the first colouring of a view
// shown at `focusOffset` parses at once: up to the end of the line 48,000
// units past the focus, and at least 96,000 units in. None for a text
// short enough to parse whole at once, and where the prefix would be the
// whole text or reach past 2,000,000 units.
std::optional<int64_t> provisionalPrefixLength(const TextSource &text, int64_t focusOffset);

// The prefixes of long documents about to be shown (a restored window's
// front documents, read from disk on a worker), parsed on a worker ahead of
// their editors: the editor's first colouring takes the tree rather than
// parsing the prefix on the main thread, or waits for the parse while it
// runs. Thread-safe.
class PrefixParses {
public:
    // The parse of the prefix of `text` (the document at `url`) that its
    // first colouring at `focusOffset` will parse, in the language found for
    // the file and its text, within `budget` of the processor time of the
    // thread that runs it (as the main thread's parse of it would be). It is
    // registered here, for the caller to run on a worker: an editor asking
    // for that prefix meanwhile waits for it, and one never run is let go.
    // None when the text has no prefix parsed at once.
    static std::function<void()> parseAhead(std::filesystem::path url, std::shared_ptr<const TextSource> text, int64_t focusOffset,
                                            std::chrono::microseconds budget);

    enum class Outcome {
        None,       // nothing parsed ahead for this text: the caller parses it
        Parsed,     // `tree` is the prefix's
        OverBudget, // the parse ahead ran past its budget, as the caller's would
    };
    struct Taken {
        Outcome outcome = Outcome::None;
        SyntaxTree tree;
    };
    // The parse ahead of `text`'s first `prefixLength` units in `grammar`,
    // handed over once; waits for one still running (at most a quarter of a
    // second, then it is given up and the caller parses).
    static Taken take(const TextSource &text, int64_t prefixLength, const TSLanguage *grammar);

    // An editor parsed a prefix itself (counted when on the main thread).
    static void countParsedInPlace();

    struct Counts {
        uint64_t parsedAhead = 0;
        uint64_t taken = 0;
        uint64_t parsedOnMainThread = 0;
    };
    // Since the process started (tests and diagnostics).
    static Counts counts();
};

} // namespace tamb::syntax
