// The run tasks of a folder as its stored state holds them: a task that
// reads writes back to itself; the name a task is made with is trimmed.

#include "FuzzSupport.h"

#include "foundation/records/FileViewState.h"

using namespace tamb;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    auto parsed = JSONValue::parseStrict(fuzzing::text(data, size));
    if (!parsed) return 0;
    std::vector<JSONValue> entries = parsed->isArray() ? *parsed->asArray() : std::vector<JSONValue>{*parsed};
    for (const JSONValue &entry : entries) {
        auto task = RunTask::fromJSON(entry);
        if (!task) continue;
        auto again = RunTask::fromJSON(task->toJSON());
        TAMB_FUZZ_CHECK(again);
        TAMB_FUZZ_CHECK(*again == *task);
        const RunTask made = RunTask::make(task->id, task->command, task->name, task->showInTerminal);
        TAMB_FUZZ_CHECK(made.id == task->id && made.command == task->command);
        TAMB_FUZZ_CHECK(!made.name || !made.name->empty());
    }
    return 0;
}
