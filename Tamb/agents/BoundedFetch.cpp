/*
 * Runs a GET through Qt's network classes and reports the outcome in a single callback. The
 * handlers for redirects, progress and the deadline only note a reason and abort the reply; the
 * finished handler alone builds the answer, so the refused and the completed request end on the
 * same path. The handlers share the reason through one string.
 */
#include "agents/BoundedFetch.h"

#include <QtCore/QObject>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <memory>

namespace tamb {

bool BoundedFetch::redirectAllowed(const std::string &from, const std::string &to, bool sameOrigin)
{
    const QUrl source(QString::fromStdString(from));
    const QUrl target = source.resolved(QUrl(QString::fromStdString(to)));
    if (!target.isValid()) return false;
    const bool sameSite = target.scheme() == source.scheme() && target.host() == source.host() &&
                          target.port(target.scheme() == "https" ? 443 : 80) == source.port(source.scheme() == "https" ? 443 : 80);
    if (sameOrigin) return sameSite;
    if (source.scheme() == "https") return target.scheme() == "https";
    // A request begun over http stays at its own scheme, host and port.
    return sameSite;
}

void BoundedFetch::get(std::function<void(Reply)> done) const
{
    const QUrl url(QString::fromStdString(this->url));
    if (!url.isValid() || (url.scheme() != "https" && url.scheme() != "http")) {
        // Here the callback runs before get returns; otherwise it runs later, from the reply's
        // finished signal.
        done(Reply{0, {}, false, "not an http address"});
        return;
    }
    // One manager per request: it is deleted with the reply, and these
    // requests are rare enough that sharing one buys nothing.
    auto *manager = new QNetworkAccessManager;
    QNetworkRequest request(url);
    request.setTransferTimeout(int(timeout.count()));
    // With this policy Qt holds each redirect until redirectAllowed is emitted on the reply, which
    // the handler below does after its check.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    for (const auto &[name, value] : headers) request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    QNetworkReply *reply = manager->get(request);
    // Must be set before abort, because abort emits finished at once and that handler reads it.
    auto state = std::make_shared<std::string>(); // why the request was dropped
    // Each hop is compared with the first address, not with the hop before it, so a chain cannot
    // drift away step by step.
    const std::string origin = this->url;
    const bool keepOrigin = sameOrigin;
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, origin, keepOrigin, state](const QUrl &target) {
        if (redirectAllowed(origin, target.toString().toStdString(), keepOrigin)) {
            Q_EMIT reply->redirectAllowed();
            return;
        }
        *state = "a redirect to " + target.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery).toStdString() + " was refused";
        reply->abort();
    });
    const int64_t limit = maxBytes;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, limit, state](qint64 received, qint64 total) {
        // The total is -1 while the length is unknown; when it is announced, a large answer is
        // dropped before its body arrives.
        if (received > limit || total > limit) {
            *state = "the answer is larger than " + std::to_string(limit) + " bytes";
            reply->abort();
        }
    });
    // The limit bounds the whole request: a host that keeps sending a byte
    // now and then never trips the transfer time-out above.
    QTimer::singleShot(timeout, reply, [reply, state] {
        if (!reply->isRunning()) return;
        *state = "no answer in time";
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, manager, [reply, manager, limit, state, done = std::move(done)] {
        Reply answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Qt reports HTTP statuses such as 404 as errors, so those answers carry their status but
        // no body and are not complete.
        if (reply->error() == QNetworkReply::NoError && state->empty()) {
            const QByteArray body = reply->readAll();
            if (body.size() <= limit) {
                answer.body.assign(body.constData(), size_t(body.size()));
                answer.complete = true;
            } else {
                answer.error = "the answer is larger than " + std::to_string(limit) + " bytes";
            }
        } else {
            // A noted reason wins, since after an abort Qt's own text would only say that the
            // operation was cancelled.
            answer.error = state->empty() ? reply->errorString().toStdString() : *state;
        }
        // Deletion waits for the event loop, because this can run inside an abort call made by one
        // of the reply's own handlers.
        reply->deleteLater();
        manager->deleteLater();
        done(std::move(answer));
    });
}

} // namespace tamb
