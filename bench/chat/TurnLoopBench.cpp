// Streams text deltas through a chat's turn loop: the provider yields each
// delta on its stream, the chat's queue delivers it, and the chat applies
// it to the live reply. The cost per delta must not grow with the reply.
//
//   build/bench/tamb_chat_bench
//
// BM_StreamDeltas/N: a whole turn of N deltas (items/s is deltas/s).
// BM_DeltaAtLength/L: one delta into a reply that already holds L deltas.

#include <benchmark/benchmark.h>

#include <deque>

#include "assistant/accounts/AccountUsageStore.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/config/AssistantModelCatalog.h"
#include "assistant/config/AssistantSettings.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"

namespace tamb {
namespace {

class DrainedQueue final : public DispatchQueue {
public:
    ~DrainedQueue() override { retire(); }
    void async(std::function<void()> work) override { m_work.push_back(std::move(work)); }
    const std::string &label() const override { return m_label; }
    void drain()
    {
        while (!m_work.empty()) {
            auto work = std::move(m_work.front());
            m_work.pop_front();
            work();
        }
    }

private:
    std::deque<std::function<void()>> m_work;
    std::string m_label = "org.tamb.bench-main";
};

class StreamProvider final : public AssistantProvider {
public:
    std::shared_ptr<AssistantEventStream> current;
    ProviderKind kind() const override { return ProviderKind::ClaudeCodeStreaming; }
    bool usesEditorTools() const override { return false; }
    std::shared_ptr<AssistantEventStream> stream(const AssistantRequest &) override
    {
        current = AssistantEventStream::make();
        return current;
    }
    void endSession(const std::string &) override {}
};

struct Bench {
    ManualClock clock;
    DrainedQueue queue;
    AssistantAccountStore accounts{nullptr};
    AssistantModelCatalog catalog;
    AssistantSettings settings{accounts, catalog, nullptr, nullptr};
    AccountUsageStore usage{&clock};
    std::shared_ptr<StreamProvider> provider = std::make_shared<StreamProvider>();
    std::shared_ptr<AssistantHub> hub;
    std::shared_ptr<AssistantState> chat;

    Bench()
    {
        AssistantHub::Environment environment;
        environment.settings = &settings;
        environment.usageStore = &usage;
        environment.clock = &clock;
        environment.queue = &queue;
        environment.makeProvider = [this](ProviderKind, const std::optional<std::string> &, AssistantPermissionMode,
                                          const AssistantCredential &, const AgentRunner &) -> std::shared_ptr<AssistantProvider> {
            return provider;
        };
        hub = std::make_shared<AssistantHub>(std::move(environment));
        chat = AssistantState::make(hub);
        chat->send("stream please", std::nullopt, std::vector<AssistantAttachment>());
        queue.drain();
    }
    void delta()
    {
        provider->current->yield(assistant_event::TextDelta{"word "});
        queue.drain();
    }
};

void BM_StreamDeltas(benchmark::State &state)
{
    const int64_t deltas = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        Bench bench;
        state.ResumeTiming();
        for (int64_t i = 0; i < deltas; ++i) bench.delta();
        bench.provider->current->finish();
        bench.queue.drain();
        benchmark::DoNotOptimize(bench.chat->messages().back()->content().size());
    }
    state.SetItemsProcessed(state.iterations() * deltas);
}
BENCHMARK(BM_StreamDeltas)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_DeltaAtLength(benchmark::State &state)
{
    Bench bench;
    for (int64_t i = 0; i < state.range(0); ++i) bench.delta();
    for (auto _ : state) bench.delta();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DeltaAtLength)->Arg(0)->Arg(2500)->Arg(5000)->Arg(10000)->Iterations(2000);

} // namespace
} // namespace tamb

BENCHMARK_MAIN();
