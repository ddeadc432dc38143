// How long attaching a photo holds the main thread: the call itself, and
// the main-thread step that puts the prepared picture into the composer.
// Decoding, scaling, encoding and storing run on the image queue and are
// not counted; the budget for the main thread is one frame (16 ms).
//
//   build/bench/tamb_chat_attach_bench
//
// BM_AttachPhotoMainThread: a 4000 x 3000 JPEG photo, main-thread time per
// attachment (manual time: only the two main-thread steps).
// BM_DraftSaveFivePhotos: a keystroke's draft save (signature and record)
// with five ~10 MB photos in the composer.
// BM_RestoreFivePhotos: restoring that chat's record into a new chat, on the
// main thread; the photos are read and decoded on the image queue after.

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "../BenchTurnQueue.h"
#include "../support/BenchChatHub.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantImageStore.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/chat/ComposerImages.h"
#include "assistant/chat/PersistedChat.h"
#include "../BenchTemporaryFolder.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"

namespace tamb {
namespace {

using MainQueue = benchsupport::SharedTurnQueue;

std::string photo()
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    std::mt19937 random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) line[x] = qRgb((x * 255) / 4000, (y * 255) / 3000, int(random() & 63));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "jpg", 90);
    return bytes.toStdString();
}

void BM_AttachPhotoMainThread(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    MainQueue queue;
    benchsupport::ChatHubParts parts;
    AssistantImageStore images(std::nullopt); // no folder: nothing is written
    AssistantHub::Environment environment = parts.environment(queue);
    environment.imageStore = &images;
    auto hub = std::make_shared<AssistantHub>(std::move(environment));
    auto chat = AssistantState::make(hub);
    const std::string bytes = photo();
    double worst = 0;

    for (auto _ : state) {
        std::string copy = bytes;
        const auto start = Clock::now();
        chat->attachImage(std::move(copy));
        double mainThread = std::chrono::duration<double>(Clock::now() - start).count();
        // The picture is prepared elsewhere; only its arrival runs here.
        while (chat->pendingAttachments() > 0) {
            const auto step = Clock::now();
            if (queue.runOne()) mainThread += std::chrono::duration<double>(Clock::now() - step).count();
            else std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        while (queue.runOne()) {
        }
        if (std::getenv("TAMB_BENCH_TRACE")) std::fprintf(stderr, "%.2f ms\n", mainThread * 1000);
        worst = std::max(worst, mainThread);
        state.SetIterationTime(mainThread);
        chat->setAttachments({});
    }
    state.counters["worst_ms"] = worst * 1000;
}
BENCHMARK(BM_AttachPhotoMainThread)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// A photo-sized picture of noise: its PNG does not compress, about 10 MB.
std::string noisePhoto(std::mt19937_64 &random)
{
    QImage image(1568, 1568, QImage::Format_RGBA8888);
    for (int row = 0; row < image.height(); ++row) {
        auto *line = reinterpret_cast<uint64_t *>(image.scanLine(row));
        for (qsizetype word = 0; word < image.bytesPerLine() / 8; ++word) line[word] = random();
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes.toStdString();
}

// Made once, before any picture is decoded on the image queue: Qt's image
// plugins are first loaded on one thread only.
const std::vector<std::string> &photos()
{
    static const std::vector<std::string> made = [] {
        std::mt19937_64 random(43);
        std::vector<std::string> list;
        for (int index = 0; index < 5; ++index) list.push_back(noisePhoto(random));
        return list;
    }();
    return made;
}

// A chat whose composer holds five large photos, stored in a real image
// folder, with the hub it runs on.
struct FivePhotoChat {
    MainQueue queue;
    benchsupport::ChatHubParts parts;
    benchsupport::TemporaryFolder folder{"tamb-photo-bench"};
    AssistantImageStore images{folder.path() + "/AssistantImages"};
    std::shared_ptr<AssistantHub> hub;
    std::shared_ptr<AssistantState> chat;

    FivePhotoChat()
    {
        AssistantHub::Environment environment = parts.environment(queue);
        environment.imageStore = &images;
        hub = std::make_shared<AssistantHub>(std::move(environment));
        chat = AssistantState::make(hub);
        for (const std::string &photo : photos()) chat->attachImage(std::string(photo));
        settle(*chat);
    }
    void settle(const AssistantState &state)
    {
        while (state.pendingAttachments() > 0)
            if (!queue.runOne()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        while (queue.runOne()) {
        }
    }
};

void BM_DraftSaveFivePhotos(benchmark::State &state)
{
    FivePhotoChat setup;
    if (setup.chat->attachments().size() != 5) state.SkipWithError("the photos were not attached");
    int keystroke = 0;
    for (auto _ : state) {
        setup.chat->setDraft("typed " + std::to_string(++keystroke));
        benchmark::DoNotOptimize(setup.chat->persistIfChanged());
    }
}
BENCHMARK(BM_DraftSaveFivePhotos)->Unit(benchmark::kMillisecond);

void BM_RestoreFivePhotos(benchmark::State &state)
{
    FivePhotoChat setup;
    const std::optional<PersistedAssistantSession> record = setup.chat->persistIfChanged();
    if (!record || !record->attachments || record->attachments->size() != 5) state.SkipWithError("no record of five photos");
    std::shared_ptr<AssistantState> copy;
    for (auto _ : state) {
        copy = AssistantState::make(setup.hub);
        copy->restore(*record);
        state.PauseTiming();
        composer_images::imageQueue().waitUntilIdleBlocking();
        setup.settle(*copy);
        copy.reset(); // its photos are freed outside the count
        state.ResumeTiming();
    }
}
// Each restore is followed, outside the count, by reading and decoding the
// photos: a fixed number of rounds keeps the run short.
BENCHMARK(BM_RestoreFivePhotos)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
} // namespace tamb

BENCHMARK_MAIN();
