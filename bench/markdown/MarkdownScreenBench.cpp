// A finished agent reply with 50 images and 20 tables on screen, the way the
// transcript shows it: rendered once, laid out once in the column's width,
// then redrawn 100 times as the view scrolls over it, a viewport at a time.
// The anchor is the first draw of the same run (render, layout and draw,
// while the images still decode). Every redraw must stay within a frame
// (16 ms), and every image must be decoded once.
#include "../BenchTemporaryFolder.h"

#include "assistant/ui/markdown/MarkdownBlocks.h"
#include "assistant/ui/markdown/MarkdownImages.h"
#include "assistant/ui/markdown/ProseText.h"
#include "richtext/RichImage.h"
#include "richtext/RichTextLayout.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>
#include "../support/BenchTiming.h"

namespace {

using namespace tamb;

constexpr int kImages = 50;
constexpr int kTables = 20;
constexpr int kRedraws = 100;
constexpr double kSize = 15;
constexpr double kColumn = 720;
const QSize kViewport(760, 900);

benchsupport::TemporaryFolder &folder()
{
    static benchsupport::TemporaryFolder instance("markdown-screen");
    return instance;
}

// Screenshots of the sizes agents attach, each its own file.
void writeImages()
{
    for (int i = 0; i < kImages; ++i) {
        QImage image(QSize(400 + 37 * (i % 20), 240 + 23 * (i % 11)), QImage::Format_RGB32);
        image.fill(QColor::fromHsv((i * 37) % 360, 120, 220));
        QPainter painter(&image);
        painter.fillRect(QRect(20, 20, image.width() / 2, image.height() / 3), Qt::white);
        painter.end();
        image.save(QString::fromStdString(folder().path() + "/shot" + std::to_string(i) + ".png"));
    }
}

std::string reply()
{
    std::string text;
    for (int i = 0; i < kImages; ++i) {
        text += "## Screen " + std::to_string(i) + "\n\nThe **dialog** after step " + std::to_string(i)
            + " shows the `Save` button where it was; the layout below is what the test captured:\n\n"
            + "![shot " + std::to_string(i) + "](shot" + std::to_string(i) + ".png)\n\n";
        if (i % (kImages / kTables) == 0) {
            text += "| case | before | after | note |\n|---|:-:|--:|---|\n";
            for (int row = 0; row < 6; ++row)
                text += "| row " + std::to_string(row) + " | " + std::to_string(row * 3) + " ms | " + std::to_string(row)
                    + " ms | the *same* as before |\n";
            text += "\n";
        }
    }
    return text;
}

AttrString rendered(const std::string &text)
{
    const auto lines = AssistantMarkdown::lines(text);
    return proseRunAttributedString(AssistantMarkdown::chunks(lines), kSize, kSize * 0.32, std::nullopt, false, {}, folder().path());
}

using benchsupport::millisecondsSince;

// The processor time of this thread: on a loaded machine the wall clock
// also counts the waits for a processor, which are no work of the draw's.
double threadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void BM_RedrawReplyWithImagesAndTables(benchmark::State &state)
{
    writeImages();
    const std::string text = reply();
    QImage viewport(kViewport, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        MarkdownImageCache::clear();
        const std::size_t decodesBefore = RichImage::decodeCount();

        const auto first = std::chrono::steady_clock::now();
        RichTextLayout layout(rendered(text), kColumn);
        viewport.fill(Qt::white);
        {
            QPainter painter(&viewport);
            layout.draw(painter, QPointF(20, 0), QRectF(QPointF(0, 0), QSizeF(kViewport)));
        }
        const double firstDraw = millisecondsSince(first);

        // Every image is asked for once it scrolls into view; the redraws
        // below go over the whole reply, so all of them decode.
        std::vector<double> redraws;
        std::vector<double> redrawsCPU;
        const double travel = std::max(0.0, layout.height() - kViewport.height());
        for (int k = 0; k < kRedraws; ++k) {
            QCoreApplication::processEvents();
            const double offset = travel * k / (kRedraws - 1);
            const auto start = std::chrono::steady_clock::now();
            const double startCPU = threadMilliseconds();
            viewport.fill(Qt::white);
            QPainter painter(&viewport);
            const QRectF clip(QPointF(0, 0), QSizeF(kViewport));
            layout.draw(painter, QPointF(20, -offset), clip);
            painter.end();
            redraws.push_back(millisecondsSince(start));
            redrawsCPU.push_back(threadMilliseconds() - startCPU);
        }
        QElapsedTimer wait;
        wait.start();
        while (RichImage::decodeCount() - decodesBefore < std::size_t(kImages) && wait.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

        state.counters["first_draw_ms"] = firstDraw;
        const auto slowest = std::max_element(redraws.begin(), redraws.end());
        state.counters["redraw_max_ms"] = *slowest;
        state.counters["redraw_max_index"] = double(slowest - redraws.begin());
        state.counters["redraws_over_16ms"] = double(std::count_if(redraws.begin(), redraws.end(), [](double ms) { return ms > 16; }));
        if (std::getenv("BENCH_VERBOSE"))
            for (std::size_t k = 0; k < redraws.size(); ++k) std::fprintf(stderr, "%zu %.2f %.2f\n", k, redraws[k], redrawsCPU[k]);
        state.counters["redraw_cpu_max_ms"] = *std::max_element(redrawsCPU.begin(), redrawsCPU.end());
        state.counters["redraw_mean_ms"] = std::accumulate(redraws.begin(), redraws.end(), 0.0) / double(redraws.size());
        state.counters["images_decoded"] = double(RichImage::decodeCount() - decodesBefore);
        state.counters["images_shown"] = double(layout.attachments().size());
        state.counters["table_cells"] = double(layout.cells().size());
        state.counters["height_px"] = layout.height();
        if (layout.attachments().size() != std::size_t(kImages)) state.SkipWithError("not every image shows");
        if (RichImage::decodeCount() - decodesBefore != std::size_t(kImages)) state.SkipWithError("an image was decoded more than once, or not at all");
    }
}

BENCHMARK(BM_RedrawReplyWithImagesAndTables)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
