// The Content-Length framing of a language server's (and tsserver's)
// output. A stream read in pieces gives the bodies the whole stream gives,
// and fails where it fails; the headers are read a bounded number of times
// however finely the stream comes.

#include "FuzzSupport.h"

#include <optional>
#include <string>
#include <vector>

#include "foundation/JSONValue.h"
#include "language/LSPFraming.h"

using namespace tamb;

namespace {

struct Outcome {
    std::vector<std::string> bodies;
    bool failed = false;
    size_t examined = 0;
};

Outcome readAll(const std::vector<std::string_view> &chunks)
{
    LSPFraming::Reader reader;
    Outcome outcome;
    for (std::string_view chunk : chunks) {
        if (reader.failure) break;
        reader.buffer += chunk;
        while (auto body = reader.next()) outcome.bodies.push_back(std::move(*body));
    }
    outcome.failed = reader.failure.has_value();
    outcome.examined = reader.examined;
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view input = fuzzing::text(data, size);
    (void)LSPFraming::contentLength(input.substr(0, std::min<size_t>(input.size(), 4096)));

    const Outcome whole = readAll({input});
    const Outcome pieces = readAll(fuzzing::pieces(input, 16));
    TAMB_FUZZ_CHECK(pieces.bodies == whole.bodies);
    TAMB_FUZZ_CHECK(pieces.failed == whole.failed);
    TAMB_FUZZ_CHECK(pieces.examined <= 4 * input.size() + 16);

    for (const std::string &body : whole.bodies) {
        TAMB_FUZZ_CHECK(LSPFraming::Reader{LSPFraming::frame(body)}.next() == body);
        (void)JSONValue::parseStrict(body);
    }
    return 0;
}
