// Key routing of the editor view: the held-key repeater, the completion
// hook, Escape, focus reports, select-all, and pane drags over the view.

#include "EditorTextViewHarness.h"

#include "WordloomTextView/emphasis/EmphasisManager.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QUrl>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace tamb::editor::testing {
namespace {

// Records what the view asks of its repeater.
struct RecordingRepeat : HeldKeyRepeat {
    // The log is held by reference and belongs to RepeatFactoryScope, so that scope has to outlive
    // the view. The dispatch callback is kept so that a test can play a repeat tick by calling it,
    // with no timer involved.
    explicit RecordingRepeat(std::vector<std::string> &log, Dispatch dispatch) : log(log), dispatch(std::move(dispatch)) {}
    void start(const QKeyEvent &event) override
    {
        held = event.key();
        log.push_back("start " + std::to_string(event.key()));
    }
    // Logs only when a key is held. A stop with nothing held leaves no entry, so the tests can
    // compare the whole log exactly however often the view calls stop.
    void stop() override
    {
        if (held)
            log.push_back("stop");
        held.reset();
    }
    std::optional<int> heldKey() const override { return held; }
    CaretSpeed speed() const override { return current; }
    void setSpeed(CaretSpeed speed) override { current = speed; }

    std::vector<std::string> &log;
    Dispatch dispatch;
    std::optional<int> held;
    CaretSpeed current = CaretSpeed::normal;
};

struct RepeatFactoryScope {
    // The factory is a static setting of EditorTextView, not of one view. Tests declare this scope
    // before the harness: the factory is then in place when the view is built, and the view is
    // destroyed while the log still exists.
    RepeatFactoryScope()
    {
        EditorTextView::setHeldKeyRepeatFactory([this](EditorTextView &, HeldKeyRepeat::Dispatch dispatch) {
            auto repeat = std::make_unique<RecordingRepeat>(log, std::move(dispatch));
            // A borrowed pointer to the newest repeater; ownership goes out with the returned
            // unique_ptr. It must not be used once the view is gone.
            last = repeat.get();
            return repeat;
        });
    }
    // Clears the factory for the tests that follow. WithoutARepeaterTheSystemRepeatMovesTheCaret
    // relies on none being set, and the lambda's captured `this` would dangle.
    ~RepeatFactoryScope() { EditorTextView::setHeldKeyRepeatFactory(nullptr); }
    std::vector<std::string> log;
    RecordingRepeat *last = nullptr;
};

// Unlike harness.press, this sends a single press or release with a chosen auto-repeat flag, so a
// key can be left held down. sendEvent delivers synchronously, so the result can be checked on the
// next line.
void sendKey(QWidget *widget, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, bool autoRepeat)
{
    QKeyEvent event(type, key, modifiers, QString(), autoRepeat);
    QCoreApplication::sendEvent(widget, &event);
}

const std::string kRight = std::to_string(Qt::Key_Right);

TEST(EditorTextViewKeys, AHeldArrowIsRepeatedByTheRepeaterOnly)
{
    RepeatFactoryScope repeats;
    EditorTextViewHarness harness(u"|abcdef");
    sendKey(harness.view.get(), QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, false);
    // The first press moves the caret itself, from 0 to 1; the repeater is only started by it and
    // adds nothing until it ticks.
    EXPECT_EQ(utf8(harness.marked()), "a|bcdef");
    // The system's repeat of the held key: X11 sends a release and a press,
    // both marked auto-repeat. Neither moves the caret nor stops the repeat.
    sendKey(harness.view.get(), QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier, true);
    sendKey(harness.view.get(), QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, true);
    EXPECT_EQ(utf8(harness.marked()), "a|bcdef");
    ASSERT_TRUE(repeats.last);
    EXPECT_EQ(repeats.last->heldKey(), Qt::Key_Right);
    // The repeater's ticks go to the engine.
    QKeyEvent tick(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
    // The tick has the same key and auto-repeat flag as the press ignored above. It moves the
    // caret from 1 to 2 because it enters through the dispatch callback and not through the
    // widget's event delivery.
    repeats.last->dispatch(tick);
    EXPECT_EQ(utf8(harness.marked()), "ab|cdef");
    // The real release stops it.
    sendKey(harness.view.get(), QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier, false);
    // Comparing the whole log also proves that the auto-repeat release and press in between added
    // neither a second start nor an early stop.
    EXPECT_EQ(repeats.log, (std::vector<std::string>{"start " + kRight, "stop"}));
}

TEST(EditorTextViewKeys, ShiftArrowsRepeatAndCtrlArrowsDoNot)
{
    RepeatFactoryScope repeats;
    EditorTextViewHarness harness(u"|ab cd");
    sendKey(harness.view.get(), QEvent::KeyPress, Qt::Key_Right, Qt::ShiftModifier, false);
    EXPECT_EQ(utf8(harness.marked()), "[a]b cd");
    ASSERT_TRUE(repeats.last);
    QKeyEvent tick(QEvent::KeyPress, Qt::Key_Right, Qt::ShiftModifier, QString(), true);
    // The tick carries Shift like the original press, so it extends the selection from [a] to [ab]
    // instead of collapsing it.
    repeats.last->dispatch(tick);
    EXPECT_EQ(utf8(harness.marked()), "[ab] cd");
    sendKey(harness.view.get(), QEvent::KeyRelease, Qt::Key_Right, Qt::ShiftModifier, false);
    // Drops the start and stop of the Shift+Right part, so that the emptiness check below speaks
    // for Ctrl+Right alone.
    repeats.log.clear();
    // Ctrl+Right is the engine's word move, never repeated by the view.
    sendKey(harness.view.get(), QEvent::KeyPress, Qt::Key_Right, Qt::ControlModifier, false);
    EXPECT_TRUE(repeats.log.empty());
    EXPECT_FALSE(repeats.last->heldKey());
}

TEST(EditorTextViewKeys, AnotherKeyOrLostFocusStopsTheRepeat)
{
    RepeatFactoryScope repeats;
    EditorTextViewHarness harness(u"|ab");
    sendKey(harness.view.get(), QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, false);
    // Right is never released here. Typing x is what ends the hold, giving one start and one stop.
    harness.press("text:x");
    EXPECT_EQ(repeats.log, (std::vector<std::string>{"start " + kRight, "stop"}));
    sendKey(harness.view.get(), QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier, false);
    // No release of Left is sent either, so giving up focus is the only thing that can stop this
    // second hold.
    harness.view->resignFirstResponder();
    EXPECT_EQ(repeats.log.back(), "stop");
    EXPECT_FALSE(repeats.last->heldKey());
}

TEST(EditorTextViewKeys, ChangingTheCaretSpeedStopsTheRepeatOnlyOnAChange)
{
    RepeatFactoryScope repeats;
    EditorTextViewHarness harness(u"|ab");
    sendKey(harness.view.get(), QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, false);
    // The speed is already normal, so setting it again must leave the held key alone. The change
    // to fast below ends the hold and also reaches the repeater.
    harness.view->setCaretSpeed(CaretSpeed::normal);
    EXPECT_TRUE(repeats.last->heldKey());
    harness.view->setCaretSpeed(CaretSpeed::fast);
    EXPECT_FALSE(repeats.last->heldKey());
    EXPECT_EQ(repeats.last->speed(), CaretSpeed::fast);
}

TEST(EditorTextViewKeys, WithoutARepeaterTheSystemRepeatMovesTheCaret)
{
    // With no RepeatFactoryScope the view has no repeater, so the auto-repeat press is let through
    // as an ordinary one: the caret goes from 0 to 1 to 2.
    EditorTextViewHarness harness(u"|abc");
    EXPECT_EQ(harness.view->heldRepeat(), nullptr);
    sendKey(harness.view.get(), QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, false);
    sendKey(harness.view.get(), QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, true);
    EXPECT_EQ(utf8(harness.marked()), "ab|c");
}

TEST(EditorTextViewKeys, TheCompletionHookSeesKeysFirst)
{
    RepeatFactoryScope repeats;
    EditorTextViewHarness harness(u"a|\nb");
    std::vector<int> seen;
    // Returning true consumes the key. Down then neither moves the caret nor starts the repeater,
    // while X returns false and is typed as usual.
    harness.view->completionKeyDown = [&](QKeyEvent &event) {
        seen.push_back(event.key());
        return event.key() == Qt::Key_Down;
    };
    harness.press("Down");
    EXPECT_EQ(utf8(harness.marked()), "a|\nb");
    EXPECT_TRUE(repeats.log.empty());
    harness.press("text:x");
    EXPECT_EQ(utf8(harness.marked()), "ax|\nb");
    EXPECT_EQ(seen, (std::vector<int>{Qt::Key_Down, Qt::Key_X}));
}

TEST(EditorTextViewKeys, EscapeGoesToTheOwnerFirstThenCollapses)
{
    EditorTextViewHarness harness(u"a|b|c|");
    harness.view->selectionManager()->setSelectedRanges({{1, 0}, {2, 0}, {3, 0}});
    bool handled = true;
    int calls = 0;
    // Both variables are captured by reference, so the test can change the owner's answer between
    // the two presses without setting a new callback.
    harness.view->onCancel = [&] {
        ++calls;
        return handled;
    };
    harness.press("Escape");
    // The owner answered true, so Escape ended there and all three carets stay. After the false
    // answer below, the view reduces them to one.
    EXPECT_EQ(utf8(harness.marked()), "a|b|c|");
    handled = false;
    harness.press("Escape");
    EXPECT_EQ(calls, 2);
    const wordloom::TextSelection *primary = nullptr;
    // This has to be an ASSERT, since front() on an empty list would be undefined.
    ASSERT_EQ(harness.view->selectionManager()->textSelections().size(), 1u);
    primary = harness.view->selectionManager()->textSelections().front().get();
    EXPECT_EQ(primary->range.length, 0);
}

TEST(EditorTextViewKeys, FocusIsReportedAndLosingItTrimsBlankLines)
{
    EditorTextViewHarness harness(u"  ab|");
    QLineEdit other;
    other.show();
    std::vector<bool> reports;
    // Set after the harness has already focused the view, so that first focus is not reported and
    // the list begins with false.
    harness.view->onFocusChange = [&](bool focused) { reports.push_back(focused); };
    harness.press("Return");
    EXPECT_EQ(utf8(harness.text()), "  ab\n  ");
    // Return carried the two-space indent to the new line. Losing focus removes it because the
    // line holds nothing else; the indent of "  ab" stays.
    harness.view->resignFirstResponder();
    EXPECT_EQ(utf8(harness.text()), "  ab\n");
    harness.view->becomeFirstResponder();
    EXPECT_EQ(reports, (std::vector<bool>{false, true}));
    // The trim joined the Return's undo step.
    harness.view->undo();
    // A single undo takes back the trim and the Return together. Were the trim a step of its own,
    // one undo would give "  ab\n  ".
    EXPECT_EQ(utf8(harness.text()), "  ab");
}

TEST(EditorTextViewKeys, SelectAllIsMarkedWhileItRuns)
{
    EditorTextViewHarness harness(u"a|bc");
    std::vector<bool> during;
    // The flag is up only while the command runs, so it has to be read from inside the selection
    // signal. By the time press returns it is down again.
    auto connection = harness.view->selectionManager()->selectionChanged.connect(
        [&](wordloom::TextSelectionManager &) { during.push_back(harness.view->isSelectingAll); });
    harness.press("Ctrl+A");
    EXPECT_EQ(utf8(harness.marked()), "[abc]");
    ASSERT_FALSE(during.empty());
    EXPECT_TRUE(during.back());
    EXPECT_FALSE(harness.view->isSelectingAll);
}

// --- Pane drags ---

struct RecordingZones : PaneDropZones {
    Qt::DropAction draggingUpdated(const PaneDrag &, const std::optional<PaneDropArea> &area) override
    {
        log.push_back("updated");
        lastArea = area;
        return answer;
    }
    void endDrag(bool dropped) override { log.push_back(dropped ? "ended dropped" : "ended left"); }
    // Returns `takes`, so a test can play zones that decline a drop by setting it to false.
    bool performDrop(const PaneDrag &, const std::optional<PaneDropArea> &) override
    {
        log.push_back("perform");
        return takes;
    }
    std::vector<std::string> log;
    std::optional<PaneDropArea> lastArea;
    Qt::DropAction answer = Qt::MoveAction;
    bool takes = true;
};

// The empty JSON object is enough for the drags below to reach the zones. Qt's drag events keep
// only a raw pointer to the data, so the caller must hold the result for as long as its events are
// in use.
std::unique_ptr<QMimeData> tabDrag()
{
    auto data = std::make_unique<QMimeData>();
    data->setData(QStringLiteral("org.tamb.editor-tab"), "{}");
    return data;
}

TEST(EditorTextViewKeys, PanePayloadsAreToldByTheirFormats)
{
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))});
    QMimeData text;
    text.setText(QStringLiteral("plain"));
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.com"))});
    EXPECT_TRUE(hasPaneDropPayloadFormats(files));
    EXPECT_TRUE(hasPaneDropPayloadFormats(*tabDrag()));
    EXPECT_FALSE(hasPaneDropPayloadFormats(text));
    // Both URL payloads use the same list format, so a local file is told from a web address by
    // the URL itself.
    EXPECT_FALSE(hasPaneDropPayloadFormats(web));
    for (const char *format : {"org.tamb.assistant-session", "org.tamb.run-task", "org.tamb.skill"}) {
        QMimeData item;
        item.setData(QString::fromLatin1(format), "{}");
        EXPECT_TRUE(hasPaneDropPayloadFormats(item)) << format;
    }
}

TEST(EditorTextViewKeys, ATabDraggedOverTheEditorGoesToTheZonesAndStopsScrolling)
{
    std::u16string lines;
    for (int i = 0; i < 200; ++i)
        lines += u"line\n";
    // 200 lines in a view 100 high leave plenty to scroll, and the caret at the start keeps the
    // view at the top, so a downward wheel has somewhere to go.
    EditorTextViewHarness harness(u"|" + lines, QSize(300, 100));
    auto zones = std::make_shared<RecordingZones>();
    harness.view->splitDrop = zones;
    const auto data = tabDrag();
    QDragEnterEvent enter(QPoint(20, 20), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(harness.view->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(harness.view->suppressDragAutoscroll);
    ASSERT_TRUE(zones->lastArea);
    EXPECT_EQ(zones->lastArea->rect, QRectF(harness.view->viewport()->rect()));

    // Neither the wheel nor a drag past the edge scrolls the editor.
    const int before = harness.view->verticalScrollBar()->value();
    QWheelEvent wheel(QPointF(20, 20), harness.view->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(0, -120), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(harness.view->viewport(), &wheel);
    // The point lies far below the view, where a text drag would normally scroll; false means that
    // nothing moved.
    EXPECT_FALSE(harness.view->autoscroll(QPointF(20, 5000)));
    EXPECT_EQ(harness.view->verticalScrollBar()->value(), before);

    QDropEvent drop(QPointF(20, 20), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(harness.view->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(harness.view->suppressDragAutoscroll);
    // The order matters: the drop is performed first and the zones are told of the end afterwards.
    // The wheel and the autoscroll attempt add no entries.
    EXPECT_EQ(zones->log, (std::vector<std::string>{"updated", "perform", "ended dropped"}));
    EXPECT_EQ(utf8(harness.text()), utf8(lines));

    // Out of the pane drag, the wheel scrolls again.
    QCoreApplication::sendEvent(harness.view->viewport(), &wheel);
    // The same wheel event now scrolls, which shows that it was the drag that held it back earlier
    // and not a lack of room.
    EXPECT_GT(harness.view->verticalScrollBar()->value(), before);
}

TEST(EditorTextViewKeys, ADragThatLeavesEndsAsLeftAndADeclinedDropGoesToTheEngine)
{
    EditorTextViewHarness harness(u"ab|");
    auto zones = std::make_shared<RecordingZones>();
    zones->takes = false;
    harness.view->splitDrop = zones;
    auto data = tabDrag();
    // The drag carries plain text besides the tab, so the engine has something to insert once the
    // zones decline.
    data->setText(QStringLiteral("dropped"));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(harness.view->viewport(), &enter);
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(harness.view->viewport(), &leave);
    EXPECT_FALSE(harness.view->suppressDragAutoscroll);
    EXPECT_EQ(zones->log, (std::vector<std::string>{"updated", "ended left"}));

    zones->log.clear();
    QCoreApplication::sendEvent(harness.view->viewport(), &enter);
    QDropEvent drop(QPointF(1, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(harness.view->viewport(), &drop);
    // "ended dropped" is logged although performDrop returned false: the flag says how the drag
    // ended, not whether the zones took it.
    EXPECT_EQ(zones->log, (std::vector<std::string>{"updated", "perform", "ended dropped"}));
    EXPECT_NE(utf8(harness.text()).find("dropped"), std::string::npos);
}

TEST(EditorTextViewKeys, UnboundZonesAnswerPaneDragsWithNothing)
{
    EditorTextViewHarness harness(u"ab|");
    const auto data = tabDrag();
    QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(harness.view->viewport(), &enter);
    // Even with no zones set, the drag is recognised as a pane drag and holds back autoscroll, but
    // the move is not accepted.
    EXPECT_TRUE(harness.view->suppressDragAutoscroll);
    QDragMoveEvent move(QPoint(6, 5), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(harness.view->viewport(), &move);
    EXPECT_FALSE(move.isAccepted());
}

} // namespace
} // namespace tamb::editor::testing
