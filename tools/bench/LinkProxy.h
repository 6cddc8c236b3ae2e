// A TCP proxy on loopback that behaves like a long link: every byte reaches the other side a fixed
// one-way delay after it was sent, and the bytes towards the client share one bottleneck rate.
// It stands in for a network emulator where the kernel has none; benchmarks only.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class LinkProxy {
  public:
    // Forwards connections made to Port() to 127.0.0.1:`targetPort`. `roundTripMs` is split
    // evenly between the two directions; `downBytesPerSecond` 0 means no rate limit.
    LinkProxy(uint16_t targetPort, uint32_t roundTripMs, uint64_t downBytesPerSecond);
    ~LinkProxy();
    LinkProxy(const LinkProxy&) = delete;
    LinkProxy& operator=(const LinkProxy&) = delete;

    uint16_t Port() const { return m_port; }
    uint64_t Connections() const { return m_connections.load(); }

  private:
    void AcceptLoop();
    void Carry(int from, int to, bool down);
    // When a chunk of `bytes` sent now has left the bottleneck (steady clock, ns).
    int64_t Transmit(size_t bytes);

    const uint16_t m_targetPort;
    const int64_t m_oneWayNs;
    const uint64_t m_rate;
    int m_listen = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<uint64_t> m_connections{0};
    std::mutex m_lock;
    int64_t m_linkFreeNs = 0;
    std::vector<int> m_sockets;
    std::vector<std::thread> m_threads;
    std::thread m_acceptor;
};
