#pragma once

#include <QtCore/QPointer>

#include <QtWidgets/QFrame>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "assistant/accounts/AccountUsageStore.h"
#include "assistant/accounts/PlanUsage.h"
#include "assistant/ui/chatview/UsageResetSection.h"
#include "foundation/Date.h"

class QLabel;
class QPushButton;

namespace tamb {

class UsageBar;

// The cells of one meter line, as text: the bucket's short label ("5h",
// "Week", a model's first word capitalised), the share used ("" without a
// window, "Limit" at the limit, else the rounded percentage, "" for a
// fraction that is no finite number) and the reset time ("" without one).
std::string accountMeterLabel(const PlanUsage::Bucket &bucket);
std::string accountMeterShare(const PlanUsage::Bar &bar);
std::string accountMeterReset(const PlanUsage::Bar &bar, Date now);
// The fill's width in a meter `width` wide: the whole meter above 1, else
// the fraction of it but at least 3; none without a window or for a
// fraction that is no finite number (an empty meter).
std::optional<double> accountMeterFill(const PlanUsage::Bar &bar, double width);

// An account's usage in its row: one line per bar — label, meter, share
// and reset time — 3 points apart, 184 to 296 points wide. Main thread.
class AccountMeters final : public QWidget {
public:
    AccountMeters(std::vector<PlanUsage::Bar> bars, bool stale, Date now, QWidget *parent);
    const std::vector<PlanUsage::Bar> &bars() const { return m_bars; }
    bool isStale() const { return m_stale; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Where line `index`'s meter (the track) is drawn.
    QRectF meterRect(int index) const;
    // Where line `index`'s reset time is drawn, flush right in its cell.
    QRectF resetRect(int index) const;
    // The colour line `index`'s fill takes.
    QColor fillColour(int index) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool dark() const;
    std::vector<PlanUsage::Bar> m_bars;
    bool m_stale;
    Date m_now;
};

// The freshness line under the popover's bars: "as of 5 minutes ago",
// "Couldn't read usage.", "Couldn't refresh — showing the last reading.",
// "Refreshing…", or nothing.
std::string accountUsageCaption(const AccountUsageStore::Entry &entry, Date now);
// "now", "1 minute ago", "5 hours ago", "yesterday", "3 days ago".
std::string relativeTimeText(Date date, Date now);

// Every usage window of an account as a full bar, how fresh the reading
// is with Retry or Refresh, and its banked resets. A pop-up: a click
// elsewhere closes it. Main thread.
class AccountUsagePopover final : public QFrame {
public:
    using Retry = std::function<void()>;
    using UseReset = std::function<void(const std::optional<std::string> &creditID)>;
    AccountUsagePopover(std::string name, AccountUsageStore::Entry entry, Retry retry, UseReset useReset, Date now, QWidget *parent);

    // Opens below `anchor`'s bottom edge, its leading edge on the anchor's;
    // above it when it does not fit below and there is more room above.
    void showBelow(QWidget *anchor);
    // Redraws for a new entry, keeping the reset section's open list and choice.
    void setEntry(AccountUsageStore::Entry entry, Date now);

    QList<UsageBar *> bars() const;
    QLabel *caption() const { return m_caption; }
    QPushButton *retryButton() const { return m_retryButton; }
    UsageResetSection *resetSection() const { return m_resets; }
    static constexpr int popoverWidth = 260;

protected:
    bool event(QEvent *event) override;

private:
    void rebuild();
    void fitHeight();
    void place();

    std::string m_name;
    AccountUsageStore::Entry m_entry;
    Retry m_retry;
    UseReset m_useReset;
    Date m_now;
    QPointer<QWidget> m_anchor;
    QLabel *m_caption = nullptr;
    QPushButton *m_retryButton = nullptr;
    UsageResetSection *m_resets = nullptr;
    UsageResetSection::Local m_resetLocal;
};

} // namespace tamb
