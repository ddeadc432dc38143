// A work tree's index file, read for entries at a merge stage before a
// whole-tree stage: any bytes end in an answer or in none (git is asked
// then), and an answer comes only of a file with an index's header and
// room for its checksum.

#include "FuzzSupport.h"

#include "git/GitRepository.h"

using namespace tamb;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view bytes = fuzzing::text(data, size);
    const std::optional<bool> conflict = indexBytesHoldConflict(bytes);
    if (conflict) TAMB_FUZZ_CHECK(bytes.size() >= 12 + 20 && bytes.substr(0, 4) == "DIRC");
    return 0;
}
