/*
 * Clones a repository with a small progress window and reports one outcome to the caller. clone()
 * picks the destination, creates the task and the window, and returns while git runs; the task's
 * reports drive the window's status and bar. A finish and a cancel both end in one shared
 * Resumption, whose continuation closes the window, records the folder on success, opens it if
 * asked and calls back. cloneAndReport adds an alert for a failure.
 */
#include "shell/RepoCloner.h"

#include <QtCore/QPointer>
#include <QtGui/QCloseEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

#include <chrono>
#include <memory>

#include "foundation/DefaultsStore.h"
#include "foundation/view/KeyboardReturn.h"
#include "foundation/view/PlainText.h"

namespace tamb {

namespace {

// The width also sets the room for the source's text, so the 40 subtracted there must stay the sum
// of the layout's left and right margins.
constexpr int kPanelWidth = 420;
constexpr int kPanelHeight = 118;

// Hands a clone's outcome to its caller exactly once: a second outcome (a
// finish that arrives after Cancel) finds the continuation gone.
struct Resumption {
    std::function<void(const std::optional<std::string> &)> continuation;
    void resume(const std::optional<std::string> &message)
    {
        if (!continuation) return;
        // Taken out and cleared before the call, so a resume that happens during the call finds
        // nothing. The explicit nullptr matters because a moved-from std::function is not
        // guaranteed to be empty.
        auto taken = std::move(continuation);
        continuation = nullptr;
        taken(message);
    }
};

Date currentDate()
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return Date::fromUnix(std::chrono::duration<double>(since).count());
}

} // namespace

// With CustomizeWindowHint only the hints named here apply. A title is asked for and a close
// button is not, which leaves Cancel and Escape as the window's own ways out.
CloneProgressWindow::CloneProgressWindow(const std::string &source, std::function<void()> onCancel, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      m_onCancel(std::move(onCancel))
{
    setObjectName(QStringLiteral("cloneProgressWindow"));
    setWindowTitle(QStringLiteral("Cloning"));
    setFixedSize(kPanelWidth, kPanelHeight);
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setHorizontalSpacing(12);
    layout->setVerticalSpacing(0);

    m_source = new QLabel(this);
    QFont bold = m_source->font();
    bold.setBold(true);
    m_source->setFont(bold);
    const QString text = visibleBidiControls(QString::fromStdString(source));
    // Shortened in the middle so that both ends of the source stay readable within 380 pixels, the
    // width of 420 less two margins of 20. The tooltip keeps the full text.
    setPlainText(m_source, QFontMetrics(bold).elidedText(text, Qt::ElideMiddle, kPanelWidth - 40));
    m_source->setToolTip(plainToolTip(text));
    m_status = new QLabel(QStringLiteral("Starting\u2026"), this);
    m_status->setTextFormat(Qt::PlainText);
    QFont small = m_status->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_status->setFont(small);
    m_status->setForegroundRole(QPalette::PlaceholderText);
    m_status->setMinimumWidth(0);
    // Ignoring the label's size hint keeps a long status line from claiming the room that Cancel
    // needs beside it.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 0); // indeterminate: it spins
    m_bar->setTextVisible(false);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    connect(m_cancel, &QPushButton::clicked, this, [this] { cancelClicked(); });

    // Rows 0, 2 and 4 hold the source, the bar and the status with Cancel. Rows 1 and 3 are gaps
    // of 12 and 8 pixels, and row 5 takes up the height left over.
    layout->addWidget(m_source, 0, 0, 1, 2);
    layout->setRowMinimumHeight(1, 12);
    layout->addWidget(m_bar, 2, 0, 1, 2);
    layout->setRowMinimumHeight(3, 8);
    layout->addWidget(m_status, 4, 0);
    layout->addWidget(m_cancel, 4, 1, Qt::AlignVCenter);
    layout->setRowStretch(5, 1);
    layout->setColumnStretch(0, 1);
}

// With phaseOnly the fraction is ignored and the bar stays as it is. Reports that arrive after the
// window has closed are dropped.
void CloneProgressWindow::update(const std::string &status, double fraction, bool phaseOnly)
{
    if (m_closed) return;
    const QString text = visibleBidiControls(QString::fromStdString(status));
    if (phaseOnly) {
        setPlainText(m_status, text);
        return;
    }
    constexpr int kSteps = 1000;
    // A maximum of 0 marks the spinning state. The first measured report gives the bar a real
    // range, and a later report without a fraction does not set it spinning again.
    if (m_bar->maximum() == 0) m_bar->setRange(0, kSteps);
    const double clamped = std::clamp(fraction, 0.0, 1.0);
    // Both figures are cut, not rounded: a fraction of 0.375 sets the bar to 375 of 1000 and shows
    // 37%.
    m_bar->setValue(int(clamped * kSteps));
    setPlainText(m_status, text + QStringLiteral(" \u2014 ") + QString::number(int(clamped * 100)) + QStringLiteral("%"));
}

// In a clone the callback already closes the window through the continuation, and closePanel then
// returns at once. Touching the window afterwards is possible because Qt defers the deletion asked
// for by WA_DeleteOnClose.
void CloneProgressWindow::cancelClicked()
{
    if (m_onCancel) m_onCancel();
    closePanel();
}

void CloneProgressWindow::closePanel()
{
    if (m_closed) return;
    // Must be set before close(), which runs closeEvent: that would otherwise take this for a
    // close from outside and cancel the task.
    m_closed = true;
    close();
}

void CloneProgressWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cancelClicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CloneProgressWindow::closeEvent(QCloseEvent *event)
{
    // Closed by the window manager while git still runs: as Cancel.
    if (!m_closed) {
        // Set before the callback, which leads back to closePanel; the flag stops it from calling
        // close() again inside this event.
        m_closed = true;
        if (m_onCancel) m_onCancel();
    }
    QWidget::closeEvent(event);
}

namespace RepoCloner {

std::string Failure::description() const { return "Couldn't clone " + remote + ": " + message; }

// Returns before the clone ends, except when there is no folder to clone into: `finished` is then
// called before this returns. The outcome holds either the destination or a failure, and a cancel
// counts as a failure. Empty members of `services` fall back to the application's own choices, or
// to doing nothing where there is no default.
void clone(const std::string &remote, bool open, std::function<void(const Outcome &)> finished, const Services &services)
{
    const std::optional<std::string> clones = services.clonesFolder ? services.clonesFolder() : GitCloneTask::clonesFolder();
    if (!clones) {
        if (finished) finished({std::nullopt, Failure{remote, "couldn't create a folder to clone into"}});
        return;
    }
    const std::string destination = GitCloneTask::uniqueDestination(*clones, remote);
    const std::shared_ptr<GitCloneTask> task = GitCloneTask::create(remote, destination, services.options);
    // Shared because the window's cancel callback and the task's finish callback both hold it;
    // whichever comes first uses up the continuation.
    auto resumption = std::make_shared<Resumption>();
    // The window deletes itself on closing while the callbacks below may still arrive. The
    // QPointer turns null then, and each of them tests it.
    QPointer<CloneProgressWindow> window = new CloneProgressWindow(
        remote,
        [task, resumption] {
            // The task ends git (its whole process group) and removes the
            // partial folder once git is gone; it reports nothing then.
            task->cancel();
            // Since a cancelled task reports nothing itself, the outcome is given here. The
            // continuation is used up by it.
            resumption->resume(std::string("cancelled"));
        },
        services.parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Can be set only now, as it captures the window. The window closes first, ahead of whatever
    // the caller shows. A message means failure and returns before the folder is recorded or
    // opened; on success the folder is recorded, then opened, then reported.
    resumption->continuation = [window, remote, destination, open, services,
                                finished = std::move(finished)](const std::optional<std::string> &message) {
        if (window) window->closePanel();
        if (message) {
            if (finished) finished({std::nullopt, Failure{remote, *message}});
            return;
        }
        DefaultsStore &defaults = services.defaults ? *services.defaults : appDefaults();
        GitCloneTask::recordEphemeral(destination, services.now ? services.now() : currentDate(), defaults);
        if (open && services.openFolder) services.openFolder(destination);
        if (finished) finished({destination, std::nullopt});
    };

    if (QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    // The progress takes the keyboard (Escape cancels); once it goes
    // without an alert or a window to follow, the keyboard is back where
    // the clone was asked for.
    giveKeyboardBackOnClose(window, services.parent ? services.parent->window() : QApplication::activeWindow());
    window->show();
    takeKeyboard(window);
    // Started last, once the continuation is in place: an outcome that arrived earlier would find
    // none and be lost. A report without a fraction becomes a phase-only update.
    task->start(
        [window](const std::string &phase, std::optional<double> fraction) {
            if (window) window->update(phase, fraction.value_or(0), !fraction.has_value());
        },
        [resumption](const std::optional<std::string> &message) { resumption->resume(message); });
}

void cloneAndReport(const std::string &remote, const Services &services)
{
    // The parent may be destroyed while git runs. The guarded pointer then gives null, and the
    // alert is shown without a parent.
    QPointer<QWidget> parent = services.parent;
    clone(
        remote, true,
        [parent](const Outcome &outcome) {
            if (outcome.failure) showFailure(outcome.failure->remote, outcome.failure->message, parent);
        },
        services);
}

// Does not wait for an answer: open() returns at once. The box deletes itself when closed, so the
// returned pointer must not be used after that.
QMessageBox *showFailure(const std::string &remote, const std::string &message, QWidget *parent)
{
    auto *box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("cloneFailureAlert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    // A source or a line of git's output is shown as typed, never as markup.
    setPlainAlertText(box, QStringLiteral("Couldn't clone ") + QString::fromStdString(remote), QString::fromStdString(message));
    box->setStandardButtons(QMessageBox::NoButton);
    box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box->setWindowModality(Qt::ApplicationModal);
    // OK gives the keyboard back to the window the clone was asked from
    // (the progress before the alert took it with it).
    giveKeyboardBackOnClose(box, parent ? parent->window() : nullptr);
    box->open();
    takeKeyboard(box, box->buttons().isEmpty() ? nullptr : box->buttons().front());
    return box;
}

} // namespace RepoCloner

} // namespace tamb
