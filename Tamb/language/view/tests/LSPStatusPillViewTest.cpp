#include "language/view/LSPStatusPillView.h"
#include "foundation/view/CursorClaim.h"

#include <gtest/gtest.h>

#include <QPainterPath>

#include <QGraphicsOpacityEffect>
#include <QPlainTextEdit>
#include <QPushButton>

#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Spawn.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"
#include "language/LSPState.h"
#include "look/glass/TambGlass.h"
#include "look/glass/WindowTranslucency.h"
#include "look/tests/view/FloatingWindowLooks.h"
#include "language/tests/LSPStateServers.h"

namespace tamb {
namespace {

using namespace std::chrono_literals;
using testing::runUntil;
using Phase = LSPStatusStore::Phase;

// A window's manager whose yaml-language-server is the node stand-in,
// planted in the project, with the pill of a pane showing one document.
class StatusPillWithServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        node = lspstandin::nodeExecutable();
        if (!node) GTEST_SKIP() << "node is not installed";
        root = testing::makeTemporaryFolder("pillview");
        lspstandin::plantYAMLStandIn(root, *node);
        state = lspstandin::stateLaunchingServers(node, clock, timers);
        state->setRoot(root);
        document = root + "/config.yaml";
    }

    void TearDown() override
    {
        corner.reset(); // and the pill in it
        if (!state) return;
        lspstandin::shutDownServers(*state, &clock);
    }

    // The YAML server's status row for `project`, in `phase`.
    static LSPStatusStore::Entry yamlEntry(const std::string &project, Phase phase)
    {
        LSPStatusStore::Entry entry;
        entry.id = LSPState::handleKey("yaml", project);
        entry.kindID = "yaml";
        entry.projectPath = project;
        entry.displayName = "YAML";
        entry.phase = phase;
        return entry;
    }

    std::optional<Phase> phase()
    {
        const auto entry = state->status().entry(LSPState::handleKey("yaml", root));
        return entry ? std::optional(entry->phase) : std::nullopt;
    }

    std::optional<std::string> node;
    std::string root, document;
    ManualClock clock;
    ImmediateQueue timers;
    std::shared_ptr<LSPState> state;
    std::unique_ptr<QWidget> corner;
    LSPStatusPillView *pill = nullptr;

    void makePill(const std::string &documentURL)
    {
        corner = std::make_unique<QWidget>();
        corner->resize(400, 60);
        pill = new LSPStatusPillView(state, corner.get(), &clock);
        pill->model().setDocumentURL(documentURL);
        corner->show();
    }
};

TEST_F(StatusPillWithServer, AKilledServerShowsFailedAndRetryRecovers)
{
    makePill(document);

    state->openDocument(document, "a: 1\n");
    ASSERT_TRUE(runUntil([&] { return phase() == Phase::Ready; }));
    EXPECT_FALSE(pill->isVisible());

    const pid_t pid = state->handles().begin()->second->connection->processIdentifier();
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(runUntil([&] { return phase() == Phase::Failed; }));
    EXPECT_TRUE(pill->isVisible()); // at once, no lead-in for a failure
    EXPECT_TRUE(pill->toolTip().startsWith("YAML language server: yaml-language-server exited (status ")) << pill->toolTip().toStdString();
    pill->resize(pill->sizeHint());
    pill->move(6, 10);
    const QImage shot = corner->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    std::filesystem::create_directories(testing::binaryDir() + "/screenshots");
    EXPECT_TRUE(shot.save(QString::fromStdString(testing::binaryDir() + "/screenshots/lsp-pill-failed.png")));

    pill->click();
    ASSERT_TRUE(pill->model().showDetail());
    auto *detail = pill->detailView();
    ASSERT_NE(detail, nullptr);
    EXPECT_TRUE(detail->text().contains("Unavailable"));
    EXPECT_TRUE(detail->text().contains("exited (status "));
    ASSERT_EQ(detail->button()->text(), "Retry");

    detail->button()->click();
    // Retry starts the server again for the document it last served; the
    // pill waits for it (hidden until the lead-in or a failure) and stays
    // away once it is ready.
    ASSERT_TRUE(runUntil([&] { return phase() == Phase::Ready; }));
    EXPECT_FALSE(pill->shown());
    EXPECT_TRUE(runUntil([&] { return !pill->isVisible(); }));
    EXPECT_EQ(pill->model().taskKey(), "yaml\u00B7ready");
    const auto handle = state->handles().begin()->second;
    EXPECT_NE(handle->connection->processIdentifier(), pid);
}

TEST_F(StatusPillWithServer, DetailListsInstallProjectAndOutput)
{
    std::filesystem::create_directories(root + "/sub");
    std::ofstream(root + "/sub/package.json") << "{}";
    LSPStatusStore::Entry entry = yamlEntry(root + "/sub", Phase::Failed);
    entry.notFound = true;
    entry.reason = "`yaml-language-server` not found";
    entry.installCommand = "npm i -g yaml-language-server";
    for (int line = 0; line < 40; ++line) entry.log.push_back("line " + std::to_string(line));
    state->status().upsert(entry);

    makePill(root + "/sub/x.yaml");
    ASSERT_TRUE(pill->isVisible());
    corner->move(200, 520); // room above for the detail
    pill->click();
    auto *detail = pill->detailView();
    ASSERT_NE(detail, nullptr);
    // It opens above the pill, its arrow's tip on the middle of the pill's
    // top edge; beside the arrow lies what is beneath.
    const QPoint pillTop = pill->mapToGlobal(QPoint(pill->width() / 2, 0));
    const auto tip = [&] { return detail->mapToGlobal(QPoint(detail->arrowX(), detail->height())); };
    // The detail fits its content once the event loop has shown it.
    EXPECT_TRUE(runUntil([&] { return std::abs(tip().y() - pillTop.y()) <= 2 && detail->height() > 100; }))
        << detail->height() << " " << tip().y() << " " << pillTop.y();
    EXPECT_LE(std::abs(tip().x() - pillTop.x()), 2);
    const QPainterPath outline = detail->outline();
    EXPECT_TRUE(outline.contains(QPointF(detail->arrowX(), detail->height() - LSPStatusDetailView::arrowHeight / 2.0)));
    EXPECT_FALSE(outline.contains(QPointF(detail->arrowX() + LSPStatusDetailView::arrowHalfWidth + 4,
                                          detail->height() - LSPStatusDetailView::arrowHeight / 2.0)));
    // Out of the corners' way, wherever the pill is.
    detail->setArrowX(0);
    EXPECT_EQ(detail->arrowX(), LSPStatusDetailView::cornerRadius + LSPStatusDetailView::arrowHalfWidth);
    detail->setArrowX(pillTop.x() - detail->mapToGlobal(QPoint()).x());
    const QString text = detail->text();
    EXPECT_TRUE(text.contains("npm i -g yaml-language-server"));
    EXPECT_TRUE(text.contains("Install it with "));
    EXPECT_TRUE(text.contains("sub"));
    EXPECT_TRUE(text.contains("line 39"));
    auto *output = detail->findChild<QPlainTextEdit *>("serverOutput");
    ASSERT_NE(output, nullptr);
    EXPECT_LE(output->height(), 120);
    EXPECT_EQ(output->toPlainText().count('\n'), 39);

    // The live entry wins over the snapshot.
    entry.partial = true;
    state->status().upsert(entry);
    ASSERT_TRUE(pill->detailView());
    EXPECT_TRUE(pill->detailView()->text().contains("Partial"));

    // A second click closes it; a ready server hides the pill.
    pill->click();
    EXPECT_EQ(pill->detailView(), nullptr);
    entry.phase = Phase::Ready;
    state->status().upsert(entry);
    EXPECT_FALSE(pill->shown());
    EXPECT_TRUE(runUntil([&] { return !pill->isVisible(); })) << "the pill fades out, then goes";
}

// Without a compositing manager the popover's clear corners and the sides
// of its arrow would show black: it is drawn opaque and clipped to its
// outline instead, in the same colours.
TEST_F(StatusPillWithServer, TheDetailIsOpaqueAndClippedWithoutACompositor)
{
    LSPStatusStore::Entry entry = yamlEntry(root, Phase::Failed);
    entry.notFound = true;
    entry.reason = "`yaml-language-server` not found";
    state->status().upsert(entry);
    makePill(root + "/x.yaml");
    corner->move(200, 520);

    struct Look : testing::FloatingLook {
        QPoint beside; // beside the arrow, below the body
        QPoint inside;
    };
    const auto [glass, opaque] = testing::glassAndOpaque<Look>([&] {
        pill->click();
        auto *detail = pill->detailView();
        EXPECT_NE(detail, nullptr);
        Look result{};
        if (!detail) return result;
        EXPECT_TRUE(runUntil([&] { return detail->isVisible() && detail->height() > 100; }));
        const int belowBody = detail->height() - LSPStatusDetailView::arrowHeight / 2;
        result = {{detail->testAttribute(Qt::WA_TranslucentBackground), detail->grab().toImage(), detail->mask()},
                  QPoint(detail->arrowX() + LSPStatusDetailView::arrowHalfWidth + 4, belowBody),
                  QPoint(detail->width() / 2, 40)};
        pill->model().setShowDetail(false);
        EXPECT_EQ(pill->detailView(), nullptr);
        return result;
    });

    testing::expectTheCornerClearOrCutAway(glass, opaque);
    EXPECT_EQ(qAlpha(glass.pixels.pixel(glass.beside)), 0);
    EXPECT_FALSE(opaque.mask.contains(opaque.beside)) << "so are the sides of the arrow";
    EXPECT_TRUE(opaque.mask.contains(opaque.inside));
    EXPECT_EQ(qAlpha(opaque.pixels.pixel(opaque.inside)), 255);
    EXPECT_EQ(opaque.pixels.pixel(opaque.inside), glass.pixels.pixel(glass.inside)) << "the same colour";
}

// A starting server shows the pill only after the lead-in, on the glass,
// with its ring turning; it fades in and takes the arrow cursor.
TEST_F(StatusPillWithServer, AStartingServerShowsATurningRingAfterTheLeadIn)
{
    LSPStatusStore::Entry entry = yamlEntry(root, Phase::Starting);
    state->status().upsert(entry);

    makePill(document);
    EXPECT_FALSE(pill->shown());
    EXPECT_FALSE(pill->isVisible());
    clock.advance(LSPStatusPillModel::loadingLeadIn);
    ASSERT_TRUE(runUntil([&] { return pill->shown(); }));
    EXPECT_TRUE(pill->isVisible());
    EXPECT_EQ(pill->toolTip(), "Starting the YAML language server\u2026");
    EXPECT_EQ(pill->glass().name(), "lspPill");
    EXPECT_TRUE(pill->glass().rebuilds());
    {
        // The arrow is claimed over the whole pill, which takes the hits.
        const CursorClaimView *claim = CursorClaim::of(pill);
        ASSERT_TRUE(claim);
        EXPECT_EQ(claim->geometry(), pill->rect());
        EXPECT_TRUE(claim->claimsHits());
        EXPECT_EQ(claim->cursorAt(QPointF(pill->rect().center())), Qt::ArrowCursor);
    }
    EXPECT_TRUE(pill->ringTurning());
    const int angle = pill->ringAngle();
    EXPECT_TRUE(runUntil([&] { return pill->ringAngle() != angle; })) << "the ring goes round";
    auto *fade = dynamic_cast<QGraphicsOpacityEffect *>(pill->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    EXPECT_TRUE(runUntil([&] { return fade->opacity() == 1.0; })) << "faded in";

    entry.phase = Phase::Failed;
    entry.reason = "`yaml-language-server` exited";
    state->status().upsert(entry);
    EXPECT_TRUE(pill->shown());
    EXPECT_FALSE(pill->ringTurning()) << "a failed server shows the warning sign";
    EXPECT_EQ(pill->toolTip(), "YAML language server: yaml-language-server exited");
}

} // namespace
} // namespace tamb
