// Per-keystroke cost of the chat composer at the end of a 1 MB draft while
// the mention menu is open, against the bare text view typing at the end
// of the same text in the same run. Each key must stay within 1 ms of the
// bare view, and none may take a frame (16 ms): the field's growth stops
// measuring at its line cap. A key's repaint, with the band's blur and
// without, stays within a frame too.

#include "WordloomTextView/textview/TextView.h"
#include "assistant/accounts/AccountUsageStore.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/config/AssistantModelCatalog.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/ui/chatview/AssistantChatView.h"
#include "assistant/ui/composer/view/ComposerTextView.h"
#include "assistant/ui/composer/view/ComposerView.h"
#include "../support/BenchMain.h"
#include "assistant/chat/testing/RealBackEndChat.h"
#include "foundation/testing/SolidPng.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QKeyEvent>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

using namespace tamb;

std::string megabyteDraft()
{
    std::string text;
    text.reserve(1 << 20);
    while (text.size() < (1 << 20)) text += "the quick brown fox jumps over the lazy dog, line after line\n";
    return text + "see @src";
}

void press(QWidget *view, int typed)
{
    const char letter = char('a' + typed % 26);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_A + typed % 26, Qt::NoModifier, QString(QChar(letter)));
    QApplication::sendEvent(view, &down);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_A + typed % 26, Qt::NoModifier, QString(QChar(letter)));
    QApplication::sendEvent(view, &up);
}

// A chat of its own hub, with the stores a hub needs.
using BenchChat = tamb::chat_testing::RealBackEndChat;

void BM_ComposerTypeAtTheEndOfAMegabyte(benchmark::State &state)
{
    BenchChat bench;
    const std::shared_ptr<AssistantState> &chat = bench.chat;
    chat->setDraft(megabyteDraft());
    QWidget window;
    window.resize(900, 700);
    auto *foot = new AssistantChatView(chat, AssistantChatView::Host{}, nullptr, false, &window);
    foot->resize(900, 700);
    foot->composer()->rankMentions = [](const std::optional<std::string> &query, std::function<void(std::vector<WorkspaceFileIndex::Item>)> done) {
        if (query) done({{"/w/src/main.cpp", "src/main.cpp", {}}, {"/w/src/window.cpp", "src/window.cpp", {}}});
    };
    window.show();
    ComposerTextView *field = foot->composer()->textView();
    field->setFocus();
    field->takeFocus(true);
    QApplication::processEvents();
    double worst = 0;
    int typed = 0;
    int overFrame = 0;
    int worstKey = -1;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        press(field, typed++);
        const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        if (took > worst) worstKey = typed - 1;
        worst = std::max(worst, took);
        if (took > 16) ++overFrame;
    }
    state.counters["worst_ms"] = worst;
    state.counters["worst_key"] = worstKey;
    state.counters["over_16ms"] = overFrame;
    state.counters["menu_open"] = foot->composer()->activeMenu() ? 1 : 0;
}

void BM_TextViewTypeAtTheEndOfAMegabyte(benchmark::State &state)
{
    wordloom::TextView view(QString::fromStdString(megabyteDraft()), ComposerTextView::composerFont(), Qt::black, 1.0, true, true, true,
                            0, false, nullptr);
    view.resize(880, 120);
    view.show();
    view.setFocus();
    view.selectionManager()->setSelectedRange(wordloom::TextRange(view.documentRange().length, 0));
    QApplication::processEvents();
    double worst = 0;
    int typed = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        press(&view, typed++);
        worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    }
    state.counters["worst_ms"] = worst;
}

// A key and the field's repaint, as the window draws it after each key, at
// the end of a draft that overflows the field: with a picture attached the
// band's rows are blurred and faded off screen (argument 1), without one the
// field paints straight (argument 0). Each must stay within a frame.
void BM_ComposerPaintAfterAKey(benchmark::State &state)
{
    BenchChat bench;
    const std::shared_ptr<AssistantState> &chat = bench.chat;
    std::string lines;
    for (int i = 0; i < 200; ++i) lines += "the quick brown fox jumps over the lazy dog, line after line\n";
    chat->setDraft(lines);
    if (state.range(0)) {
        const QByteArray png = tamb::testing::solidPngBytes(Qt::red, QSize(40, 40));
        chat->setAttachments({{"i0", png.toStdString(), "image/png", {}}});
    }
    QWidget window;
    window.resize(900, 700);
    auto *foot = new AssistantChatView(chat, AssistantChatView::Host{}, nullptr, false, &window);
    foot->resize(900, 700);
    window.show();
    ComposerTextView *field = foot->composer()->textView();
    field->setFocus();
    field->takeFocus(true);
    QApplication::processEvents();
    const qreal scale = 2;
    QImage canvas(field->size() * scale, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(scale);
    double worst = 0;
    int typed = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        press(field, typed++);
        canvas.fill(Qt::white);
        field->render(&canvas, QPoint(), QRegion(), QWidget::DrawChildren);
        worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    }
    state.counters["worst_ms"] = worst;
    state.counters["blurred"] = field->fadeBlur() ? 1 : 0;
}

BENCHMARK(BM_TextViewTypeAtTheEndOfAMegabyte)->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(BM_ComposerTypeAtTheEndOfAMegabyte)->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(BM_ComposerPaintAfterAKey)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return benchsupport::runSelectedBenchmarks(argc, argv);
}
