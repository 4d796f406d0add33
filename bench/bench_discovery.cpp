// SPDX-License-Identifier: GPL-3.0-or-later
// Discovery burst: 2000 distinct controllers (each on its own 127.1.x.y address) answer within
// one second. The main window must list every one exactly once without blocking its thread for
// long; compared with a plain receiver that only parses the replies and keeps a set of senders.
// A 1 ms timer on the GUI thread measures how late it fires: the longest lateness is the longest
// stall. The senders run on a thread of their own. Run inside a private network namespace.
//   bench_discovery [controllers] [repetitions]
#include "benchstats.h"
#include "core/discovery/controllerdiscovery.h"
#include "core/protocol/discoveryreply.h"
#include "support/fakedialogs.h"
#include "ui/app/suiteapp.h"
#include "ui/editor/tfsuite.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

quint32 senderAddress(int i)
{
    return (127u << 24) | (1u << 16) | (quint32(i / 250) << 8) | quint32(i % 250 + 1);
}

// Binds one socket per controller up front, then sends each reply at its even share of the
// second.
class Burst
{
public:
    Burst(int count, quint16 port)
        : m_port(port)
    {
        for (int i = 0; i < count; ++i) {
            const int fd = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in a {};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(senderAddress(i));
            if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
                qFatal("cannot bind a sender to 127.1.x.y (not in a namespace with loopback?)");
            m_fds.push_back(fd);
        }
    }
    ~Burst()
    {
        if (m_thread.joinable())
            m_thread.join();
        for (int fd : m_fds)
            close(fd);
    }
    void start()
    {
        m_thread = std::thread([this] {
            sockaddr_in to {};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons(m_port);
            const auto begin = std::chrono::steady_clock::now();
            const size_t n = m_fds.size();
            for (size_t i = 0; i < n; ++i) {
                std::this_thread::sleep_until(begin + std::chrono::microseconds(1000000 * i / n));
                const QByteArray reply = QByteArray("plimControl V2.04 #")
                    + QByteArray::number(int(i)) + "\r\nMAC 00-04-A3-"
                    + QByteArray::number(int(i), 16) + "\r\n";
                sendto(m_fds[i], reply.constData(), size_t(reply.size()), 0,
                       reinterpret_cast<sockaddr *>(&to), sizeof to);
            }
        });
    }

private:
    quint16 m_port;
    std::vector<int> m_fds;
    std::thread m_thread;
};

struct Outcome
{
    int listed = 0;
    int distinct = 0;
    double seconds = 0;
    double stallMs = 0;
};

// Runs the event loop until `listed` reports all, or 5 s after the burst should have ended.
template<typename Listed>
Outcome runBurst(int count, quint16 port, Listed listed)
{
    Burst burst(count, port);
    StallMeter meter;
    QElapsedTimer clock;
    clock.start();
    burst.start();
    while (listed() < count && clock.elapsed() < 6000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    Outcome o;
    o.seconds = clock.nsecsElapsed() / 1e9;
    o.stallMs = meter.maxStallMs();
    o.listed = listed();
    return o;
}

Outcome plainReceiver(int count)
{
    QUdpSocket socket;
    socket.bind(QHostAddress::LocalHost, 0);
    QSet<quint32> senders;
    QObject::connect(&socket, &QUdpSocket::readyRead, [&] {
        while (socket.hasPendingDatagrams()) {
            const QNetworkDatagram d = socket.receiveDatagram();
            if (DiscoveryReply::parse(d.data()))
                senders.insert(d.senderAddress().toIPv4Address());
        }
    });
    Outcome o = runBurst(count, socket.localPort(), [&] { return int(senders.size()); });
    o.distinct = int(senders.size());
    return o;
}

Outcome suiteReceiver(int count)
{
    QTemporaryDir appData, programDir;
    FakeDialogs dialogs;
    SuiteApp app(dialogs,
                 SuiteEnvironment {appData.path(), programDir.path(), DiscoverySettings {}});
    app.fSuite().show();
    QCoreApplication::processEvents();
    auto *discovery = app.fSuite().findChild<ControllerDiscovery *>();
    auto *list = app.fSuite().findChild<QTreeWidget *>(QStringLiteral("tvDiscover"));
    Outcome o = runBurst(count, discovery->localPort(), [&] { return list->topLevelItemCount(); });
    QSet<QString> distinct;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        distinct.insert(list->topLevelItem(i)->text(0));
    o.distinct = int(distinct.size());
    return o;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int count = argc > 1 ? atoi(argv[1]) : 2000;
    const int reps = argc > 2 ? atoi(argv[2]) : 3;
    std::vector<double> suiteStall, plainStall, suiteRate, plainRate;
    bool allListed = true;
    for (int r = 0; r < reps; ++r) {
        for (int k = 0; k < 2; ++k) {
            const bool suite = (r + k) % 2 == 0;
            const Outcome o = suite ? suiteReceiver(count) : plainReceiver(count);
            if (suite) {
                allListed = allListed && o.listed == count && o.distinct == count;
                suiteStall.push_back(o.stallMs);
                suiteRate.push_back(o.listed / o.seconds);
            } else {
                plainStall.push_back(o.stallMs);
                plainRate.push_back(o.listed / o.seconds);
            }
            std::fprintf(stderr, "%s: %d listed, %d distinct, %.2f s, stall %.1f ms\n",
                         suite ? "suite" : "plain", o.listed, o.distinct, o.seconds, o.stallMs);
        }
    }
    const double worstStall = *std::max_element(suiteStall.begin(), suiteStall.end());
    result("Discovery burst, replies listed (each once)", allListed ? "all" : "MISSING",
           "all " + std::to_string(count),
           fmt("%.0f", median(suiteRate))
               + fmt(" replies/s vs plain receiver %.0f", median(plainRate)));
    result("Discovery burst, longest GUI stall", fmt("%.1f ms", worstStall), "<= 100 ms",
           fmt("plain receiver %.1f ms", *std::max_element(plainStall.begin(), plainStall.end()))
               + fmt(", %.0f bursts each", reps));
    return allListed ? 0 : 1;
}
