// A chat's file as the transcript store finds it on disk. A file that
// decodes encodes to a file that decodes to the same chat; the store's
// reader and the titles never fail on it.

#include "FuzzSupport.h"

#include "assistant/chat/PersistedChat.h"
#include "foundation/Date.h"

using namespace tamb;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view input = fuzzing::text(data, size);
    (void)decodeStoredChat(input);
    auto decoded = PersistedAssistantSession::decode(input);
    if (!decoded) return 0;
    const std::string encoded = decoded->encode();
    auto again = PersistedAssistantSession::decode(encoded);
    TAMB_FUZZ_CHECK(again);
    TAMB_FUZZ_CHECK(again->encode() == encoded);
    (void)decoded->displayTitle();
    (void)decoded->opening();
    (void)decoded->forked(Date::fromUnix(1700000000)).encode();
    return 0;
}
