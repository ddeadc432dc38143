// The application's settings file as it may be found after a crash or a
// hand edit. A file that reads is read whole and written back with nothing
// lost; one that does not is set aside byte for byte, never overwritten.

#include "FuzzSupport.h"

#include <filesystem>

#include "foundation/AtomicFile.h"
#include "foundation/DefaultsStore.h"

using namespace tamb;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view input = fuzzing::text(data, size);
    const std::string path = std::string(fuzzing::temporaryFolder()) + "/defaults.json";
    TAMB_FUZZ_CHECK(writeFileAtomically(path, input));

    JSONValue::Object stored;
    {
        DefaultsStore store(path);
        if (const auto aside = store.setAsidePath()) {
            TAMB_FUZZ_CHECK(store.loadError().has_value());
            const Result<std::string> kept = readFile(*aside);
            TAMB_FUZZ_CHECK(kept && *kept == input);
            std::filesystem::remove(*aside);
            return 0;
        }
        TAMB_FUZZ_CHECK(!store.loadError());
        stored = store.storedValues();
        for (const auto &[key, value] : stored) {
            TAMB_FUZZ_CHECK(store.value(key) == value);
            (void)store.string(key);
            (void)store.boolean(key);
            (void)store.number(key);
            (void)store.integer(key);
            (void)store.stringArray(key);
        }
        store.setString("fuzz.written", "yes");
        TAMB_FUZZ_CHECK(store.synchronize());
    }
    DefaultsStore reread(path);
    TAMB_FUZZ_CHECK(!reread.loadError());
    stored["fuzz.written"] = JSONValue("yes");
    TAMB_FUZZ_CHECK(reread.storedValues() == stored);
    return 0;
}
