// The main thread's cost of a diff tab on a 100,000-line file (under
// 4 MiB) with 500 scattered changes, its context expanded up to the
// 20,000-row limit: showing the document, one frame after a wheel step and
// after a page, one character typed mid-file (the gate, the buffer mapping
// on the whole file, the local row update and the frame), and the re-diff
// that lands after it; a line command on the buffer mid-file; and, as
// single main-thread events with their
// longest and 99th-percentile times, scrolling by wheel and by page while
// the rows are still being laid in, and 100 characters typed. Each must
// stay within a 16 ms frame. The anchor is the text engine's own view on
// the same file, paging the same way.

#include "../BenchTemporaryFolder.h"
#include "../BenchTurnQueue.h"

#include "editor/model/EditorTab.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "git/diff/DiffDocument.h"
#include "git/diff/DiffExpansion.h"
#include "git/diff/view/DiffBodyView.h"
#include "git/diff/view/DiffGutterView.h"
#include "git/diff/view/DiffPaneView.h"

#include "workspace/AppModel.h"
#include "workspace/UnsavedBufferStore.h"
#include "workspace/WorkspaceStore.h"

#include "WordloomTextView/textview/TextView.h"
#include "WordloomTextView/timing/EngineClock.h"
#include "../support/BenchMain.h"
#include "../support/BenchWindowStores.h"

#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QKeyEvent>
#include <QWheelEvent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <cmath>
#include <memory>
#include <vector>
#include "../support/BenchTiming.h"

namespace {

using namespace tamb;

constexpr int kLines = 100000;
constexpr int kChanges = 500;

std::string lineText(int i) { return "line " + std::to_string(i) + " of the text, with a few words\n"; }

struct Sample {
    std::string oldText;
    std::string newText;
    DiffDocument document;
};

const Sample &sample()
{
    static const Sample made = [] {
        Sample s;
        for (int i = 0; i < kLines; ++i) {
            s.oldText += lineText(i);
            s.newText += i % (kLines / kChanges) == 7 ? "changed " + lineText(i) : lineText(i);
        }
        const auto sides = DiffDocument::Sides::make(s.oldText, s.newText);
        auto computed = DiffDocument::computed(sides, false);
        if (!computed) std::abort();
        computed->sides = sides;
        computed->editable = true;
        s.document = DiffExpansion::expanded(*computed, {{1, kLines}});
        return s;
    }();
    return made;
}

struct Body {
    Body()
    {
        view.resize(1200, 900);
        view.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        gutter->setFont(view.font());
        view.bufferRangeOf = [this](TextRange range) { return DiffPaneView::bufferRangeFor(view, buffer, range); };
        view.onEdit = [this](TextRange range, const QString &text, DiffBodyView::Origin) {
            buffer.insert(size_t(range.location), text.toStdString()); // ASCII: units are bytes
        };
        view.showRows(sample().document.rows, true, false);
        view.show();
        // A diff whose rows have all been laid in (the backfill turns are
        // measured on their own).
        view.finishBackfill();
        QApplication::processEvents();
        image = QImage(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    }
    void frame()
    {
        QPainter painter(&image);
        view.viewport()->render(&painter);
    }

    std::string buffer = sample().newText;
    DiffBodyView view;
    DiffGutterView *gutter = new DiffGutterView(&view);
    QImage image;
};

void BM_DiffViewShowDocument(benchmark::State &state)
{
    Body body;
    state.counters["rows"] = double(sample().document.rows.size());
    for (auto _ : state) body.view.showRows(sample().document.rows, true, false);
}

// One turn of the event loop while the rows after the first screens are
// laid in behind it.
void BM_DiffViewBackfillTurn(benchmark::State &state)
{
    Body body;
    for (auto _ : state) {
        state.PauseTiming();
        body.view.showRows(sample().document.rows, true, false);
        state.ResumeTiming();
        QApplication::processEvents();
    }
}

void BM_DiffViewScrollFrame(benchmark::State &state)
{
    Body body;
    // The pane saves where the diff is scrolled on every scroll.
    body.view.onScrolled = [&body] { benchmark::DoNotOptimize(body.view.scrollY()); };
    QScrollBar *bar = body.view.verticalScrollBar();
    const bool wheel = state.range(0) == 0;
    const int step = wheel ? 3 : bar->pageStep();
    int direction = 1;
    for (auto _ : state) {
        if (bar->value() + step > bar->maximum()) direction = -1;
        if (bar->value() - step < 0) direction = 1;
        if (wheel) {
            // A mouse wheel's step, as the view takes it.
            QWheelEvent event(QPointF(40, 40), QPointF(40, 40), QPoint(), QPoint(0, -120 * direction), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(body.view.viewport(), &event);
        } else {
            bar->setValue(bar->value() + direction * step);
        }
        body.frame();
    }
}

// The longest and the 99th-percentile main-thread event, in milliseconds.
void reportEvents(benchmark::State &state, std::vector<double> events)
{
    if (events.empty()) return;
    std::sort(events.begin(), events.end());
    state.counters["max_ms"] = events.back();
    const size_t p99 = size_t(std::ceil(double(events.size()) * 0.99));
    state.counters["p99_ms"] = events[std::min(events.size(), std::max<size_t>(p99, 1)) - 1];
    state.counters["events"] = double(events.size());
}

using benchsupport::timedMs;

// Scrolling while the rows are still being laid in: from a fresh showing,
// each turn of the event loop (a backfill step), then a wheel step and its
// frame, then a page and its frame, until the whole diff is laid in. Each
// of them is one main-thread event.
void BM_DiffViewScrollDuringBackfill(benchmark::State &state)
{
    Body body;
    body.view.onScrolled = [&body] { benchmark::DoNotOptimize(body.view.scrollY()); };
    QScrollBar *bar = body.view.verticalScrollBar();
    std::vector<double> events;
    double turnMax = 0, wheelMax = 0, pageMax = 0;
    for (auto _ : state) {
        state.PauseTiming();
        body.view.showRows(sample().document.rows, true, false);
        bar->setValue(0);
        state.ResumeTiming();
        for (int turn = 0; body.view.isBackfilling() && turn < 1000; ++turn) {
            events.push_back(timedMs([] { QApplication::processEvents(); }));
            turnMax = std::max(turnMax, events.back());
            events.push_back(timedMs([&] {
                QWheelEvent event(QPointF(40, 40), QPointF(40, 40), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                                  Qt::NoScrollPhase, false);
                QApplication::sendEvent(body.view.viewport(), &event);
                body.frame();
            }));
            wheelMax = std::max(wheelMax, events.back());
            events.push_back(timedMs([&] {
                bar->setValue(bar->value() + bar->pageStep());
                body.frame();
            }));
            pageMax = std::max(pageMax, events.back());
        }
    }
    reportEvents(state, std::move(events));
    state.counters["turn_max_ms"] = turnMax;
    state.counters["wheel_max_ms"] = wheelMax;
    state.counters["page_max_ms"] = pageMax;
}

void BM_DiffViewTypeMidFile(benchmark::State &state)
{
    Body body;
    const size_t middle = sample().document.rows.size() / 2;
    size_t row = middle;
    while (!body.view.rowIsEditable(row)) ++row;
    QTextCursor cursor = body.view.textCursor();
    cursor.setPosition(int(body.view.lineRanges()[row].location + 2));
    body.view.setTextCursor(cursor);
    body.view.ensureCursorVisible();
    // The place is on screen before the first key.
    QApplication::processEvents();
    body.frame();
    std::vector<double> events;
    for (auto _ : state) {
        events.push_back(timedMs([&] {
            const int at = body.view.textCursor().position();
            if (!body.view.requestEdit({at, 0}, QStringLiteral("x"), DiffBodyView::Origin::AtStart))
                state.SkipWithError("refused");
            body.frame();
        }));
    }
    reportEvents(state, std::move(events));
}

// A re-diff landing after a keystroke: the rows differ in one line. As the
// pane lands one: the changed stretch spliced in, else the rows shown anew.
void BM_DiffViewRediffLanding(benchmark::State &state)
{
    Body body;
    std::vector<DiffDocument::Row> edited = sample().document.rows;
    edited[edited.size() / 2].text += "x";
    bool flip = false;
    for (auto _ : state) {
        std::vector<DiffDocument::Row> rows = flip ? sample().document.rows : edited;
        if (body.view.spliceRows(rows) == DiffBodyView::ApplyKind::Full) body.view.showRows(std::move(rows), true, false);
        flip = !flip;
        body.frame();
    }
}

// A window model with the diff open in a tab, shown by the pane's view.
// The model's main-queue work is turned by the benchmark; git and the
// re-diff wait on their own queues until it runs them.
struct DiffTab {
    benchsupport::TemporaryFolder folder{"tamb-diff-tab-bench"};
    benchsupport::WindowStores stores{folder.path()};
    benchsupport::TurnQueue main{"bench.main"};
    benchsupport::TurnQueue git{"bench.subprocess"};
    benchsupport::TurnQueue compute{"bench.compute"};
    ManualClock clock;
    std::shared_ptr<AppModel> model;
    std::shared_ptr<EditorTab> tab;
    std::unique_ptr<DiffPaneView> view;
    QImage image;

    DiffTab()
    {
        const std::string file = folder.path() + "/long.txt";
        std::ofstream(file) << sample().newText;
        AppModel::Services services = stores.services(main, git);
        services.computeQueue = &compute;
        services.clock = &clock;
        model = AppModel::make(services);
        tab = std::make_shared<EditorTab>(TabKind::Diff);
        tab->url = file;
        tab->diffSpec = DiffSpec{file, DiffBase::head()};
        tab->diffLoadedSpec = tab->diffSpec;
        tab->documentBufferLoaded = true;
        tab->savedText = sample().newText;
        tab->text = sample().newText;
        tab->diffExpansions = {{1, kLines}};
        tab->setDiffDocument(std::make_shared<const DiffDocument>(sample().document));
        model->documents().insertTab(model->activePane(), tab);
        view = std::make_unique<DiffPaneView>(model->diffPaneFace(), model->activePane(), tab, DiffPaneView::Settings{});
        view->resize(1200, 900);
        view->show();
        view->body()->finishBackfill();
        QApplication::processEvents();
        settle();
        image = QImage(view->body()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    }
    // The model's main-queue work, run; git's is dropped unrun (the diff
    // shown is the one measured).
    void settle()
    {
        git.clear();
        main.runAll();
    }
    void frame()
    {
        QPainter painter(&image);
        view->body()->viewport()->render(&painter);
    }
    // The first editable row from the middle of the body down.
    size_t editableRowMidFile() const
    {
        const DiffBodyView *body = view->body();
        size_t row = body->rows().size() / 2;
        while (!body->rowIsEditable(row)) ++row;
        return row;
    }
    // The caret `column` units into `row`'s line.
    void placeCaret(size_t row, int column)
    {
        DiffBodyView *body = view->body();
        QTextCursor cursor = body->textCursor();
        cursor.setPosition(int(body->lineRanges()[row].location + column));
        body->setTextCursor(cursor);
    }
};

void BM_DiffTabTypeMidFile(benchmark::State &state)
{
    DiffTab diff;
    DiffBodyView *body = diff.view->body();
    diff.placeCaret(diff.editableRowMidFile(), 2);
    body->setFocus();
    body->ensureCursorVisible();
    QApplication::processEvents();
    diff.frame();
    const size_t before = diff.tab->text.size();
    std::vector<double> events;
    for (auto _ : state) {
        events.push_back(timedMs([&] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
            QApplication::sendEvent(body, &press);
            diff.main.runAll();
            diff.frame();
        }));
    }
    if (diff.tab->text.size() != before + events.size()) state.SkipWithError("a key did not reach the buffer");
    reportEvents(state, std::move(events));
}

// A line command (Move Line Down) on the buffer mid-file, from the menu:
// the command worked out and applied to the buffer, with the main-queue
// work it leaves; the re-diff it asks for is dropped unrun.
void BM_DiffTabLineCommandMidFile(benchmark::State &state)
{
    DiffTab diff;
    DiffBodyView *body = diff.view->body();
    diff.placeCaret(diff.editableRowMidFile(), 2);
    body->setFocus();
    QApplication::processEvents();
    if (!diff.model->canPerformDiffLineCommand()) {
        state.SkipWithError("no buffer selection");
        return;
    }
    std::vector<double> events;
    for (auto _ : state) {
        events.push_back(timedMs([&] {
            diff.model->performDiffLineCommand(DiffLineCommand::MoveLineDown);
            diff.main.runAll();
        }));
        diff.compute.clear();
    }
    reportEvents(state, std::move(events));
}

// The re-diff after a key lands: the rows differ in one line.
void BM_DiffTabRediffLanding(benchmark::State &state)
{
    DiffTab diff;
    DiffBodyView *body = diff.view->body();
    const size_t row = diff.editableRowMidFile();
    std::vector<double> events;
    for (auto _ : state) {
        state.PauseTiming();
        diff.placeCaret(row, 1);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Y, Qt::NoModifier, QStringLiteral("y"));
        QApplication::sendEvent(body, &press);
        diff.main.runAll();
        diff.model->diffEdits().rediffNow(diff.tab);
        diff.compute.runAll(); // the diff and its colouring, off the main thread
        state.ResumeTiming();
        events.push_back(timedMs([&] {
            diff.main.runAll();
            diff.frame();
        }));
    }
    if (!diff.tab->diffDocument() || !diff.tab->diffDocument()->sides ||
        diff.tab->diffDocument()->sides->newText != diff.tab->text)
        state.SkipWithError("the re-diff did not land");
    reportEvents(state, std::move(events));
}


// The anchor: the text engine's view of the new side, paged through.
void BM_TextViewPageFrame(benchmark::State &state)
{
    wordloom::ManualEngineClock clock;
    wordloom::EngineClock::setShared(&clock);
    {
        wordloom::TextView view(QString::fromStdString(sample().newText), QFontDatabase::systemFont(QFontDatabase::FixedFont),
                                Qt::black, 1.2, false, true, true, 1.0, false, nullptr, nullptr, &clock);
        view.resize(1200, 900);
        view.show();
        QApplication::processEvents();
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        QScrollBar *bar = view.verticalScrollBar();
        int direction = 1;
        for (auto _ : state) {
            const int step = bar->pageStep();
            if (bar->value() + step > bar->maximum()) direction = -1;
            if (bar->value() - step < 0) direction = 1;
            bar->setValue(bar->value() + direction * step);
            QPainter painter(&image);
            view.render(&painter);
        }
    }
    wordloom::EngineClock::setShared(nullptr);
}

} // namespace

BENCHMARK(BM_DiffViewShowDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiffViewBackfillTurn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiffViewScrollFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiffViewScrollDuringBackfill)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DiffViewTypeMidFile)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_DiffViewRediffLanding)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiffTabTypeMidFile)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_DiffTabLineCommandMidFile)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_DiffTabRediffLanding)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_TextViewPageFrame)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return benchsupport::runSelectedBenchmarks(argc, argv);
}
