/*
 * Sends one chat turn as an HTTPS POST and turns the streamed answer into assistant events.
 * stream() builds the request and hands it to the main thread, where start() posts it and ties the
 * reply's signals to a shared Transfer. Arriving bytes go through the line splitter to the event
 * reader, which yields into the stream the caller holds. Once the request is posted, a stop event,
 * an error, a cancellation or the end of the body leads to Transfer::end, which settles the stream
 * once and releases the connection.
 */
#include "assistant/claude/ClaudeProvider.h"

#include "assistant/claude/ClaudeMessagesAPI.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <mutex>

namespace tamb {
namespace {

using namespace messages_api;


// The state of one turn's request, touched only on the main thread.
struct Transfer {
    std::shared_ptr<AssistantEventStream> stream;
    // A manager of its own: a turn that ends early (cancelled, or read no
    // further after its last event) takes its connection down with it.
    std::unique_ptr<QNetworkAccessManager, void (*)(QNetworkAccessManager *)> manager{nullptr, [](QNetworkAccessManager *m) {
                                                                                         // end() can run inside one of the reply's own signal
                                                                                         // handlers, so the manager is deleted later, from
                                                                                         // the event loop, and not under the running handler.
                                                                                         if (m) m->deleteLater();
                                                                                     }};
    QPointer<QNetworkReply> reply;
    // Empty until the response headers are in. consume() treats empty like any status other than
    // 200.
    std::optional<int> status;
    LineSplitter splitter;
    EventReader reader;
    std::vector<std::string> errorLines;
    bool ended = false;

    explicit Transfer(std::shared_ptr<AssistantEventStream> events)
        : stream(events)
        , reader([events](AssistantEvent event) { events->yield(std::move(event)); })
    {
    }

    void end(std::optional<AssistantError> failure)
    {
        // The first call wins. The flag is set before the stream is settled, so a later stop,
        // error or cancellation changes nothing.
        if (ended) return;
        ended = true;
        if (failure) stream->fail(std::move(*failure));
        else stream->finish();
        if (reply) {
            // Later bytes are not read; the connection is let go.
            QObject::disconnect(reply, nullptr, nullptr, nullptr);
            // abort() makes the reply emit finished; the disconnect before it keeps that signal
            // from entering finished() again.
            reply->abort();
            reply->deleteLater();
        }
        manager.reset();
    }

    void readStatus()
    {
        if (status || !reply) return;
        const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (code.isValid()) status = code.toInt();
    }

    void consume(const QByteArray &bytes)
    {
        if (ended) return;
        const std::vector<std::string> lines = splitter.append(std::string_view(bytes.constData(), size_t(bytes.size())));
        // The body of a failed request is no event stream. Its lines are collected here, and
        // finished() draws the error message from them once the body is whole.
        if (status != 200) {
            errorLines.insert(errorLines.end(), lines.begin(), lines.end());
            return;
        }
        for (const std::string &line : lines)
            if (!feed(line)) return;
    }

    // False once the turn ended.
    bool feed(const std::string &line)
    {
        // The consumer may have ended the stream between two lines; the rest of the batch is then
        // dropped and the connection released.
        if (stream->isTerminated()) {
            end(std::nullopt);
            return false;
        }
        EventReader::Step step = reader.line(line);
        if (std::holds_alternative<EventReader::Stop>(step)) {
            end(std::nullopt);
            return false;
        }
        if (auto *error = std::get_if<AssistantError>(&step)) {
            end(std::move(*error));
            return false;
        }
        return true;
    }

    void finished()
    {
        if (ended || !reply) return;
        readStatus();
        // Bytes that came without a readyRead of their own are taken first, and they may already
        // end the turn.
        consume(reply->readAll());
        if (ended) return;
        // A body that does not end in a line break leaves its last line in the splitter.
        const std::optional<std::string> last = splitter.finish();
        if (!status) {
            // No HTTP response at all: the transport's own error.
            end(AssistantError::http(0, reply->errorString().toStdString()));
            return;
        }
        if (*status != 200) {
            // A 503 with a body, for example, fails the stream with 503 and the message found in
            // the collected lines.
            if (last) errorLines.push_back(*last);
            end(AssistantError::http(*status, errorBodyMessage(errorLines)));
            return;
        }
        // Fed before the transport's error is looked at, so a stop event in this line still ends
        // the turn normally.
        if (last && !feed(*last)) return;
        // The HTTP client may take a connection that drops inside a chunk for
        // the end of the body; a data line cut in half tells it apart.
        if (reply->error() == QNetworkReply::NoError && last && isTruncatedDataLine(*last)) {
            end(AssistantError::http(0, "The network connection was lost."));
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            // The body broke off (a dropped connection, a time-out).
            end(AssistantError::http(0, reply->errorString().toStdString()));
            return;
        }
        reader.finish();
        end(std::nullopt);
    }
};

void start(const std::shared_ptr<Transfer> &transfer, const HTTPRequest &http)
{
    // A cancellation may come before the main thread gets here; nothing is sent then.
    if (transfer->stream->isTerminated()) return;
    QNetworkRequest request(QUrl(QString::fromStdString(http.url)));
    for (const auto &[name, value] : http.headers) request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    request.setTransferTimeout(timeoutMilliseconds);
    transfer->manager.reset(new QNetworkAccessManager());
    QNetworkReply *reply = transfer->manager->post(request, QByteArray::fromStdString(http.body));
    transfer->reply = reply;
    // The three handlers hold the shared pointer and so keep the transfer alive after start()
    // returns. The disconnect in end() lets them go.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [transfer] { transfer->readStatus(); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [transfer] {
        transfer->readStatus();
        if (transfer->reply) transfer->consume(transfer->reply->readAll());
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [transfer] {
        QPointer<QNetworkReply> finishedReply = transfer->reply;
        transfer->finished();
        if (finishedReply) finishedReply->deleteLater();
    });
}

} // namespace

ClaudeProvider::ClaudeProvider(std::string apiKey, std::optional<std::string> endpoint)
    : m_apiKey(std::move(apiKey))
    , m_endpoint(endpoint ? std::move(*endpoint) : sharedEndpoint())
{
}

const std::string &ClaudeProvider::sharedEndpoint()
{
    // Read once per process: a changed setting takes effect at the next start of the application.
    static const std::string endpoint = endpointFor(appDefaults().string(baseURLSettingKey).value_or(""));
    return endpoint;
}

std::shared_ptr<AssistantEventStream> ClaudeProvider::stream(const AssistantRequest &request)
{
    auto events = AssistantEventStream::make();
    auto transfer = std::make_shared<Transfer>(events);
    const HTTPRequest http = messagesRequest(request, m_apiKey, m_endpoint);
    // The transfer owns the stream and the stream keeps this handler, so a strong pointer here
    // would make a cycle that is never freed.
    std::weak_ptr<Transfer> weak = transfer;
    events->setOnTermination([weak](AssistantEventStream::Termination how) {
        // end() settles the stream itself; only a cancellation comes from outside and still has a
        // request to abort.
        if (how != AssistantEventStream::Termination::Cancelled) return;
        runOnMain([weak] {
            if (auto alive = weak.lock()) alive->end(std::nullopt);
        });
    });
    runOnMain([transfer, http] { start(transfer, http); }, true);
    return events;
}

} // namespace tamb
