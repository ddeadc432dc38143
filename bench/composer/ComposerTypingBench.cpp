// Per-keystroke cost of the chat composer at the end of a 1 MB draft while
// the mention menu is open, against the bare text view typing at the end
// of the same text in the same run. Each key must stay within 1 ms of the
// bare view, and none may take a frame (16 ms): the field's growth stops
// measuring at its line cap.

#include "WordloomTextView/textview/TextView.h"
#include "assistant/accounts/AccountUsageStore.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/config/AssistantModelCatalog.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/ui/view/AssistantChatView.h"
#include "assistant/ui/composer/view/ComposerTextView.h"
#include "assistant/ui/composer/view/ComposerView.h"

#include <QApplication>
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

void BM_ComposerTypeAtTheEndOfAMegabyte(benchmark::State &state)
{
    AssistantAccountStore accounts(nullptr);
    AssistantModelCatalog catalog;
    AssistantSettings settings(accounts, catalog, nullptr, nullptr);
    AccountUsageStore usage;
    AssistantHub::Environment environment;
    environment.settings = &settings;
    environment.usageStore = &usage;
    auto hub = std::make_shared<AssistantHub>(environment);
    auto chat = AssistantState::make(hub);
    chat->setDraft(megabyteDraft());
    QWidget window;
    window.resize(900, 700);
    auto *foot = new AssistantChatView(chat, nullptr, false, &window);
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

BENCHMARK(BM_TextViewTypeAtTheEndOfAMegabyte)->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(BM_ComposerTypeAtTheEndOfAMegabyte)->Unit(benchmark::kMicrosecond)->Iterations(300);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
