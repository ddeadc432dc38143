// A paint of a pane's title holding what a terminal's program titled it
// with, after the title came through the terminal: a 70,000-character
// title (printf '\033]0;%s\007' of 70,000 letters) against a folder's name.
// Every later command repaints the title, so this is what each costs.
#include "look/fades/TitleFade.h"
#include "terminal/TerminalModel.h"
#include "terminal/TerminalSession.h"
#include "../support/BenchMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>

#include <string>

namespace {

void BM_PaneTitlePaintOfATerminalTitle(benchmark::State &state)
{
    const auto session = tamb::TerminalSession::create();
    const std::string text = state.range(0) > 0 ? std::string(size_t(state.range(0)), 'x') : std::string("project");
    session->terminal().feed("\x1b]0;" + text + "\x07");
    if (session->title().empty() || session->title()[0] != text[0]) state.SkipWithError("the title did not arrive");
    tamb::FadingTitle title([] { return 0.0; });
    title.setValue(QString::fromStdString(session->title()), false);
    const tamb::TitleFade::Ink ink{QFontDatabase::systemFont(QFontDatabase::GeneralFont), Qt::black};
    QImage canvas(600, 28, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&canvas);
        title.paint(painter, QRectF(0, 0, 600, 28), ink, 1);
    }
    state.counters["titleCharacters"] = double(title.value().size());
}
BENCHMARK(BM_PaneTitlePaintOfATerminalTitle)->Arg(0)->Arg(70000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    benchsupport::useOffscreenUnlessSet();
    QApplication application(argc, argv);
    return benchsupport::runSelectedBenchmarks(argc, argv);
}
