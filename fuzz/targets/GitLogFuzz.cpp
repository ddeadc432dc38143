// git log output as the history, search and hover read it: the log format's
// records, the refs they carry, co-author trailers, a commit lookup's
// record, a commit's `--raw --numstat -z` file list and a count.

#include "FuzzSupport.h"

#include "foundation/Utf8.h"
#include "git/CommitLookupCache.h"
#include "git/GitCommitFiles.h"
#include "git/GitLog.h"

using namespace tamb;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view input = fuzzing::text(data, size);
    // The history decodes git's bytes before it parses them.
    const std::string decoded = decodeUtf8Lossy(input);
    for (const GitCommit &commit : GitLog::parse(decoded)) (void)commit;
    (void)GitLog::parseRefs(decoded);
    (void)GitLog::coAuthors(decoded, "Ada");
    (void)GitLog::parseTime(input);
    (void)GitCommit::parseCount(input);
    (void)CommitLookupCache::parseLogRecord(std::string(input));
    const GitCommitFiles::Listing listing = GitCommitFiles::parse(input, "/repo");
    TAMB_FUZZ_CHECK(listing.files.size() == listing.changes.size() || listing.failed);
    for (const GitCommitFile &file : listing.files) TAMB_FUZZ_CHECK(!file.relPath.empty());
    return 0;
}
