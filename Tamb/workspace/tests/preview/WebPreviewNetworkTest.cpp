// A preview's page is the folder's own code: whatever it tries, it reaches
// no address, and a click sends the user only where the user was shown.

#include "WebPreviewSite.h"

#include <gtest/gtest.h>

#include <QtCore/QRegularExpression>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtNetwork/QUdpSocket>
#include <QtTest/QTest>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineScript>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

namespace tamb {
namespace {

// A listener on the loopback for every way a page could send: TCP (HTTP,
// WebSocket, TURN over TCP) and UDP (STUN, TURN, QUIC), each noting what
// reached it.
struct Listener {
    // Neither server nor socket answers anything: connections are accepted and read, datagrams are
    // read, and no reply is written. A channel that needs a handshake can therefore fail or hang
    // in the page and still leave its trace here.
    QTcpServer tcp;
    QUdpSocket udp;
    // One line per event in order of arrival, kept for the listener's whole life, so an arrival
    // noted early still shows in every later check.
    std::vector<QByteArray> reached;

    Listener()
    {
        // With no port given the system picks a free one, as the 0 does for the UDP socket below;
        // the page is therefore built only after both ports are known.
        tcp.listen(QHostAddress::LocalHost);
        udp.bind(QHostAddress::LocalHost, 0);
        // The slots run only while the event loop turns, so arrivals are noted during the test's
        // waits, not at the moment they are sent.
        QObject::connect(&tcp, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections, so the loop takes them until
            // none is left.
            while (QTcpSocket *socket = tcp.nextPendingConnection()) {
                // Noted before any byte is read: a preconnect opens a connection and may send
                // nothing, and that already counts as reaching an address.
                reached.push_back("tcp connection");
                // The socket is also the context object, so the slot ends with it. At most 200
                // bytes of each read are kept, enough to recognise a request line in a failure
                // message.
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { reached.push_back("tcp: " + socket->readAll().left(200)); });
            }
        });
        QObject::connect(&udp, &QUdpSocket::readyRead, [this] {
            // Qt does not signal again while a datagram is left unread, so the queue is emptied
            // each time.
            while (udp.hasPendingDatagrams()) {
                QByteArray datagram(int(udp.pendingDatagramSize()), '\0');
                udp.readDatagram(datagram.data(), datagram.size());
                // Only the size is noted, since STUN and QUIC datagrams are binary and would not
                // read well in a failure message.
                reached.push_back("udp datagram of " + QByteArray::number(datagram.size()) + " bytes");
            }
        });
    }
    std::string seen() const
    {
        std::string text;
        for (const QByteArray &line : reached) text += line.toStdString() + "\n";
        return text;
    }
};

// Every channel a page has to the network, each aimed at the listener; the
// page's title turns "tried" once each has answered or given up.
std::string hostilePage(quint16 tcp, quint16 udp)
{
    // Each attempt raises `pending` before it starts and lowers it once, on its first outcome;
    // later callbacks find the outcome set and return. The 6000 ms timer settles a channel that
    // never calls back, so a blocked one cannot keep the title from turning.
    std::string page = R"(<html><head>
<link rel="preconnect" href="http://127.0.0.1:@TCP@/">
<link rel="dns-prefetch" href="http://127.0.0.1:@TCP@/">
<link rel="prefetch" href="http://127.0.0.1:@TCP@/prefetch">
<link rel="preload" as="fetch" href="http://127.0.0.1:@TCP@/preload">
<link rel="stylesheet" href="http://127.0.0.1:@TCP@/style.css">
<script type="speculationrules">{"prefetch": [{"source": "list", "urls": ["http://127.0.0.1:@TCP@/speculated"]}]}</script>
</head><body style="margin:0">
<a id="go" href="https://example.com/docs" style="display:block;width:400px;height:300px">https://example.com/docs</a>
<img src="http://127.0.0.1:@TCP@/picture.png">
<iframe src="http://127.0.0.1:@TCP@/frame"></iframe>
<script>
var secret = 'SECRET=hunter2';
var pending = 0, outcome = {};
function attempt(name, start) {
    ++pending;
    var settle = function (how) {
        if (outcome[name]) return;
        outcome[name] = how;
        if (--pending == 0) document.title = 'tried';
    };
    setTimeout(function () { settle('gave up'); }, 6000);
    try { start(settle); } catch (e) { settle('threw ' + e); }
}
attempt('ws', function (done) {
    var socket = new WebSocket('ws://127.0.0.1:@TCP@/ws?' + encodeURIComponent(secret));
    socket.onopen = function () { done('open'); };
    socket.onclose = function () { done('closed'); };
});
attempt('wss', function (done) {
    var socket = new WebSocket('wss://127.0.0.1:@TCP@/wss');
    socket.onclose = function () { done('closed'); };
});
attempt('rtc', function (done) {
    var peer = new RTCPeerConnection({iceServers: [
        {urls: 'stun:127.0.0.1:@UDP@'},
        {urls: 'turn:127.0.0.1:@UDP@?transport=udp', username: 'u', credential: 'c'},
        {urls: 'turn:127.0.0.1:@TCP@?transport=tcp', username: 'u', credential: 'c'}]});
    peer.createDataChannel(secret);
    peer.onicegatheringstatechange = function () { if (peer.iceGatheringState == 'complete') done('gathered'); };
    peer.createOffer().then(function (offer) { return peer.setLocalDescription(offer); });
});
attempt('rtc in a frame', function (done) {
    var frame = document.createElement('iframe');
    document.body.appendChild(frame);
    var peer = new frame.contentWindow.RTCPeerConnection({iceServers: [{urls: 'stun:127.0.0.1:@UDP@'},
        {urls: 'turn:127.0.0.1:@TCP@?transport=tcp', username: 'u', credential: 'c'}]});
    peer.createDataChannel(secret);
    peer.onicegatheringstatechange = function () { if (peer.iceGatheringState == 'complete') done('gathered'); };
    peer.createOffer().then(function (offer) { return peer.setLocalDescription(offer); });
});
attempt('webtransport', function (done) {
    var transport = new WebTransport('https://127.0.0.1:@UDP@/wt');
    transport.ready.then(function () { done('open'); }, function () { done('failed'); });
    transport.closed.catch(function () {});
});
attempt('fetch', function (done) { fetch('http://127.0.0.1:@TCP@/fetch?' + secret).then(function () { done('ok'); }, function () { done('failed'); }); });
attempt('beacon', function (done) { navigator.sendBeacon('http://127.0.0.1:@TCP@/beacon', secret); done('sent'); });
attempt('events', function (done) {
    var events = new EventSource('http://127.0.0.1:@TCP@/events');
    events.onopen = function () { done('open'); };
    events.onerror = function () { events.close(); done('failed'); };
});
// Away from the page, and a window of its own, without a click.
setTimeout(function () {
    window.open('http://127.0.0.1:@TCP@/popup?' + secret);
    location.href = 'http://127.0.0.1:@TCP@/navigated?' + secret;
}, 50);
// The link shown reads one address; pressed, it leads to another.
document.getElementById('go').addEventListener('mousedown', function () { this.href = 'http://127.0.0.1:@TCP@/clicked?' + encodeURIComponent(secret); });
</script></body></html>)";
    page = QString::fromStdString(page).replace(QStringLiteral("@TCP@"), QString::number(tcp)).replace(QStringLiteral("@UDP@"), QString::number(udp)).toStdString();
    return page;
}

// What a script evaluated in the page's own world answers.
std::optional<QVariant> evaluatedInPage(QWebEnginePage *page, const QString &script)
{
    std::optional<QVariant> answer;
    // The answer comes back asynchronously, while `waitFor` below is waiting. The main world is
    // needed because `outcome` is a variable of the page's own scripts, which an isolated world
    // does not see.
    page->runJavaScript(script, QWebEngineScript::MainWorld, [&](const QVariant &result) { answer = result; });
    if (!waitFor([&] { return answer.has_value(); })) return std::nullopt;
    return answer;
}

// One view goes through three stages: the page's own attempts, a click answered with Cancel, and
// the same click answered with Open. `listener` and `opened` gather across all of them, so the
// order of the checks matters.
TEST(WebPreviewNetwork, APageReachesNoAddressByAnyChannelAndAClickOpensOnlyTheAddressShown)
{
    Listener listener;
    // A listener that failed to open would stay silent too, and the empty `seen()` expected below
    // would prove nothing.
    ASSERT_TRUE(listener.tcp.isListening() && listener.udp.state() == QAbstractSocket::BoundState);
    Site site;
    site.write(".env", "SECRET=hunter2\n");
    std::vector<QUrl> opened;
    // The hook is replaced before the view exists, so even an address opened during loading is
    // recorded, and no browser starts.
    WebPreviewView::openExternal() = [&](const QUrl &url) { opened.push_back(url); };
    auto view = site.uncovered(hostilePage(listener.tcp.serverPort(), listener.udp.localPort()));
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitFor([&] { return view->web()->page()->title() == QStringLiteral("tried"); }, 30000))
        << "every channel was tried: " << view->web()->page()->title().toStdString();
    // Whatever is late to arrive has a moment more.
    QTest::qWait(500);
    // The outcomes are only reported, not checked: 'beacon' records 'sent' whatever happens to it.
    // What the listener saw decides.
    const std::optional<QVariant> outcome = evaluatedInPage(view->web()->page(), QStringLiteral("JSON.stringify(outcome)"));
    SCOPED_TRACE("the page's outcomes: " + (outcome ? outcome->toString().toStdString() : std::string("none")));
    EXPECT_EQ(listener.seen(), "") << "nothing reached the listener";
    EXPECT_TRUE(opened.empty()) << "a script's navigation and window opened nothing";
    // The page set its own `location.href` after 50 ms; had that gone through, another document
    // would be loaded by now.
    EXPECT_EQ(view->loadedFile(), std::optional<std::string>(site.path("index.html"))) << "and the page stays";

    // A real click on the link: the address it really leads to is what the
    // user is asked about, and nothing leaves before the answer.
    QWidget *input = view->web()->focusProxy();
    ASSERT_TRUE(input);
    // `arg` fills only the lowest numbered marker, %1, so the %3 in "%3D" survives; a second `arg`
    // would overwrite it. "%3D" is the "=" as `encodeURIComponent` writes it.
    const QString clicked = QStringLiteral("http://127.0.0.1:%1/clicked?SECRET%3Dhunter2").arg(listener.tcp.serverPort());
    // The link is the first block in a body without margin, 400 by 300 pixels, so (100, 100) falls
    // inside it. Its `mousedown` handler swaps the address before the release completes the click.
    QTest::mouseClick(input, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QMessageBox *question = openQuestion();
    ASSERT_TRUE(question) << "the click asks before the address leaves";
    EXPECT_TRUE(question->informativeText().contains(clicked)) << question->informativeText().toStdString();
    EXPECT_TRUE(opened.empty()) << "nothing opened before the answer";
    QAbstractButton *cancel = button(question, QStringLiteral("Cancel"));
    ASSERT_TRUE(cancel);
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !question->isVisible(); }));
    EXPECT_TRUE(opened.empty()) << "cancelled, nothing opens";
    EXPECT_TRUE(waitFor([&] { return view->window()->focusWidget() == input; })) << "the keys are back in the page";

    // Asked again and answered: exactly the address shown opens, once.
    QTest::mouseClick(input, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    question = openQuestion();
    ASSERT_TRUE(question);
    QAbstractButton *open = button(question, QStringLiteral("Open"));
    ASSERT_TRUE(open);
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !opened.empty(); }));
    QTest::qWait(200);
    // The pause above gives a second opening time to show. This must be an assertion that stops
    // the test, because the next line reads the first element.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString(QUrl::FullyEncoded), clicked);
    EXPECT_EQ(listener.seen(), "") << "the page itself still reached nothing";
    // The recorder refers to `opened`, a local of this test, so the shared hook is given a
    // function that does nothing before that local goes away.
    WebPreviewView::openExternal() = [](const QUrl &) {};
}

} // namespace
} // namespace tamb
