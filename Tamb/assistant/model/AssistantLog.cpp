#include "assistant/model/AssistantLog.h"

#include <mutex>

#include "assistant/model/SecretScrubber.h"
#include "foundation/Log.h"

namespace tamb {

namespace {

std::mutex &observerMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::function<void(const std::string &)> &observer()
{
    static std::function<void(const std::string &)> current;
    return current;
}

} // namespace

void assistantLog(std::string_view message)
{
    const std::string scrubbed = scrubSecrets(message);
    Log::assistant().info(scrubbed);
    std::lock_guard lock(observerMutex());
    if (observer()) observer()(scrubbed);
}

void setAssistantLogObserver(std::function<void(const std::string &)> newObserver)
{
    std::lock_guard lock(observerMutex());
    observer() = std::move(newObserver);
}

} // namespace tamb
