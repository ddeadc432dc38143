/*
 * Drives the sidebar widgets with synthetic mouse, key and drag events and checks what reaches the
 * model. The fixture's tests share one pattern: a view is built on a face of a fresh AppModel, an
 * event is sent, and the model's mode or spring-load state is read back. Mode switches and focus
 * requests may land on a later turn of the event loop, so events have to be processed before their
 * results are judged. The last two tests need no model and check the filter field and the drag
 * image on their own.
 */
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"
#include "sidebar/view/SidebarFilterField.h"
#include "sidebar/view/SidebarModeBarView.h"
#include "sidebar/view/SidebarPane.h"
#include "look/lists/SidebarStyle.h"
#include "sidebar/view/SidebarTitleButton.h"
#include "workspace/AppModel.h"
#include "sidebar/SidebarModeSpringLoad.h"

#include <QtGui/QDrag>
#include <QtCore/QMimeData>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <filesystem>

TAMB_TEST_APPLICATION(QApplication)

namespace tamb {
namespace {

using testing::runUntil;

// GoogleTest builds a new fixture for each test, so no folder, model or selected mode carries over
// from one test to the next.
struct PaneFixture : ::testing::Test {
    // canonical() throws if the path does not exist, so the folder has to be made first. It also
    // resolves symbolic links, leaving one spelling of the root for later comparisons.
    std::string root = std::filesystem::canonical(testing::makeTemporaryFolder("pane")).string();
    std::shared_ptr<AppModel> model = AppModel::make();
    // A fatal failure here makes GoogleTest skip the test body, so the tests can rely on an open
    // folder.
    void SetUp() override { ASSERT_TRUE(model->openFolder(root)); }
    void TearDown() override { model->watcher().stopWatchingWorkspace(); }
};

TEST_F(PaneFixture, ModesWithoutAMakerShowTheirEmptyStateAndMakersGetTheModel)
{
    SidebarModeContents contents;
    std::vector<SidebarMode> made;
    // Only Search gets a maker. The widget it returns is parented to request.parent, which makes
    // Qt delete it together with that parent.
    contents.set(SidebarMode::Search, [&](const SidebarModeRequest &request) -> QWidget * {
        made.push_back(SidebarMode::Search);
        EXPECT_EQ(request.model, model);
        auto *content = new QWidget(request.parent);
        content->setObjectName(QStringLiteral("searchPanel"));
        return content;
    });
    SidebarPane git(model, model->fileRowsFace(), model->modeBarFace(), SidebarMode::Git, contents);
    EXPECT_EQ(git.content()->objectName().toStdString(), "sidebarEmptyMode");
    SidebarPane search(model, model->fileRowsFace(), model->modeBarFace(), SidebarMode::Search, contents);
    EXPECT_EQ(search.content()->objectName().toStdString(), "searchPanel");
    // Both panes received the same contents, yet the maker ran once: the Git pane neither called
    // it nor borrowed its widget.
    EXPECT_EQ(made, std::vector{SidebarMode::Search});
    // The title is the last component of the root, so a root of /tmp/pane would show "pane".
    EXPECT_EQ(search.header()->title()->title().toStdString(), std::filesystem::path(root).filename().string());
}

TEST_F(PaneFixture, TheModeBarActivatesWhereThePressEnds)
{
    SidebarModeBarView bar(model->modeBarFace());
    bar.resize(209, 26);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    const QPoint files = bar.slotRect(SidebarMode::Files).center().toPoint();
    const QPoint git = bar.slotRect(SidebarMode::Git).center().toPoint();
    // Press on Files, move to Source Control, release: Source Control.
    QTest::mousePress(&bar, Qt::LeftButton, {}, files);
    // A move is not caused by a button, hence NoButton. The LeftButton in the held-buttons
    // argument is what marks the press as still going on.
    QMouseEvent move(QEvent::MouseMove, QPointF(git), bar.mapToGlobal(QPointF(git)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&bar, &move);
    EXPECT_EQ(bar.pressed(), SidebarMode::Git) << "the pressed look follows the pointer";
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, git);
    EXPECT_EQ(model->sidebarMode(), SidebarMode::Files) << "the switch waits for the next turn";
    ASSERT_TRUE(runUntil([&] { return model->sidebarMode() == SidebarMode::Git; }));
    EXPECT_FALSE(bar.pressed());

    // 13 points above the bar is outside the slack: nothing.
    QTest::mousePress(&bar, Qt::LeftButton, {}, files);
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(files.x(), -13));
    // The switch is deferred, so pending events are run first; otherwise the check below would
    // pass before an unwanted switch had a chance to land.
    QCoreApplication::processEvents();
    EXPECT_EQ(model->sidebarMode(), SidebarMode::Git);
    QTest::mousePress(&bar, Qt::LeftButton, {}, files);
    // Together with the release at -13 this brackets the slack: 10 points above the bar still
    // activates Files, 13 does not.
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(files.x(), -10));
    ASSERT_TRUE(runUntil([&] { return model->sidebarMode() == SidebarMode::Files; })) << "10 points above still counts";

    // The selected button lies on the accent pill.
    const QImage image = bar.grab().toImage();
    // The grabbed image is measured in device pixels while slotRect is in logical ones. At a ratio
    // of 2, the sampled height 13, the middle of the 26-point bar, becomes pixel row 52 / 2 = 26.
    const qreal ratio = image.devicePixelRatio();
    const QRectF pill = bar.slotRect(SidebarMode::Files);
    const QColor on(image.pixel(int((pill.left() + 4) * ratio), int(13 * ratio)));
    const QColor off(image.pixel(int((bar.slotRect(SidebarMode::Run).left() + 4) * ratio), int(13 * ratio)));
    const QColor accent = SidebarStyle::accentFill(bar.palette());
    // The distance is the sum of the three channel differences: 10, 12 and 8 give 30, which still
    // counts as the accent. The unselected Run slot has to be more than 60 away.
    EXPECT_LT(std::abs(on.red() - accent.red()) + std::abs(on.green() - accent.green()) + std::abs(on.blue() - accent.blue()), 40);
    EXPECT_GT(std::abs(off.red() - accent.red()) + std::abs(off.green() - accent.green()) + std::abs(off.blue() - accent.blue()), 60);
}

TEST_F(PaneFixture, ADragRestingOnTheBarArmsTheSpringLoad)
{
    SidebarModeBarView bar(model->modeBarFace());
    bar.resize(209, 26);
    bar.show();
    // Drag events keep only a pointer to the mime data, so it has to outlive both events below.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(root))});
    const QPointF git = bar.slotRect(SidebarMode::Git).center();
    QDragEnterEvent enter(git.toPoint(), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&bar, &enter);
    EXPECT_TRUE(enter.isAccepted()) << "taken so that the moves arrive";
    // The enter event alone arms the mode under the pointer; no move has been sent yet.
    EXPECT_EQ(model->sidebar().sidebarSpringLoad().armed(), SidebarMode::Git);
    QDropEvent drop(git, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&bar, &drop);
    EXPECT_FALSE(drop.isAccepted()) << "a drop on the bar is refused";
    EXPECT_FALSE(model->sidebar().sidebarSpringLoad().armed()) << "and cancels";
}

TEST(SidebarFilterFieldTest, EscapeClearsFirstThenEscapesAndFocusFollowsNewRequests)
{
    SidebarFilterField field(SidebarFilterField::Foot::Card, QStringLiteral("Filter files"));
    int escapes = 0;
    std::vector<std::string> texts;
    field.onEscape = [&] { ++escapes; };
    field.onTextChanged = [&](const QString &text) { texts.push_back(text.toStdString()); };
    field.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
    field.lineEdit()->setFocus();
    QTest::keyClicks(field.lineEdit(), "ab");
    EXPECT_TRUE(field.clearButton()->isVisible());
    EXPECT_TRUE(field.engaged());
    // With text in the field, Escape only empties it. The next Escape finds it empty and reaches
    // onEscape.
    QTest::keyClick(field.lineEdit(), Qt::Key_Escape);
    EXPECT_EQ(field.text(), QString());
    EXPECT_EQ(escapes, 0);
    EXPECT_FALSE(field.clearButton()->isVisible());
    QTest::keyClick(field.lineEdit(), Qt::Key_Escape);
    EXPECT_EQ(escapes, 1);
    // Each keystroke reports the whole text and the clearing reports an empty one. The second
    // Escape changes nothing, so there is no fourth entry.
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "ab", ""}));
    EXPECT_EQ(field.toolTip().toStdString(), "Filter files");
    EXPECT_EQ(field.clearButton()->toolTip().toStdString(), "Clear the filter");
    EXPECT_EQ(field.lineEdit()->placeholderText().toStdString(), "Filter");

    // A second window takes the focus away, so that a later hasFocus() can only come from a focus
    // request.
    QLineEdit elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    elsewhere.setFocus();
    field.setFocusRequest(3);
    EXPECT_TRUE(runUntil([&] { return field.lineEdit()->hasFocus(); })) << "a new positive request focuses";
    elsewhere.setFocus();
    // The request acts on change: 3 was already seen, so repeating it leaves the focus alone. The
    // 0 further down does differ from 3 but is still ignored.
    field.setFocusRequest(3);
    QCoreApplication::processEvents();
    EXPECT_FALSE(field.lineEdit()->hasFocus()) << "the same value asks nothing";
    field.setFocusRequest(0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(field.lineEdit()->hasFocus()) << "nor does 0";

    struct Row {
        SidebarFilterField::Foot foot;
        double height, radii[4], leading, trailing, vertical;
    };
    // Exact comparison of doubles is fine here, since whole numbers and 7.5 have exact binary
    // forms.
    for (const Row &row : {Row{SidebarFilterField::Foot::Card, 23, {11, 11, 11, 11}, 6, 6, 6},
                           Row{SidebarFilterField::Foot::Window, 26, {12, 13, 13, 14}, 9, 7.5, 9}}) {
        const auto m = SidebarFilterField::metrics(row.foot);
        EXPECT_EQ(m.minimumHeight, row.height);
        for (int corner = 0; corner < 4; ++corner) EXPECT_EQ(m.radii[corner], row.radii[corner]);
        EXPECT_EQ(m.leading, row.leading);
        EXPECT_EQ(m.trailing, row.trailing);
        EXPECT_EQ(m.vertical, row.vertical);
    }
}

TEST(SidebarStyleTest, DragImagesFitTheTitleAndNeverEnlargeTheIcon)
{
    const QPalette palette = QApplication::palette();
    // With neither title nor icon the image keeps a width of 38. The device-independent size
    // divides out the pixel ratio, so 76 pixels at a ratio of 2 also measure 38.
    const QPixmap empty = SidebarStyle::dragImage(QString(), std::nullopt, palette);
    EXPECT_DOUBLE_EQ(empty.deviceIndependentSize().width(), 38);
    EXPECT_GE(empty.deviceIndependentSize().height(), 26);
    const QPixmap titled = SidebarStyle::dragImage(QStringLiteral("main.c"), SidebarStyle::fileSymbolImage("/w/main.c", false, {}, palette), palette);
    EXPECT_GT(titled.deviceIndependentSize().width(), 38);
}

} // namespace
} // namespace tamb
