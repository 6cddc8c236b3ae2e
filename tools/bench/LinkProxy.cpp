/*
 * Forwards loopback TCP connections to a target port with an added delay and an optional
 * downstream rate limit. An accept thread dials the target for each client after sleeping one
 * round trip, then starts two Carry threads per pair, one per direction. Each Carry reads chunks,
 * stamps each with a due time, and a per-direction writer thread sends it once that time comes.
 * m_lock guards the socket and thread lists and the shared bottleneck clock m_linkFreeNs used by
 * Transmit. The destructor stops accepting first, then shuts every socket so blocked reads return,
 * joins all threads, and only then closes descriptors.
 */
#include "LinkProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <string>

namespace {

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SleepUntilNs(int64_t when) {
    int64_t now = NowNs();
    if (when > now) std::this_thread::sleep_for(std::chrono::nanoseconds(when - now));
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

LinkProxy::LinkProxy(uint16_t targetPort, uint32_t roundTripMs, uint64_t downBytesPerSecond)
    : m_targetPort(targetPort),
      m_oneWayNs(int64_t{roundTripMs} * 500000),
      m_rate(downBytesPerSecond) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 lets the kernel pick a free port, and getsockname reads it back; on any failure
    // m_port stays 0 and no acceptor thread runs.
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listen, 64) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { AcceptLoop(); });
}

LinkProxy::~LinkProxy() {
    m_stopping = true;
    if (m_listen >= 0) ::shutdown(m_listen, SHUT_RDWR);
    // The acceptor is joined before m_threads is walked, so no thread can be added while the joins
    // run.
    if (m_acceptor.joinable()) m_acceptor.join();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Shutdown wakes Carry threads blocked in recv; descriptors are closed only after the
        // joins, so no thread is still using them.
        for (int fd : m_sockets) ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& t : m_threads) t.join();
    for (int fd : m_sockets) ::close(fd);
    if (m_listen >= 0) ::close(m_listen);
}

void LinkProxy::AcceptLoop() {
    while (!m_stopping) {
        pollfd ready{m_listen, POLLIN, 0};
        // The 100 ms timeout lets the loop notice m_stopping.
        if (::poll(&ready, 1, 100) <= 0) continue;
        int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        target.sin_port = htons(m_targetPort);
        // The connection set-up pays a round trip, as on the link.
        std::this_thread::sleep_for(std::chrono::nanoseconds(2 * m_oneWayNs));
        if (::connect(server, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
            ::close(client);
            ::close(server);
            continue;
        }
        int on = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ++m_connections;
        std::lock_guard<std::mutex> lock(m_lock);
        m_sockets.push_back(client);
        m_sockets.push_back(server);
        // Client to server is upstream, so no pacing; server to client is the downstream
        // direction.
        m_threads.emplace_back([this, client, server] { Carry(client, server, false); });
        m_threads.emplace_back([this, client, server] { Carry(server, client, true); });
    }
}

int64_t LinkProxy::Transmit(size_t bytes) {
    std::lock_guard<std::mutex> lock(m_lock);
    // A chunk starts when the link is free or now, whichever is later. At 1,000,000 B/s, 16,384
    // bytes take 16.384 ms; if the link frees 5 ms from now, the chunk leaves 21.384 ms from now.
    int64_t start = std::max(NowNs(), m_linkFreeNs);
    m_linkFreeNs = start + static_cast<int64_t>(static_cast<double>(bytes) * 1e9 /
                                                static_cast<double>(m_rate));
    return m_linkFreeNs;
}

// One direction: a reader stamps each chunk with the time it arrives at the far end, a writer
// hands it over then. The reader keeps reading meanwhile, so the delay does not cut the rate.
void LinkProxy::Carry(int from, int to, bool down) {
    struct Chunk {
        int64_t due;
        std::string bytes;
    };
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Chunk> chunks;
    bool ended = false;
    std::thread writer([&] {
        for (;;) {
            Chunk chunk;
            {
                std::unique_lock<std::mutex> guard(lock);
                changed.wait(guard, [&] { return !chunks.empty() || ended; });
                // After ended is set, the writer still drains queued chunks and leaves only once
                // the queue is empty.
                if (chunks.empty()) break;
                chunk = std::move(chunks.front());
                chunks.pop_front();
            }
            SleepUntilNs(chunk.due);
            if (!WriteAll(to, chunk.bytes.data(), chunk.bytes.size())) break;
        }
        ::shutdown(to, SHUT_WR);
    });
    char buffer[16384];
    for (;;) {
        ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        // Callers reach Transmit only when m_rate is nonzero, which keeps its division defined.
        int64_t leaves = down && m_rate != 0 ? Transmit(static_cast<size_t>(n)) : NowNs();
        // The bottleneck paces the reader, as a full link would push back on the sender.
        if (down && m_rate != 0) SleepUntilNs(leaves);
        std::lock_guard<std::mutex> guard(lock);
        // Due time is when the chunk leaves the bottleneck (or now) plus the one-way delay.
        chunks.push_back({leaves + m_oneWayNs, std::string(buffer, static_cast<size_t>(n))});
        changed.notify_one();
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        ended = true;
        changed.notify_one();
    }
    // The writer captures these locals by reference, so it must finish before they go out of
    // scope.
    writer.join();
}
