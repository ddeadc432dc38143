/*
 * Fetches a signed release feed over https, looks in it for a version newer than the running one
 * and presents what it finds. Timer checks and user checks share fetch and differ in how much they
 * say: a scheduled check only logs its failures, while a user's check also shows them. m_checking
 * spans the time from request to finished reply and keeps a second fetch from starting meanwhile.
 * For a scheduled find, the coordinator's rule decides whether it is shown at once.
 */
#include "shell/AppcastUpdater.h"
#include "foundation/view/PlainText.h"

#include "foundation/Log.h"

#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace tamb::shell {

namespace {

// A feed larger than this is not an appcast.
constexpr qint64 maximumFeedBytes = 4 * 1024 * 1024;

} // namespace

// The network manager and the timer are children of this object and go with it. The coordinator is
// held by reference, so it must outlive the updater.
AppcastUpdater::AppcastUpdater(std::string feedURL, std::string currentVersion, UpdateCoordinator &coordinator, QObject *parent)
    : QObject(parent), m_feedURL(std::move(feedURL)), m_currentVersion(std::move(currentVersion)), m_coordinator(coordinator),
      m_network(new QNetworkAccessManager(this)), m_timer(new QTimer(this))
{
    QObject::connect(m_timer, &QTimer::timeout, this, [this] { scheduledCheck(); });
}

AppcastUpdater::~AppcastUpdater() = default;

void AppcastUpdater::start(int intervalSeconds)
{
    // QTimer takes milliseconds in an int: the daily interval of 86400 seconds becomes 86400000,
    // and anything above 2147483 seconds would overflow. The timer repeats until the updater is
    // destroyed.
    m_timer->start(intervalSeconds * 1000);
}

void AppcastUpdater::checkForUpdates() { fetch(true); }

void AppcastUpdater::scheduledCheck() { fetch(false); }

void AppcastUpdater::fetch(bool userInitiated)
{
    if (m_checking) return;
    // The finished handler keeps a copy of this lambda, as it runs long after fetch has returned.
    // The fallback box uses exec() and so holds its caller until the user answers.
    const auto tell = [this](const std::string &text) {
        if (presentMessage) presentMessage(text);
        else {
            QMessageBox told(QMessageBox::Information, QStringLiteral("Tamb"), QString(), QMessageBox::Ok, QApplication::activeWindow());
            setPlainAlertText(&told, QString::fromStdString(text));
            told.exec();
        }
    };
    // Tested before m_checking is set, so this early return leaves later checks possible.
    if (!isTrustedUpdateURL(m_feedURL)) {
        Log::app().error("the update feed is not an https address; no check is made");
        if (userInitiated) tell("Couldn’t check for updates: the update feed is not an https address.");
        return;
    }
    m_checking = true;
    QNetworkRequest request(QUrl(QString::fromStdString(m_feedURL)));
    // A redirect may not leave https.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // A transfer that stalls for 30 seconds is aborted. Without a limit, a silent server could
    // leave m_checking set and block further checks.
    request.setTransferTimeout(30000);
    QNetworkReply *reply = m_network->get(request);
    // Aborting makes the reply finish with an error, so an oversized feed ends in the ordinary
    // failure branch below. Exactly 4194304 bytes still passes; one more does not.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > maximumFeedBytes) reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, this, [this, reply, userInitiated, tell] {
        // The reply is emitting this signal, so it must not be deleted directly here.
        reply->deleteLater();
        // Cleared ahead of the returns below, so each outcome allows the next check.
        m_checking = false;
        if (reply->error() != QNetworkReply::NoError) {
            Log::app().error("update check failed: " + reply->errorString().toStdString());
            if (userInitiated) tell("Couldn’t check for updates: " + reply->errorString().toStdString());
            return;
        }
        // Only a feed signed with the key built into Tamb counts: a feed
        // that does not check offers nothing.
        const std::optional<std::string> feed = signedFeed(reply->readAll().toStdString(), builtInFeedKey());
        if (!feed) {
            Log::app().error("the update feed's signature does not check; it is ignored");
            if (userInitiated) tell("Couldn’t check for updates: the update feed is not signed by Tamb.");
            return;
        }
        // Works on the text signedFeed returned, not on the raw reply.
        const std::optional<UpdateItem> update = newerRelease(*feed, m_currentVersion);
        if (!update) {
            if (userInitiated) tell("Tamb " + m_currentVersion + " is the newest version.");
            return;
        }
        if (userInitiated) {
            m_coordinator.didReceiveUserAttention();
            showUpdate(*update);
            m_coordinator.willFinishUpdateSession();
            return;
        }
        const bool active = applicationIsActive ? applicationIsActive()
                                                : QGuiApplication::applicationState() == Qt::ApplicationActive;
        const bool showsItself = UpdateCoordinator::shouldShowScheduledUpdate(active);
        // The coordinator hears of the release in both cases, before any box opens. When
        // showsItself is false, this call is the only place the release goes.
        m_coordinator.willHandleShowingUpdate(showsItself, *update);
        if (showsItself) showUpdate(*update);
    });
}

void AppcastUpdater::showUpdate(const UpdateItem &update)
{
    if (present) {
        present(update);
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Tamb"), QString(), QMessageBox::NoButton,
                                QApplication::activeWindow());
    // The version comes from the feed: shown as typed.
    setPlainAlertText(box, QStringLiteral("Tamb %1 is available").arg(QString::fromStdString(update.displayVersion)),
                      QStringLiteral("You have %1.").arg(QString::fromStdString(m_currentVersion)));
    // Without a release page there is no button to open one, and the null pointer makes the
    // handler below skip the comparison with clickedButton.
    QPushButton *open = update.infoURL.empty() ? nullptr : box->addButton(QStringLiteral("Open Release Page"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Copied because the box outlives this call, and with it the update reference.
    const std::string page = update.infoURL;
    QObject::connect(box, &QMessageBox::finished, box, [box, open, page] {
        if (open && box->clickedButton() == open) QDesktopServices::openUrl(QUrl(QString::fromStdString(page)));
    });
    // open() returns at once, unlike exec(), so the reply handler that led here can finish while
    // the box is still on screen.
    box->open();
}

} // namespace tamb::shell
