// SPDX-License-Identifier: GPL-3.0-or-later
// Discovery flood: replies arrive at 20 000 a second for 5 s from more addresses than the
// controller list takes (5000 by default, cycling). The main window must list 4096, count the
// rest, never stall its thread for long and stay small; a plain receiver (parse and a set of
// senders) is measured alternately for reference. Then `plimsuite-cli discover` gets the same
// flood, and its peak memory is taken. The sender is a thread that sets each datagram's source
// address (IP_PKTINFO), so one socket stands for every controller. Run inside a private network
// namespace (loopback only).
//   bench_discoveryflood [addresses] [repetitions]
#include "benchstats.h"
#include "core/discovery/controllerdiscovery.h"
#include "core/protocol/discoveryreply.h"
#include "support/fakedialogs.h"
#include "support/manysenders.h"
#include "ui/app/suiteapp.h"
#include "ui/editor/tfsuite.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkDatagram>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QUdpSocket>

#include <atomic>
#include <chrono>
#include <sys/resource.h>
#include <thread>

namespace {

constexpr int ratePerSecond = 20000;
constexpr int floodSeconds = 5;

// Sends ratePerSecond replies a second for floodSeconds, cycling over `addresses` sources.
class Flood
{
public:
    Flood(int addresses, quint16 port)
        : m_addresses(addresses)
        , m_port(port)
    { }
    ~Flood()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    void start()
    {
        m_thread = std::thread([this] {
            const auto begin = std::chrono::steady_clock::now();
            const int total = ratePerSecond * floodSeconds;
            for (int i = 0; i < total; ++i) {
                if (i % 20 == 0)
                    std::this_thread::sleep_until(
                        begin + std::chrono::microseconds(1000000LL * i / ratePerSecond));
                const int n = i % m_addresses;
                const QByteArray reply = QByteArray("plimControl V2.04 #") + QByteArray::number(n)
                    + "\r\nMAC 00-04-A3-" + QByteArray::number(n, 16) + "\r\n";
                if (m_senders.send((127u << 24) | (3u << 16) | quint32(n + 1), m_port, reply))
                    ++sent;
            }
        });
    }
    std::atomic<int> sent {0};

private:
    ManySenders m_senders;
    int m_addresses;
    quint16 m_port;
    std::thread m_thread;
};

// This process's peak resident memory so far, in MiB
double peakMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    }
    return 0;
}

struct Outcome
{
    int listed = 0;
    int counted = 0;
    int sent = 0;
    double stallMs = 0;
};

template<typename Listed>
Outcome runFlood(int addresses, quint16 port, Listed listed)
{
    Flood flood(addresses, port);
    StallMeter meter;
    QElapsedTimer clock;
    clock.start();
    flood.start();
    while (clock.elapsed() < floodSeconds * 1000 + 500)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    Outcome o;
    o.stallMs = meter.maxStallMs();
    o.listed = listed();
    o.sent = flood.sent;
    return o;
}

Outcome plainReceiver(int addresses)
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
    return runFlood(addresses, socket.localPort(), [&] { return int(senders.size()); });
}

Outcome suiteReceiver(int addresses)
{
    QTemporaryDir appData, programDir;
    FakeDialogs dialogs;
    SuiteApp app(dialogs,
                 SuiteEnvironment {appData.path(), programDir.path(), DiscoverySettings {}});
    app.fSuite().show();
    QCoreApplication::processEvents();
    auto *discovery = app.fSuite().findChild<ControllerDiscovery *>();
    auto *list = app.fSuite().findChild<QTreeWidget *>(QStringLiteral("tvDiscover"));
    Outcome o
        = runFlood(addresses, discovery->localPort(), [&] { return list->topLevelItemCount(); });
    o.counted = app.fSuite().unlistedControllers();
    return o;
}

// plimsuite-cli discover under the same flood; its peak memory in MiB and what it listed.
std::pair<double, int> cliDiscover(int addresses)
{
    QProcess cli;
    cli.start(QStringLiteral(PLIM_CLI_PATH),
              {QStringLiteral("discover"), QStringLiteral("--wait"),
               QString::number(floodSeconds + 1), QStringLiteral("--interface"),
               QStringLiteral("lo")});
    cli.waitForStarted();
    QThread::msleep(300); // listening
    Flood flood(addresses, DiscoveryRequest::Port);
    flood.start();
    cli.waitForFinished(60000);
    const int lines = int(cli.readAllStandardOutput().count('\n'));
    std::fprintf(stderr, "discover said: %s", cli.readAllStandardError().constData());
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return {usage.ru_maxrss / 1024.0, lines};
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int addresses = argc > 1 ? atoi(argv[1]) : 5000;
    const int reps = argc > 2 ? atoi(argv[2]) : 2;
    std::vector<double> suiteStall, plainStall;
    bool bounded = true;
    for (int r = 0; r < reps; ++r) {
        for (int k = 0; k < 2; ++k) {
            const bool suite = (r + k) % 2 == 0;
            const Outcome o = suite ? suiteReceiver(addresses) : plainReceiver(addresses);
            (suite ? suiteStall : plainStall).push_back(o.stallMs);
            if (suite)
                bounded = bounded && o.listed == qMin(addresses, 4096);
            std::fprintf(stderr, "%s: %d sent, %d listed, %d counted, stall %.1f ms\n",
                         suite ? "suite" : "plain", o.sent, o.listed, o.counted, o.stallMs);
        }
    }
    const double windowPeak = peakMiB();
    const auto [cliPeak, cliListed] = cliDiscover(addresses);
    std::fprintf(stderr, "discover: %d listed, peak %.1f MiB\n", cliListed, cliPeak);

    result("Discovery flood (20 000 replies/s, 5 s, " + std::to_string(addresses)
               + " addresses), listed",
           bounded ? "4096" : "WRONG", "4096, rest counted",
           "window lists 4096, counts the rest, one log line");
    result("Discovery flood, longest GUI stall",
           fmt("%.1f ms", *std::max_element(suiteStall.begin(), suiteStall.end())), "<= 100 ms",
           fmt("plain receiver %.1f ms", *std::max_element(plainStall.begin(), plainStall.end()))
               + fmt(", %.0f floods each", reps));
    result("Discovery flood, peak memory", fmt("window process %.0f MiB", windowPeak), "< 100 MB",
           fmt("plimsuite-cli discover %.0f MiB", cliPeak));
    return bounded ? 0 : 1;
}
