// The keyboard's way back: a popup that took the keyboard gives it to the
// window and view it came from when it closes, however it closes, unless
// the keyboard went elsewhere meanwhile; a window that should take the
// keyboard takes it even when the window it sits over shows after it; and
// a window brought forward gives the keyboard to the question over it.
// Every check asks the application who holds the keyboard; no test
// activates a window itself before the step it checks.

#include "foundation/view/KeyboardReturn.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace tamb {
namespace {

// A window with two fields, the second holding the keyboard, and a
// popover over it that takes the keyboard when shown.
struct Desk {
    QWidget window;
    QLineEdit *first = new QLineEdit(&window);
    QLineEdit *second = new QLineEdit(&window);
    QPointer<QWidget> popover = new QWidget(&window, Qt::Tool | Qt::FramelessWindowHint);
    QLineEdit *inside = new QLineEdit(popover);

    Desk()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(first);
        layout->addWidget(second);
        window.setGeometry(100, 100, 400, 300);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        second->setFocus();
        popover->setGeometry(150, 150, 120, 60);
    }
    ~Desk() { delete popover; }
    void openPopover()
    {
        popover->show();
        inside->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == popover->windowHandle(); }));
        ASSERT_EQ(QApplication::focusWidget(), inside);
    }
    bool keyboardBackAt(QWidget *widget) const
    {
        return QTest::qWaitFor([&] {
            return QGuiApplication::focusWindow() == window.windowHandle() && QApplication::focusWidget() == widget;
        });
    }
};

// Closes its parent, a popover, on Escape.
struct EscapeCloses final : QObject {
    using QObject::QObject;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
            static_cast<QWidget *>(parent())->close();
        return false;
    }
};

TEST(KeyboardReturn, APopoverGivesTheKeyboardBackToTheViewItCameFromHoweverItCloses)
{
    enum class Close { Hide, Delete, Escape };
    for (const Close close : {Close::Hide, Close::Delete, Close::Escape}) {
        Desk desk;
        giveKeyboardBackOnClose(desk.popover);
        desk.openPopover();
        switch (close) {
        case Close::Hide: desk.popover->hide(); break;
        case Close::Delete: delete desk.popover; break;
        case Close::Escape:
            // As a popover closes on Escape pressed in it.
            desk.inside->installEventFilter(new EscapeCloses(desk.popover));
            QTest::keyClick(desk.inside, Qt::Key_Escape);
            break;
        }
        EXPECT_TRUE(desk.keyboardBackAt(desk.second)) << int(close);
    }
}

TEST(KeyboardReturn, AReopenedPopoverGoesBackToWhereTheKeyboardWasWhenItLastOpened)
{
    Desk desk;
    giveKeyboardBackOnClose(desk.popover);
    desk.openPopover();
    desk.popover->hide();
    ASSERT_TRUE(desk.keyboardBackAt(desk.second));
    QTest::keyClick(desk.second, Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), desk.first);
    desk.openPopover();
    desk.popover->hide();
    EXPECT_TRUE(desk.keyboardBackAt(desk.first));
}

TEST(KeyboardReturn, TheNamedViewGetsTheKeyboardWhateverHeldItBefore)
{
    Desk desk;
    giveKeyboardBackOnClose(desk.popover, desk.first);
    desk.openPopover();
    desk.popover->hide();
    EXPECT_TRUE(desk.keyboardBackAt(desk.first));
}

TEST(KeyboardReturn, AWindowTheAnswerOpenedKeepsTheKeyboard)
{
    Desk desk;
    giveKeyboardBackOnClose(desk.popover);
    desk.openPopover();
    QWidget answer;
    answer.setGeometry(500, 100, 200, 100);
    auto *field = new QLineEdit(&answer);
    answer.show();
    field->setFocus();
    desk.popover->hide();
    QTest::qWait(50);
    EXPECT_EQ(QGuiApplication::focusWindow(), answer.windowHandle());
    EXPECT_EQ(QApplication::focusWidget(), field);
}

TEST(KeyboardReturn, AViewTheUserFocusedWhileThePopoverWasUpKeepsTheKeyboard)
{
    Desk desk;
    giveKeyboardBackOnClose(desk.popover);
    desk.openPopover();
    // A click on the first field closes the popover, as a press outside
    // one does, and takes the keyboard.
    QTest::mouseClick(desk.first, Qt::LeftButton);
    desk.popover->hide();
    EXPECT_TRUE(desk.keyboardBackAt(desk.first));
    QTest::qWait(50);
    EXPECT_EQ(QApplication::focusWidget(), desk.first);
}

TEST(KeyboardReturn, AQuestionShownBeforeItsWindowTakesTheKeyboardOnceTheWindowShows)
{
    QWidget window;
    window.setGeometry(100, 100, 400, 300);
    auto *field = new QLineEdit(&window);
    field->setFocus();
    QDialog question(&window);
    question.setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(&question);
    auto *yes = new QPushButton(QStringLiteral("Yes"), &question);
    auto *no = new QPushButton(QStringLiteral("No"), &question);
    layout->addWidget(yes);
    layout->addWidget(no);
    question.open();
    takeKeyboard(&question, no);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == question.windowHandle(); }));
    // The window comes up after its question, as a launch brings it.
    window.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == question.windowHandle(); }));
    QTest::qWait(50);
    EXPECT_EQ(QGuiApplication::focusWindow(), question.windowHandle());
    EXPECT_EQ(QApplication::focusWidget(), no);
}

// A click into the window under a panel that has just taken the keyboard
// keeps the keyboard there: the panel's claim asks no more.
TEST(KeyboardReturn, AClickIntoTheWindowUnderAPanelThatTookTheKeyboardKeepsItThere)
{
    Desk desk;
    desk.popover->show();
    takeKeyboard(desk.popover, desk.inside);
    QElapsedTimer waited;
    waited.start();
    // No sleep between looks: the click comes before a retry could come
    // round on its own.
    while (QGuiApplication::focusWindow() != desk.popover->windowHandle() && waited.elapsed() < 5000) QCoreApplication::processEvents();
    ASSERT_EQ(QGuiApplication::focusWindow(), desk.popover->windowHandle());
    QWindow *under = desk.window.windowHandle();
    const QPoint inside(20, 250);
    QTest::mousePress(under, Qt::LeftButton, {}, inside);
    ASSERT_NE(QGuiApplication::mouseButtons(), Qt::NoButton);
    // What the window system does for the click.
    desk.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == under; }));
    QTest::qWait(200);
    EXPECT_EQ(QGuiApplication::focusWindow(), under) << "the panel took the keyboard back";
    QTest::mouseRelease(under, Qt::LeftButton, {}, inside);
    QTest::qWait(100);
    EXPECT_EQ(QGuiApplication::focusWindow(), under) << "the panel took the keyboard back";
}

TEST(KeyboardReturn, AWindowBroughtForwardGivesTheKeyboardToTheQuestionOverIt)
{
    // As in the application, modal windows take the keyboard as they show
    // (so the test reads the same whether or not another test ran first).
    handKeyboardToModalWindows();
    QWidget window;
    window.setGeometry(100, 100, 400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QDialog question(&window);
    question.setWindowModality(Qt::WindowModal);
    auto *button = new QPushButton(QStringLiteral("OK"), &question);
    (void)button;
    question.open();
    // The question takes the keyboard before the user goes on to another window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == question.windowHandle(); }));
    QWidget other;
    other.setGeometry(600, 100, 200, 100);
    other.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == other.windowHandle(); }));
    bringWindowForward(&window);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == question.windowHandle(); }));
    question.close();
    other.close();
    // Without a question, the window itself.
    bringWindowForward(&window);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == window.windowHandle(); }));
}

// Every modal window, however it is opened (a message box opened or run
// by Qt's own static call, a dialog of the whole application), takes the
// keyboard as it shows and gives it back to the view it came from once a
// key typed to it answers it.
TEST(KeyboardReturn, EveryModalWindowTakesTheKeyboardAndGivesItBackOnceAnswered)
{
    handKeyboardToModalWindows();
    enum class Opened { MessageBoxOpen, StaticWarning, ApplicationModalDialog };
    for (const Opened opened : {Opened::MessageBoxOpen, Opened::StaticWarning, Opened::ApplicationModalDialog}) {
        Desk desk;
        // The key the user types once the question has the keyboard.
        const auto answer = [&](Qt::Key key) {
            ASSERT_TRUE(QTest::qWaitFor([&] {
                QWidget *modal = QApplication::activeModalWidget();
                return modal && QGuiApplication::focusWindow() == modal->windowHandle();
            })) << int(opened);
            QTest::keyClick(QGuiApplication::focusWindow(), key);
        };
        switch (opened) {
        case Opened::MessageBoxOpen: {
            auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Tamb"), QStringLiteral("Sure?"),
                                        QMessageBox::Ok | QMessageBox::Cancel, &desk.window);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setWindowModality(Qt::WindowModal);
            box->open();
            answer(Qt::Key_Return);
            break;
        }
        case Opened::StaticWarning:
            QTimer::singleShot(0, [&] { answer(Qt::Key_Escape); });
            QMessageBox::warning(&desk.window, QStringLiteral("Tamb"), QStringLiteral("Sure?"), QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case Opened::ApplicationModalDialog: {
            QDialog dialog;
            dialog.setWindowModality(Qt::ApplicationModal);
            new QPushButton(QStringLiteral("OK"), &dialog);
            dialog.open();
            answer(Qt::Key_Escape);
            ASSERT_FALSE(dialog.isVisible());
            EXPECT_TRUE(desk.keyboardBackAt(desk.second)) << int(opened);
            continue;
        }
        }
        EXPECT_TRUE(desk.keyboardBackAt(desk.second)) << int(opened);
    }
}

} // namespace
} // namespace tamb
