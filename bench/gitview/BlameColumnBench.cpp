// Cost of one frame of the inline blame column in documents of growing
// size, scrolled to the middle: with the run labels already laid out (a
// scroll or a caret move) and with the label cache emptied first (a new
// blame). A frame visits only the runs in view, so the time must stay flat
// as the document grows.

#include "git/view/BlameGutterView.h"

#include "foundation/DefaultsStore.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/textview/TextView.h"
#include "WordloomTextView/timing/EngineClock.h"
#include "../support/BenchMain.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tamb;

struct Column {
    explicit Column(int lines) : defaults(directory.filePath(QStringLiteral("defaults.json")).toStdString())
    {
        wordloom::EngineClock::setShared(&clock);
        QString text;
        text.reserve(lines * 24);
        for (int i = 0; i < lines; ++i) text += QStringLiteral("line %1 of the text\n").arg(i);
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPointSizeF(12);
        view = std::make_unique<wordloom::TextView>(text, font, Qt::black, 1.2, false, true, true, 1.0, false, nullptr, nullptr, &clock);
        view->resize(1000, 800);
        column = new BlameGutterView(view.get(), nullptr, &defaults);
        view->show();
        QApplication::processEvents();
        // Runs of 1 to 7 lines from 200 commits.
        BlameData data;
        for (int i = 0, run = 0; i < lines + 1; ++run) {
            const std::string sha = std::string(32, 'a') + std::to_string(10000000 + run % 200);
            for (int k = 0; k < 1 + run % 7 && i < lines + 1; ++k, ++i) data.lines.push_back(sha);
            BlameCommit &commit = data.commits[sha];
            commit.sha = sha;
            commit.author = "Ada Lovelace";
            commit.summary = "A summary that needs a little room " + std::to_string(run % 200);
            commit.body = "First paragraph of the body.\n\n- a bullet\n- another bullet that goes on";
        }
        column->setBlame(std::make_shared<BlameData>(std::move(data)));
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
        view->layoutIfNeeded();
        column->layoutInEditor();
        image = QImage(column->size(), QImage::Format_ARGB32_Premultiplied);
    }
    void paint()
    {
        QPainter painter(&image);
        column->render(&painter);
    }

    QTemporaryDir directory;
    DefaultsStore defaults;
    wordloom::ManualEngineClock clock;
    std::unique_ptr<wordloom::TextView> view;
    BlameGutterView *column = nullptr;
    QImage image;
};

void BM_BlameColumnFrame(benchmark::State &state)
{
    Column column(int(state.range(0)));
    column.paint();
    for (auto _ : state) column.paint();
    wordloom::EngineClock::setShared(nullptr);
}

void BM_BlameColumnFirstFrame(benchmark::State &state)
{
    Column column(int(state.range(0)));
    for (auto _ : state) {
        column.column->setFont(QFont(QStringLiteral("DejaVu Sans"), 10 + int(state.iterations() % 2)));
        column.paint();
    }
    wordloom::EngineClock::setShared(nullptr);
}

} // namespace

BENCHMARK(BM_BlameColumnFrame)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlameColumnFirstFrame)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return benchsupport::runSelectedBenchmarks(argc, argv);
}
