// The hover card over a real TypeScript language server: the pointer rests
// on a symbol of an offscreen editor, the server's answer reaches the
// presenter, and the card that opens shows the symbol's signature.

#include "language/LSPState.h"
#include "language/presenter/DiagnosticsPresenter.h"
#include "language/tests/LSPStandIn.h"
#include "language/view/DiagnosticHoverView.h"
#include "language/view/tests/HoverTextEditor.h"

#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/textview/TextView.h"
#include "language/tests/LSPStateServers.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <filesystem>

namespace tamb {
namespace {

namespace fs = std::filesystem;
using namespace lspstandin;

using hover_view_testing::HoverTextEditor;

// Creates the missing parent folders first, so "/src/util.ts" needs no separate step for "src".
// The temporary stream is closed at the end of its statement, so the text is on disk before the
// next step reads it.
void writeFile(const std::string &path, const std::string &text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

// Two kinds of time meet here: the server is a real process and is waited for with runUntil, while
// the presenter's delays pass only when the manual clock is advanced. Without node or the server's
// package the test is skipped, not failed.
TEST(DiagnosticHoverRealServer, HoverOverASymbolShowsItsSignatureInTheCard)
{
    const char *servers = std::getenv("TAMB_TEST_LSP_SERVERS");
    // An empty variable counts as unset; both then fall back to the node_modules folder of the
    // source tree.
    const std::string folder = servers && *servers ? std::string(servers) : testing::sourceDir() + "/node_modules";
    if (!fs::exists(folder + "/.bin/typescript-language-server")) GTEST_SKIP() << "typescript-language-server is not installed in " << folder;
    const auto node = nodeExecutable();
    if (!node) GTEST_SKIP() << "node is not installed";
    const std::string root = fs::canonical(testing::makeTemporaryFolder("hover-card")).string();
    // The link's target is made absolute because a relative one would be looked up from the
    // temporary project, not from the folder the test runs in.
    fs::create_directory_symlink(fs::canonical(folder), root + "/node_modules");
    writeFile(root + "/package.json", R"({"name":"p","private":true})");
    writeFile(root + "/tsconfig.json", R"({"compilerOptions":{"strict":true,"target":"es2020","module":"commonjs"},"include":["src"]})");
    writeFile(root + "/src/util.ts", "export function helper(value: number): string {\n  return value.toFixed(2);\n}\n");
    const std::string main = root + "/src/main.ts";
    const std::string text = "import { helper } from \"./util\";\nconst total = helper(3);\n";
    writeFile(main, text);

    auto state = LSPState::create();
    // Only node is ever found; a search for another tool comes back empty, whatever the machine
    // has installed.
    state->launchEnvironment().locateTool = [node](std::string_view name) { return name == "node" ? node : std::optional<std::string>(); };
    state->launchEnvironment().yamlSchemaCatalogURL.reset();
    state->setRoot(root);
    // The same text is on disk, in the opened document and in the editor, so a line and character
    // mean the same place in all three.
    state->openDocument(main, text);

    auto pane = std::make_shared<EditorPane>();
    auto tab = std::make_shared<EditorTab>(TabKind::Document);
    pane->setTabs({tab});
    pane->setActiveTabID(tab->id);
    pane->setOpenedURL(main);
    auto editor = std::make_shared<HoverTextEditor>(QString::fromStdString(text));
    ManualClock clock;
    DiagnosticsPresenter presenter(pane, std::weak_ptr<DiagnosticsWorkspace>(), editor);
    presenter.setClock(&clock);
    // The callback holds the state by shared pointer, which keeps it alive as long as the
    // presenter can still ask.
    presenter.services.requestHover = [state](const std::string &url, int64_t line, int64_t character, auto completion) {
        state->requestHover(url, line, character, std::move(completion));
    };
    auto *popup = new DiagnosticHoverPopup(editor->view.get(), [](const QRectF &rect) { return std::optional(rect.toAlignedRect()); });
    presenter.diagnosticHover.surface.reset(popup);

    // Questions before the server is ready are answered empty.
    ASSERT_TRUE(runUntil(
        [&] {
            // One ready server is enough to end the wait.
            for (const auto &[key, handle] : state->handles())
                if (handle->ready) return true;
            return false;
        },
        std::chrono::seconds(60)))
        << "the server never became ready";
    // The first questions may time out while the server loads the project.
    bool answered = false;
    // Measured in real time, since the manual clock stands still while the server works.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!answered && std::chrono::steady_clock::now() < deadline) {
        std::optional<bool> done;
        state->requestHover(main, 1, 15, [&](std::optional<std::string> text) { done = text.has_value(); });
        runUntil([&] { return done.has_value(); }, std::chrono::seconds(30));
        answered = done.value_or(false);
    }
    ASSERT_TRUE(answered) << "the server never answered a hover";

    // The pointer rests on "helper" of the second line.
    const int64_t offset = int64_t(QString::fromStdString(text).indexOf(QStringLiteral("helper(3)"))) + 2;
    // Searching for "helper(3)" passes over the name in the import line, and 2 more characters
    // land on the "l", inside the word.
    const QPointF point = editor->view->layoutManager()->rectsFor({offset, 1}).front().center();
    presenter.pointerMoved(point);
    // The order matters: this advance lets the question go out, the real answer is then awaited,
    // and only the second advance brings the time at which the card must be up.
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_TRUE(runUntil([&] { return presenter.hoverInfo.has_value(); }, std::chrono::seconds(60))) << "no hover text";
    clock.advance(std::chrono::milliseconds(350));
    ASSERT_TRUE(presenter.diagnosticHover.isShown());
    ASSERT_TRUE(popup->view());
    EXPECT_TRUE(popup->view()->isVisible());
    const auto blocks = popup->view()->findChildren<QLabel *>(QStringLiteral("hoverCodeBlock"));
    ASSERT_FALSE(blocks.empty());
    // The label's own text may carry colouring markup, so the plain code is read from the
    // property.
    const QString signature = blocks.front()->property("codeText").toString();
    EXPECT_TRUE(signature.contains(QStringLiteral("helper(value: number): string"))) << signature.toStdString();
    EXPECT_FALSE(signature.startsWith(QLatin1Char('('))) << "the kind label is dropped: " << signature.toStdString();

    // The pointer leaves: the card closes a moment later.
    presenter.pointerMoved(std::nullopt);
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_FALSE(popup->view()->isVisible());

    // The server is a child process and has to be ended here. No manual clock is passed, because
    // this state was created without one.
    lspstandin::shutDownServers(*state, nullptr, std::chrono::seconds(20));
}

} // namespace
} // namespace tamb
