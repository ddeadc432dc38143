#pragma once

#include <memory>

class QPoint;
class QWheelEvent;
class QWidget;

namespace tamb {

class DefaultsStore;
class WindowFrameLog;

// Window services installed once at launch, after the cursor arbiter.

// What a double click on the empty title band does, as the desktop says
// (GNOME's "action-double-click-titlebar"; read once): maximize or
// restore unless the desktop asks to minimize, lower or do nothing; nothing
// at all in full screen.
void performTitleBarDoubleClick(QWidget *window);

// Logs every move and resize of the application's windows while the
// defaults flag "windowFrameLog" is on (read once); nothing otherwise.
// Answers the log when it was installed.
WindowFrameLog *installWindowFrameLog(DefaultsStore &defaults);

// A notched wheel (no pixel deltas) scrolls the scroll view under it by
// three lines of its document: the scroll bars' single step becomes
// 3 × the line height over the application's wheel lines.
void installWheelMonitor();
void adjustWheelLineScroll(QWheelEvent &event, QWidget *receiver);
// The scrolling line of a document view: a view stating its line height
// (1.2 × its font's default line height, rounded), a text view's line
// spacing, an item view's row height, else 16; never 0 or less.
double documentLineHeight(const QWidget *view);

} // namespace tamb
