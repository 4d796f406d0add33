// SPDX-License-Identifier: GPL-3.0-or-later
// Image transfer: a whole ToPlim and a whole ToSuite against a controller on loopback that
// answers at once, compared with the floor: a minimal blocking client doing the same 96 request
// and reply round trips with the same byte counts against the same peer, without log or GUI.
// The core exchange runs on its own (no log lines kept, no events processed, as a command-line
// tool runs it) and driven by the transfer window (offscreen, with its log window and progress
// bar). The three sides alternate, in rotating order, each run after a short rest; medians of
// each.
//
// The whole benchmark, its controller threads included, runs on one processor: on a virtual
// machine an idle second processor takes some 80 us to wake, and whichever side's controller
// thread the scheduler happened to put there paid that on every round trip (a side's ratio was
// 0.16 in one run and 18 in the next). --unpinned leaves the placement to the scheduler.
//   bench_transfer [repetitions] [--unpinned]
#include "benchstats.h"
#include "core/protocol/imageprotocol.h"
#include "core/transfer/imagetransfer.h"
#include "core/transfer/transferlog.h"
#include "core/transfer/transferprogress.h"
#include "support/fakecontroller.h"
#include "support/fakedialogs.h"
#include "support/transferwindow.h"
#include "ui/transfer/tflog.h"
#include "ui/transfer/tftransfer.h"

#include <QApplication>
#include <QPushButton>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int segments = ImageProtocol::SegmentCount;
constexpr int frameSize = ImageProtocol::FrameSize;

void noDelay(int fd)
{
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool sendAll(int fd, const char *data, size_t n)
{
    while (n > 0) {
        const ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        n -= size_t(sent);
    }
    return true;
}

bool recvAll(int fd, char *data, size_t n)
{
    while (n > 0) {
        const ssize_t got = ::recv(fd, data, n, 0);
        if (got <= 0)
            return false;
        data += got;
        n -= size_t(got);
    }
    return true;
}

// Reads up to and including CR LF; returns the line's length without it, -1 on failure.
int recvLine(int fd, char *buffer, int capacity)
{
    int n = 0;
    while (n < capacity) {
        if (::recv(fd, buffer + n, 1, 0) != 1)
            return -1;
        ++n;
        if (n >= 2 && buffer[n - 2] == '\r' && buffer[n - 1] == '\n')
            return n - 2;
    }
    return -1;
}

// The controller: greets, then answers each request as soon as it is complete. Requests are
// told apart by their first byte and have fixed lengths. One thread per connection.
class Peer
{
public:
    explicit Peer(const TplimSuite1Image &image)
    {
        for (int s = 0; s < segments; ++s)
            m_dat[s] = ImageProtocol::sndFrame(image, s).replace(0, 3, "Dat");
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        listen(m_listener, 16);
        socklen_t length = sizeof address;
        getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        std::thread([this] { acceptLoop(); }).detach();
    }
    quint16 port() const { return m_port; }

private:
    void acceptLoop()
    {
        for (;;) {
            const int fd = accept(m_listener, nullptr, nullptr);
            if (fd < 0)
                return;
            std::thread([this, fd] { serve(fd); }).detach();
        }
    }

    void serve(int fd)
    {
        noDelay(fd);
        const char greeting[] = "plimControl Image V1.2\r\n";
        sendAll(fd, greeting, sizeof greeting - 1);
        char request[frameSize];
        for (;;) {
            if (!recvAll(fd, request, 3))
                break;
            if (std::memcmp(request, "Rem", 3) == 0) {
                if (!recvAll(fd, request + 3, 2))
                    break;
                const char reply[] = "Remote mode\r\n";
                sendAll(fd, reply, sizeof reply - 1);
            } else if (std::memcmp(request, "Snd", 3) == 0) {
                if (!recvAll(fd, request + 3, frameSize - 3))
                    break;
                const char reply[] = {'O', ':', request[3], '\r', '\n'};
                sendAll(fd, reply, sizeof reply);
            } else if (std::memcmp(request, "Req", 3) == 0) {
                if (!recvAll(fd, request + 3, 3))
                    break;
                const QByteArray &frame = m_dat[quint8(request[3]) % segments];
                sendAll(fd, frame.constData(), size_t(frame.size()));
            } else {
                break;
            }
        }
        close(fd);
    }

    int m_listener = -1;
    quint16 m_port = 0;
    QByteArray m_dat[segments];
};

// The floor: what the exchanges must do at the least, on a blocking socket.
class FloorClient
{
public:
    explicit FloorClient(quint16 port)
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            qFatal("floor: cannot connect");
        noDelay(m_fd);
        char line[64];
        recvLine(m_fd, line, sizeof line);
    }
    ~FloorClient() { close(m_fd); }

    void toPlim(const TplimSuite1Image &image)
    {
        char line[64];
        sendAll(m_fd, "Rem\r\n", 5);
        recvLine(m_fd, line, sizeof line);
        for (int s = 0; s < segments; ++s) {
            const QByteArray frame = ImageProtocol::sndFrame(image, s);
            sendAll(m_fd, frame.constData(), size_t(frame.size()));
            if (recvLine(m_fd, line, sizeof line) < 3 || quint8(line[2]) != s)
                qFatal("floor: bad reply");
        }
    }

    void toSuite(TplimSuite1Image &image)
    {
        char frame[frameSize];
        for (int s = 0; s < segments; ++s) {
            const char request[] = {'R', 'e', 'q', char(s), '\r', '\n'};
            sendAll(m_fd, request, sizeof request);
            if (!recvAll(m_fd, frame, frameSize))
                qFatal("floor: no frame");
            std::memcpy(image.data() + s * ImageProtocol::SegmentSize, frame + 4,
                        ImageProtocol::SegmentSize);
        }
    }

private:
    int m_fd = -1;
};

class NullLog final : public TransferLog
{
public:
    void Log(const QString &) override { }
};

class NullProgress final : public TransferProgress
{
public:
    void setProgress(int) override { }
};

double elapsedUs(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1000.0;
}

} // namespace

int main(int argc, char *argv[])
{
    const bool pinned = !(argc > 2 && std::strcmp(argv[2], "--unpinned") == 0);
    if (pinned) {
        // Before any thread starts, so that all of them inherit it.
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0)
            qFatal("cannot pin to one processor");
    }
    QApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : 31;

    const TplimSuite1Image image = consistentImage(12345);
    Peer peer(image);

    // Floor
    FloorClient floor(peer.port());

    // Core: its own connection, no log, no progress, no events processed.
    FakeCoreDialogs coreDialogs;
    coreDialogs.processesEvents = false;
    QTcpSocket coreSocket;
    coreSocket.connectToHost(QStringLiteral("127.0.0.1"), peer.port());
    SocketWaiter(coreSocket).waitForConnected();
    coreSocket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    SocketWaiter(coreSocket).readLine();
    NullLog nullLog;
    NullProgress nullProgress;
    ImageTransfer core(coreSocket, nullLog, nullProgress, coreDialogs);
    core.setSuccessBoxes(false);

    // Window: the whole program's windows, the transfer window shown and connected by typing
    // the address and clicking, as the user does.
    TransferWindow program;
    FakeDialogs &windowDialogs = program.dialogs;
    program.suite().NewWorkImage(image, QStringLiteral("bench"));
    TfTransfer &window = program.window();
    program.setControllerPort(peer.port());
    program.suite().show();
    window.show();
    program.connectTyped();
    if (!window.isConnected())
        qFatal("window: not connected");
    auto *toControl = program.widget<QPushButton>("btnToControl");
    auto *toSuite = program.widget<QPushButton>("btnToSuite");

    enum Side { Floor, Core, Window, SideCount };
    std::vector<double> plim[SideCount], suite[SideCount];
    TplimSuite1Image received {};
    int sinkCalls = 0;

    const auto run = [&](Side side, bool toPlimDirection) {
        // Every run starts from a short rest, as a click does: on a busy machine the scheduler
        // would otherwise make whichever run follows a long one wait for the other programs.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const qsizetype boxesBefore = windowDialogs.boxes.size();
        QElapsedTimer timer;
        timer.start();
        switch (side) {
        case Floor:
            toPlimDirection ? floor.toPlim(image) : floor.toSuite(received);
            break;
        case Core:
            if (toPlimDirection) {
                if (!core.ToPlim(image))
                    qFatal("core: ToPlim failed");
            } else if (!core.ToSuite([&](const TplimSuite1Image &i) {
                           received = i;
                           ++sinkCalls;
                       })) {
                qFatal("core: ToSuite failed");
            }
            break;
        case Window:
            (toPlimDirection ? toControl : toSuite)->click();
            break;
        default:
            break;
        }
        const double us = elapsedUs(timer);
        if (side == Window && windowDialogs.boxes.size() != boxesBefore + 1)
            qFatal("window: expected one success box");
        if (side == Window
            && !windowDialogs.boxes.constLast().text.contains(QStringLiteral("erfolgreich")))
            qFatal("window: %s", qPrintable(windowDialogs.boxes.constLast().text));
        (toPlimDirection ? plim : suite)[side].push_back(us);
    };

    // A few unmeasured rounds first, so that every side starts warm.
    for (int i = 0; i < 3; ++i)
        for (int side = 0; side < SideCount; ++side) {
            run(Side(side), true);
            run(Side(side), false);
        }
    for (auto &v : plim)
        v.clear();
    for (auto &v : suite)
        v.clear();

    for (int r = 0; r < repetitions; ++r) {
        for (int k = 0; k < SideCount; ++k) {
            const Side side = Side((r + k) % SideCount);
            const bool toPlimFirst = r % 2 == 0;
            run(side, toPlimFirst);
            run(side, !toPlimFirst);
        }
    }
    if (std::memcmp(received.constData(), image.constData(), TplimSuite1Image::Size) != 0)
        qFatal("received image differs");

    // Each repetition ran the three sides back to back, so its ratios compare runs made under
    // the same load; the median of those ratios is what counts on a busy machine.
    const auto line = [&](const char *name, const std::vector<double> *v, Side side,
                          const char *goal) {
        std::vector<double> ratios;
        for (size_t i = 0; i < v[side].size(); ++i)
            ratios.push_back(v[side][i] / v[Floor][i]);
        result(name, fmt("%.2f", median(ratios)), goal,
               fmt("median %.0f us", median(v[side])) + fmt(" vs floor %.0f us", median(v[Floor]))
                   + fmt(", %.0f alternating runs", double(ratios.size()))
                   + (pinned ? ", one processor" : ", unpinned"));
    };
    line("Image transfer ToPlim, core vs floor", plim, Core, "<= 1.5");
    line("Image transfer ToSuite, core vs floor", suite, Core, "<= 1.5");
    line("Image transfer ToPlim, window vs floor", plim, Window, "<= 3");
    line("Image transfer ToSuite, window vs floor", suite, Window, "<= 3");
    return 0;
}
