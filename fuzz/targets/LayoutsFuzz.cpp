// A window's stored state (panes, tabs, the bottom panel, file view states,
// chat list, run tasks), as the workspace store finds it in the settings
// file. The strict reader and the salvage agree on a record that reads
// whole; what is salvaged writes back to a record that reads whole.

#include "FuzzSupport.h"

#include "workspace/WorkspaceState.h"
#include "workspace/WorkspaceStore.h"

using namespace tamb;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    auto parsed = JSONValue::parseStrict(fuzzing::text(data, size));
    if (!parsed) return 0;
    const auto strict = WorkspaceState::fromJSON(*parsed);
    auto salvaged = WorkspaceState::salvage(*parsed);
    TAMB_FUZZ_CHECK(salvaged.hasValue() == parsed->isObject());
    if (!salvaged) return 0;
    if (strict) {
        TAMB_FUZZ_CHECK(salvaged->leftOut.empty());
        TAMB_FUZZ_CHECK(salvaged->state == *strict);
    }
    WorkspaceState state = salvaged->state;
    const JSONValue written = state.toJSON();
    const auto reread = WorkspaceState::fromJSON(written);
    TAMB_FUZZ_CHECK(reread);
    TAMB_FUZZ_CHECK(reread->toJSON() == written);
    (void)state.allTabs();
    (void)state.holdsUnsavedText();
    state.reconcileFileMRU();
    (void)WorkspaceStore::referencedBufferKeys(state);
    const WorkspaceStore::StateMap states{{"/work", state}};
    (void)WorkspaceStore::encode(states);
    (void)WorkspaceStore::referencedChatIDs(states);
    return 0;
}
