#pragma once

// An HTTPS server on 127.0.0.1 that answers avatar fetches, for the tests
// of the avatar store, of the views that draw avatars and of the real tamb
// under X. It runs in a thread of its own, so a test that waits without
// turning its event loop (the display tests) still gets answers. Its
// certificate, for 127.0.0.1 and localhost, is in testdata/; a client
// trusts it by adding `certificatePEM()` to its certificate authorities.

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QThread>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslKey>
#include <QtNetwork/QSslServer>
#include <QtNetwork/QSslSocket>

#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/testing/TestEnvironment.h"

namespace tamb::testing {

class LocalAvatarServer final : public QThread {
public:
    struct Reply {
        int status = 200;
        std::string body;
        bool never = false; // keeps the connection open and never answers
    };
    // `answer` runs on the server's thread for every request path.
    using Answer = std::function<Reply(const std::string &path)>;

    explicit LocalAvatarServer(Answer answer) : m_answer(std::move(answer))
    {
        std::future<int> listening = m_port.get_future();
        start();
        m_listeningPort = listening.get();
    }
    ~LocalAvatarServer() override
    {
        quit();
        wait();
    }

    int port() const { return m_listeningPort; }
    // The host part of the server's URLs: "127.0.0.1:<port>".
    std::string host() const { return "127.0.0.1:" + std::to_string(m_listeningPort); }
    std::string url(const std::string &path) const { return "https://" + host() + path; }
    // Every path asked so far, in order.
    std::vector<std::string> paths() const
    {
        std::lock_guard lock(m_mutex);
        return m_paths;
    }

    static std::string certificatePath() { return sourceDir() + "/Tamb/git/avatar/tests/testdata/local-server.pem"; }
    static std::string certificatePEM() { return read(certificatePath()); }

protected:
    void run() override
    {
        // What each connection has sent so far. It outlives the server: the
        // server's end deletes the connections still open, and each says it
        // disconnected as it goes, which takes it out of here.
        std::map<QSslSocket *, std::string> requests;
        QSslServer server;
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(QSslCertificate(QByteArray::fromStdString(certificatePEM())));
        configuration.setPrivateKey(
            QSslKey(QByteArray::fromStdString(read(sourceDir() + "/Tamb/git/avatar/tests/testdata/local-server.key")), QSsl::Rsa));
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        server.setSslConfiguration(configuration);
        QObject::connect(&server, &QSslServer::pendingConnectionAvailable, &server, [&] {
            while (QTcpSocket *next = server.nextPendingConnection()) {
                auto *socket = static_cast<QSslSocket *>(next);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] { serve(socket, requests[socket]); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [&, socket] {
                    requests.erase(socket);
                    socket->deleteLater();
                });
            }
        });
        const bool listening = server.listen(QHostAddress::LocalHost, 0);
        m_port.set_value(listening ? int(server.serverPort()) : 0);
        exec();
    }

private:
    static std::string read(const std::string &path)
    {
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return file.readAll().toStdString();
    }
    void serve(QSslSocket *socket, std::string &text)
    {
        text += socket->readAll().toStdString();
        if (text.find("\r\n\r\n") == std::string::npos) return;
        const size_t start = text.find(' ') + 1;
        const std::string path = text.substr(start, text.find(' ', start) - start);
        text.clear();
        {
            std::lock_guard lock(m_mutex);
            m_paths.push_back(path);
        }
        const Reply reply = m_answer(path);
        if (reply.never) return;
        const std::string reason = reply.status == 200 ? "OK" : reply.status == 404 ? "Not Found" : "Error";
        socket->write(QByteArray::fromStdString("HTTP/1.1 " + std::to_string(reply.status) + " " + reason +
                                                "\r\nContent-Type: image/png\r\nContent-Length: " + std::to_string(reply.body.size()) +
                                                "\r\nConnection: close\r\n\r\n" + reply.body));
        socket->disconnectFromHost();
    }

    Answer m_answer;
    std::promise<int> m_port;
    int m_listeningPort = 0;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_paths;
};

} // namespace tamb::testing
