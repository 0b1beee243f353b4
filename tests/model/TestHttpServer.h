#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <utility>
#include <vector>

// A small HTTP/1.1 server on 127.0.0.1 for the network tests. It answers requests in the order
// they arrive, each with the next queued response (404 when none is left), and runs on the
// test's own event loop.
class TestHttpServer : public QObject {
public:
    struct Response {
        int status = 200;
        QByteArray body = {};
        QList<std::pair<QByteArray, QByteArray>> headers = {};
        // Never answered: the connection stays open and silent.
        bool stall = false;
        // Answered only when release() is called.
        bool held = false;
        // The body is sent one byte at a time, this many milliseconds apart.
        int trickleMs = 0;
    };

    TestHttpServer() {
        connect(&m_server, &QTcpServer::newConnection, this, &TestHttpServer::accept);
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
    }

    void enqueue(Response response) { m_responses.push_back(std::move(response)); }
    void serve(QByteArray body) { enqueue({200, std::move(body)}); }

    QString url(const QString& path = QStringLiteral("/version.plist")) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }
    // The head (request line and headers) of every request received so far.
    const QList<QByteArray>& requests() const { return m_requests; }

    // Sends every held response.
    void release() {
        const auto held = std::move(m_held);
        m_held.clear();
        for (const auto& [socket, response] : held) {
            if (socket)
                send(socket, response);
        }
    }

    // An address where nothing listens.
    static QString refusedUrl() {
        QTcpServer probe;
        EXPECT_TRUE(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        return QStringLiteral("http://127.0.0.1:%1/version.plist").arg(port);
    }

private:
    void accept() {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        }
    }

    void read(QTcpSocket* socket) {
        QByteArray& pending = m_partial[socket];
        pending += socket->readAll();
        const qsizetype end = pending.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        m_requests.append(pending.left(end));
        pending.clear();
        const Response response = next();
        if (response.stall)
            return;
        if (response.held) {
            m_held.push_back({QPointer<QTcpSocket>(socket), response});
            return;
        }
        send(socket, response);
    }

    Response next() {
        if (m_responses.empty())
            return {404, "no response queued"};
        Response response = std::move(m_responses.front());
        m_responses.pop_front();
        return response;
    }

    static void send(QTcpSocket* socket, const Response& response) {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Test\r\n";
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        out += "Connection: close\r\n";
        for (const auto& [name, value] : response.headers)
            out += name + ": " + value + "\r\n";
        out += "\r\n";
        if (response.trickleMs > 0) {
            socket->write(out);
            auto* timer = new QTimer(socket);
            QObject::connect(timer, &QTimer::timeout, socket,
                             [socket, body = response.body, sent = qsizetype(0)]() mutable {
                                 if (sent < body.size())
                                     socket->write(body.mid(sent++, 1));
                                 else
                                     socket->disconnectFromHost();
                             });
            timer->start(response.trickleMs);
            return;
        }
        socket->write(out + response.body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    std::deque<Response> m_responses;
    QList<QByteArray> m_requests;
    QHash<QTcpSocket*, QByteArray> m_partial;
    std::vector<std::pair<QPointer<QTcpSocket>, Response>> m_held;
};
