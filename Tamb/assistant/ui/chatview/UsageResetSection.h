#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <string>

#include "assistant/accounts/AccountUsageStore.h"
#include "assistant/accounts/PlanUsage.h"
#include "foundation/Date.h"

class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tamb {

// A divider of the popover in the separator style: a hairline of the text
// colour `ink` at 10 %, not a line of the text colour itself.
QFrame *usageDivider(QColor ink, QWidget *parent);

// A line of the popover's text at `size` pixels, medium weight or regular,
// in `colour` or the palette's text colour. Plain text: names and labels
// come from the agents, the server and the user, never markup.
QLabel *usageText(const QString &text, int size, QWidget *parent, bool medium = false, std::optional<QColor> colour = std::nullopt);

// The banked usage-limit resets of an account, under its usage bars: a
// heading with how many can be used, which opens the list of resets (each
// with its expiry and a "Use reset" button), a confirmation before the
// chosen one is handed to `use`, and while the owner redeems it, its
// progress or outcome. It redeems nothing itself. Nothing shows while no
// reset can be used. Main thread.
class UsageResetSection final : public QWidget {
public:
    // The reset awaiting confirmation: a listed credit, or (no id) one the
    // count holds beyond the listed credits.
    struct Pending {
        std::optional<std::string> creditID;
        std::string title;
        std::optional<Date> expiresAt;
        friend bool operator==(const Pending &, const Pending &) = default;
    };
    // What the section remembers while it keeps its place: whether its list
    // is open and the reset awaiting confirmation.
    struct Local {
        bool expanded = false;
        std::optional<Pending> pending;
        friend bool operator==(const Local &, const Local &) = default;
    };
    using Use = std::function<void(const std::optional<std::string> &creditID)>;

    // `keep` learns every change of the section's own state, so an owner
    // that builds the section anew can hand it back.
    UsageResetSection(UsageResetCredits credits, AccountUsageStore::Entry::ResetState state, Use use, Date now, Local local,
                      std::function<void(const Local &)> keep, QWidget *parent);

    // Whether a section for these credits shows anything at all.
    static bool shows(const UsageResetCredits &credits, Date now) { return credits.usableCount(now) >= 1; }
    // "Jan 5, 3:45 PM" in the reader's locale: the date always shows.
    static QString expiryText(Date date);

    const Local &local() const { return m_local; }
    QPushButton *headingButton() const { return m_heading; }
    // The rows' "Use reset" buttons, top to bottom.
    QList<QPushButton *> useButtons() const;
    QPushButton *backButton() const { return m_back; }
    QPushButton *confirmButton() const { return m_confirm; }
    // The texts shown now, top to bottom.
    QStringList texts() const;

private:
    void rebuild();
    void setLocal(Local local);

    UsageResetCredits m_credits;
    AccountUsageStore::Entry::ResetState m_state;
    Use m_use;
    Date m_now;
    Local m_local;
    std::function<void(const Local &)> m_keep;
    QWidget *m_body = nullptr;
    QPushButton *m_heading = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_confirm = nullptr;
};

} // namespace tamb
