#pragma once

// A loopback HTTP server for tests that fetch: each route answers with its
// status and body (a 3xx body is where it points), a path no route ends
// with gets 404, "/hang" never gets an answer and "/trickle" sends its
// headers, then a byte every 100 ms. It remembers every request's path and
// the value of one named header. Header-only: a test that includes it links
// Qt6::Network itself.

#include <QtCore/QTimer>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace tamb::testing {

class LoopbackHTTPHost {
public:
    // `recordedHeader`, lowercase without the colon, is the header whose
    // value each request leaves in `headerValues` (empty when absent).
    explicit LoopbackHTTPHost(std::string recordedHeader = {}) : m_recordedHeader(std::move(recordedHeader))
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    LoopbackHTTPHost(const LoopbackHTTPHost &) = delete;
    LoopbackHTTPHost &operator=(const LoopbackHTTPHost &) = delete;

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_server.serverPort()); }
    // Answers every path that ends with `suffix`.
    void serve(const std::string &suffix, int status, std::string body) { m_routes[suffix] = {status, std::move(body)}; }

    std::vector<std::string> requested;
    std::vector<std::string> headerValues;

private:
    void answer(QTcpSocket *socket)
    {
        QByteArray &pending = m_pending[socket];
        pending += socket->readAll();
        if (!pending.contains("\r\n\r\n")) return;
        const QList<QByteArray> lines = pending.left(pending.indexOf("\r\n\r\n")).split('\n');
        const QList<QByteArray> words = lines.front().split(' ');
        const std::string path = words.size() > 1 ? words[1].toStdString() : std::string();
        std::string value;
        if (!m_recordedHeader.empty()) {
            const QByteArray prefix = QByteArray::fromStdString(m_recordedHeader + ":");
            for (const QByteArray &line : lines)
                if (line.toLower().startsWith(prefix)) value = line.mid(prefix.size()).trimmed().toStdString();
        }
        // A later connection's socket may reuse this one's address.
        m_pending.erase(socket);
        requested.push_back(path);
        headerValues.push_back(value);
        if (path.ends_with("/hang")) return;
        if (path.ends_with("/trickle")) {
            // Never idle, never done.
            socket->write("HTTP/1.1 200 X\r\nContent-Length: 1000\r\n\r\n");
            auto *drip = new QTimer(socket);
            QObject::connect(drip, &QTimer::timeout, socket, [socket] { socket->write("1"); });
            drip->start(100);
            return;
        }
        int status = 404;
        std::string body = "missing";
        for (const auto &[suffix, route] : m_routes)
            if (path.ends_with(suffix)) std::tie(status, body) = route;
        const std::string location = status >= 301 && status <= 308 ? "Location: " + body + "\r\n" : std::string();
        const std::string response = "HTTP/1.1 " + std::to_string(status) + " X\r\n" + location + "Content-Length: " +
                                     std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        socket->write(response.data(), qint64(response.size()));
        socket->disconnectFromHost();
    }

    std::string m_recordedHeader;
    QTcpServer m_server;
    std::map<std::string, std::pair<int, std::string>> m_routes;
    std::map<QTcpSocket *, QByteArray> m_pending;
};

} // namespace tamb::testing
