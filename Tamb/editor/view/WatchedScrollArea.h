#pragma once

#include "WordloomTextView/base/EngineLog.h"
#include "WordloomTextView/textview/TextView.h"

#include <QAbstractScrollArea>
#include <QPointer>

#include <string>

namespace tamb {

// A scroll area that something beside it (an event filter on it or on its
// parts) asks about. A text view is asked nothing once its destructor has
// begun: from then on it is on its way to being only a QWidget, while its
// parts still send events. Asking it then is the asker's fault, reported as
// a self-repair, and answered with no area. Main thread only.
class WatchedScrollArea {
public:
    WatchedScrollArea() = default;
    WatchedScrollArea(const WatchedScrollArea &) = delete;
    WatchedScrollArea &operator=(const WatchedScrollArea &) = delete;

    void reset(QAbstractScrollArea *area)
    {
        m_going.disconnect();
        m_area = area;
        m_ended = false;
        if (auto *text = dynamic_cast<wordloom::TextView *>(area))
            m_going = text->aboutToBeDestroyed.connect([this](wordloom::TextView &) { m_ended = true; });
    }

    // The area, while it lives and has not begun to end; `what` names the
    // asker for the report.
    QAbstractScrollArea *get(const char *what) const
    {
        // Once the area is wholly gone, asking is harmless.
        if (m_ended && m_area) [[unlikely]] {
            wordloom::reportSelfRepair(std::string("A text view's scroll area was asked by ") + what
                                       + " after the view's destructor began; it gave nothing.");
            return nullptr;
        }
        return m_area.data();
    }
    // Whether `object` is the area; a comparison of addresses, safe at any
    // time.
    bool is(const QObject *object) const { return object && object == m_area.data(); }

private:
    QPointer<QAbstractScrollArea> m_area;
    bool m_ended = false;
    wordloom::EngineConnection m_going;
};

} // namespace tamb
