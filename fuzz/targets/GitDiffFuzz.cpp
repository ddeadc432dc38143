// git's unified diff of one file, its hunk headers, and `cat-file --batch`
// answers. A parsed row's emphasis lies inside its text.

#include "FuzzSupport.h"

#include <QString>

#include "foundation/Utf8.h"
#include "git/GitBlobBatch.h"
#include "git/diff/DiffDocument.h"
#include "git/diff/HunkHeader.h"

using namespace tamb;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view input = fuzzing::text(data, size);
    // The diff reader decodes git's bytes before it parses them.
    const DiffDocument document = DiffDocument::parse(decodeUtf8Lossy(input));
    for (const DiffDocument::Row &row : document.rows) {
        const std::ptrdiff_t units = std::ptrdiff_t(QString::fromStdString(row.text).size());
        for (const TextRange &range : row.emphasis)
            TAMB_FUZZ_CHECK(range.location >= 0 && range.length >= 0 && range.end() <= units);
    }
    for (const std::string_view line : fuzzing::lines(input)) (void)HunkHeader::parse(line);
    for (const size_t count : {size_t(1), size_t(3)}) {
        const std::vector<GitBlobBatch::Object> objects = GitBlobBatch::parse(input, count);
        TAMB_FUZZ_CHECK(objects.size() == count);
    }
    for (const std::string_view line : fuzzing::lines(input)) (void)GitBlobBatch::parseHeader(line);
    return 0;
}
