// Cron expressions as the agent's CronCreate calls give them (and chat
// files keep them): parsed, described, and their next fire found. A fire
// lies after the moment asked about, within the year the search covers,
// and matches the expression.

#include "FuzzSupport.h"

#include <ctime>

#include "assistant/ui/background/BackgroundWork.h"
#include "assistant/ui/background/CronDescription.h"

using namespace tamb;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view input = fuzzing::text(data, size);
    (void)describeCron(input, true);
    (void)describeCron(input, false);
    (void)CronSchedule::pieces(input);
    (void)CronSchedule::readDecimal(input);
    (void)CronSchedule::parseField(input, 0, 59);
    const auto schedule = CronSchedule::parse(input);
    if (!schedule) return 0;
    const Date now = Date::fromUnix(1767225600 + double(input.size()) * 3607);
    const auto fire = schedule->nextFire(now);
    if (!fire) return 0;
    TAMB_FUZZ_CHECK(*fire > now);
    TAMB_FUZZ_CHECK(fire->secondsSince(now) <= 367.0 * 86400);
    const std::time_t seconds = std::time_t(fire->unixTime());
    std::tm local{};
    localtime_r(&seconds, &local);
    TAMB_FUZZ_CHECK(local.tm_sec == 0);
    TAMB_FUZZ_CHECK(schedule->minutes.count(local.tm_min) && schedule->hours.count(local.tm_hour));
    TAMB_FUZZ_CHECK(schedule->months.count(local.tm_mon + 1));

    AssistantCronJob job;
    job.id = "fuzz";
    job.cron = std::string(input);
    job.prompt = "check";
    job.recurring = true;
    job.createdAt = now;
    (void)job.nextWakeup(now);
    return 0;
}
