#include "editor/host/PaneCornerPills.h"

#include "editor/host/EditorWarningPill.h"
#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "workspace/AppModel.h"

#include "foundation/testing/EventLoop.h"
#include "foundation/testing/ShownText.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QHelpEvent>
#include <QLabel>
#include <QToolTip>
#include <QPushButton>

namespace tamb {
namespace {

// A pill of another subsystem, as the row sees one: a widget of a fixed size.
class SizedPill final : public QWidget {
public:
    SizedPill(QSize size, QWidget *parent) : QWidget(parent), m_size(size) {}
    QSize sizeHint() const override { return m_size; }
    std::vector<std::optional<std::string>> files;

private:
    QSize m_size;
};

struct CornerRow {
    std::shared_ptr<AppModel> model = AppModel::make();
    std::shared_ptr<EditorPane> pane = model->activePane();
    QWidget column;
    PaneCornerPills *row = nullptr;
    SizedPill *status = nullptr;

    CornerRow()
    {
        column.resize(600, 400);
        PaneCornerPills::Makers makers;
        makers.statusPill = [this](QWidget *parent) { return status = new SizedPill(QSize(80, 24), parent); };
        makers.showFile = [](QWidget *pill, const std::optional<std::string> &url) {
            static_cast<SizedPill *>(pill)->files.push_back(url);
        };
        row = new PaneCornerPills(model, pane, makers, &column);
        row->setGeometry(column.rect());
        column.show();
    }
};

// The row follows the window's warning, hands the status pill the pane's
// file, lines the pills up against the corner and takes clicks only on them.
TEST(PaneCornerPills, WarningAndStatusPillsInTheCorner)
{
    CornerRow world;
    PaneCornerPills &row = *world.row;
    row.update(10, false, true);
    ASSERT_TRUE(row.warningPill());
    EXPECT_FALSE(row.warningPill()->isVisible()) << "no warning yet";
    EXPECT_EQ(row.statusPill(), nullptr);
    EXPECT_TRUE(row.testAttribute(Qt::WA_TransparentForMouseEvents)) << "nothing shown, nothing taken";

    world.model->setWarning(EditorWarning::make("Couldn\u2019t save a.txt: disk full"));
    ASSERT_TRUE(row.warningPill()->isVisible());
    EXPECT_EQ(row.warningPill()->content()->label, "Couldn\u2019t save a.txt");
    const int padding = int(std::lround(PaneCornerPills::padding()));
    const QRect warning = row.warningPill()->geometry();
    EXPECT_EQ(warning.right() + 1, 600 - padding);
    EXPECT_EQ(warning.bottom() + 1, 400 - 10 - padding);
    EXPECT_FALSE(row.testAttribute(Qt::WA_TransparentForMouseEvents));
    QWidget *hit = world.column.childAt(warning.center());
    EXPECT_TRUE(hit == row.warningPill() || row.warningPill()->isAncestorOf(hit)) << "the pill takes its clicks";
    EXPECT_EQ(world.column.childAt(QPoint(100, 100)), nullptr) << "the rest of the pane keeps its clicks";

    // The status pills join on the document's pane: the status pill last,
    // 6 points after the warning, and told the pane's file.
    world.pane->setOpenedURL(std::string("/p/a.yaml"));
    row.update(10, true, true);
    ASSERT_TRUE(world.status);
    ASSERT_FALSE(world.status->files.empty());
    EXPECT_EQ(world.status->files.back(), std::optional<std::string>("/p/a.yaml"));
    world.status->show();
    QCoreApplication::sendPostedEvents();
    const QRect status = world.status->geometry();
    EXPECT_EQ(status.right() + 1, 600 - padding);
    EXPECT_EQ(row.warningPill()->geometry().right() + 1, status.left() - PaneCornerPills::statusPillLeading);
    EXPECT_EQ(row.rowRect(), row.warningPill()->geometry().united(status));

    world.pane->setOpenedURL(std::string("/p/b.yaml"));
    EXPECT_EQ(world.status->files.back(), std::optional<std::string>("/p/b.yaml"));

    // Closing the detail clears the warning; the pill goes.
    row.warningPill()->toggleDetail();
    EXPECT_TRUE(world.model->warningDetailShown());
    row.warningPill()->detailForTesting()->findChild<QPushButton *>()->click();
    EXPECT_FALSE(world.model->warning());
    EXPECT_FALSE(row.warningPill()->shown());
    EXPECT_TRUE(testing::runUntil([&] { return !row.warningPill()->isVisible(); })) << "faded out";

    // Another pane active: the warning pill leaves this row.
    row.update(10, true, false);
    EXPECT_EQ(row.warningPill(), nullptr);
    row.update(10, false, false);
    EXPECT_EQ(row.statusPill(), nullptr);
}

// A warning's message carries a tool's or git's words ("Formatting
// failed: " and the formatter's stderr): hovering the pill shows them as
// typed, never as markup or a link.
TEST(PaneCornerPills, TheWarningsTipShowsItsMessageAsTyped)
{
    CornerRow world;
    PaneCornerPills &row = *world.row;
    row.update(10, false, true);
    const std::string messages[] = {
        "Formatting failed: <b>x</b>",
        "Formatting failed: see <a href=\"https://example.com/\">the docs</a>",
        "Formatting failed: &amp; stands for &",
        "Formatting failed: [error] a.ts: SyntaxError\n[error] > 1 | <div>",
    };
    for (const std::string &message : messages) {
        SCOPED_TRACE(message);
        world.model->setWarning(EditorWarning::make(message));
        EditorWarningPill *pill = row.warningPill();
        ASSERT_TRUE(pill && pill->isVisible());
        QHelpEvent hover(QEvent::ToolTip, pill->rect().center(), pill->mapToGlobal(pill->rect().center()));
        QApplication::sendEvent(pill, &hover);
        QLabel *tip = nullptr;
        ASSERT_TRUE(testing::runUntil([&] {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (widget->inherits("QTipLabel") && widget->isVisible()) tip = qobject_cast<QLabel *>(widget);
            return tip != nullptr;
        }));
        EXPECT_EQ(testing::shownText(*tip).toStdString(), message);
        QToolTip::hideText();
        ASSERT_TRUE(testing::runUntil([&] { return !tip->isVisible(); }));
    }
}

// The problems pill sits before the status pill and hears the results of
// the pane's active document as they change, and of the next tab when the
// pane switches.
TEST(PaneCornerPills, ProblemsPillFollowsTheActiveDocument)
{
    auto model = AppModel::make();
    auto pane = model->activePane();
    auto first = std::make_shared<EditorTab>(TabKind::Document);
    auto second = std::make_shared<EditorTab>(TabKind::Document);
    pane->setTabs({first, second});
    pane->setActiveTabID(first->id);
    QWidget column;
    column.resize(600, 400);
    SizedPill *problems = nullptr;
    SizedPill *status = nullptr;
    std::vector<size_t> told; // the result counts the problems pill heard
    PaneCornerPills::Makers makers;
    makers.problemsPill = [&](QWidget *parent) { return problems = new SizedPill(QSize(50, 24), parent); };
    makers.statusPill = [&](QWidget *parent) { return status = new SizedPill(QSize(80, 24), parent); };
    makers.showResults = [&](QWidget *pill, const std::vector<Diagnostic> &results) {
        EXPECT_EQ(pill, problems);
        told.push_back(results.size());
    };
    auto *row = new PaneCornerPills(model, pane, makers, &column);
    row->setGeometry(column.rect());
    column.show();
    row->update(0, true, false);
    ASSERT_TRUE(problems && status);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), 0u);

    DocumentDiagnostics diagnostics;
    diagnostics.results.resize(3);
    first->setDiagnostics(diagnostics);
    EXPECT_EQ(told.back(), 3u);
    second->setDiagnostics(DocumentDiagnostics{});
    EXPECT_EQ(told.back(), 3u) << "a tab in the background changes nothing";
    pane->setActiveTabID(second->id);
    EXPECT_EQ(told.back(), 0u);
    first->setDiagnostics(std::nullopt);
    const size_t heard = told.size();
    diagnostics.results.resize(1);
    first->setDiagnostics(diagnostics);
    EXPECT_EQ(told.size(), heard) << "the tab left behind is no longer heard";

    problems->show();
    status->show();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(problems->geometry().right() + 1, status->geometry().left() - PaneCornerPills::statusPillLeading);
}

// The Problems document moves to another pane when that pane becomes the
// active one: the problems pill of the first pane's row then tells the
// results of the other pane's tab, and no longer those of its own.
TEST(PaneCornerPills, ProblemsPillFollowsTheActivePaneAcrossPanes)
{
    auto model = AppModel::make();
    auto left = model->activePane();
    auto leftTab = std::make_shared<EditorTab>(TabKind::Document);
    left->setTabs({leftTab});
    left->setActiveTabID(leftTab->id);
    auto right = std::make_shared<EditorPane>(model);
    auto rightTab = std::make_shared<EditorTab>(TabKind::Document);
    right->setTabs({rightTab});
    right->setActiveTabID(rightTab->id);
    model->setPanes({left, right});
    model->activatePane(left);

    QWidget column;
    column.resize(600, 400);
    std::vector<size_t> told; // the result counts the problems pill heard
    PaneCornerPills::Makers makers;
    makers.problemsPill = [](QWidget *parent) { return new SizedPill(QSize(50, 24), parent); };
    makers.showResults = [&](QWidget *, const std::vector<Diagnostic> &results) { told.push_back(results.size()); };
    auto *row = new PaneCornerPills(model, left, makers, &column);
    row->setGeometry(column.rect());
    column.show();
    row->update(0, true, false);

    DocumentDiagnostics three, one;
    three.results.resize(3);
    one.results.resize(1);
    leftTab->setDiagnostics(three);
    rightTab->setDiagnostics(one);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), 3u) << "the active pane's document";

    model->activatePane(right);
    EXPECT_EQ(told.back(), 1u) << "the other pane's document, once it is the active one";
    const size_t heard = told.size();
    leftTab->setDiagnostics(one);
    EXPECT_EQ(told.size(), heard) << "the pane left behind is no longer heard";
    rightTab->setDiagnostics(three);
    EXPECT_EQ(told.back(), 3u);

    model->activatePane(left);
    EXPECT_EQ(told.back(), 1u) << "back to the first pane's document";
}

} // namespace
} // namespace tamb
