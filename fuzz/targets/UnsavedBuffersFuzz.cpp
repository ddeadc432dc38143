// The backups of unsaved documents as a restart finds them: a key from the
// stored state names a file of the backup folder, never one outside it; a
// backup reads back exactly, or (not UTF-8) not at all; a stored text reads
// back exactly before and after it reaches the disk.

#include "FuzzSupport.h"

#include <filesystem>

#include "foundation/AtomicFile.h"
#include "foundation/Dispatch.h"
#include "foundation/Utf8.h"
#include "workspace/UnsavedBufferStore.h"

using namespace tamb;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static UnsavedBufferStore &store = [] () -> UnsavedBufferStore & {
        const std::string folder = std::string(fuzzing::temporaryFolder()) + "/UnsavedBuffers";
        std::filesystem::create_directories(folder);
        return *new UnsavedBufferStore(folder);
    }();
    const std::string_view input = fuzzing::text(data, size);
    const size_t feed = input.find('\n');
    const std::string key(input.substr(0, feed));
    const std::string_view contents = feed == std::string_view::npos ? std::string_view() : input.substr(feed + 1);

    const auto path = store.filePath(key);
    TAMB_FUZZ_CHECK(path.has_value() == UnsavedBufferStore::isValidKey(key));
    if (!path) {
        TAMB_FUZZ_CHECK(!store.readText(key));
        TAMB_FUZZ_CHECK(!store.store(std::string(contents), key));
        return 0;
    }
    TAMB_FUZZ_CHECK(key.find('/') == std::string::npos && key.find('\0') == std::string::npos);
    TAMB_FUZZ_CHECK(key != "." && key != "..");
    TAMB_FUZZ_CHECK(path->starts_with(*store.directory() + "/"));

    TAMB_FUZZ_CHECK(writeFileAtomically(*path, contents));
    const auto read = store.readText(key);
    TAMB_FUZZ_CHECK(read.has_value() == isValidUtf8(contents));
    if (read) TAMB_FUZZ_CHECK(*read == contents);

    if (isValidUtf8(contents)) {
        const std::string text = std::string(contents) + "!";
        TAMB_FUZZ_CHECK(store.store(text, key));
        TAMB_FUZZ_CHECK(store.readText(key) == text);
        store.flushPending();
        TAMB_FUZZ_CHECK(store.readText(key) == text);
    }
    store.remove(key);
    store.queue().waitUntilIdleBlocking();
    return 0;
}
