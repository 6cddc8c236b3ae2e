#include "HttpListener.h"

#include <httplib.h>

#include <chrono>

namespace {

constexpr size_t kThreads = 16;
// Nothing these servers answer takes a request body; a larger one is refused with 413 before it
// is read.
constexpr size_t kMaxRequestBody = 64 * 1024;

}  // namespace

HttpListener::HttpListener() : m_server(std::make_unique<httplib::Server>()) {
    // Each open connection holds one thread of the pool while it is kept alive: enough threads
    // for a few launchers at once, and idle connections let go after 5 s.
    m_server->new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    m_server->set_keep_alive_max_count(10000);
    m_server->set_keep_alive_timeout(5);
    m_server->set_payload_max_length(kMaxRequestBody);
    // An answer's head and body go out in separate writes; without this the body of every answer
    // on a kept-alive connection waits for the client's delayed acknowledgement of the head
    // (about 40 ms a file).
    m_server->set_tcp_nodelay(true);
}

HttpListener::~HttpListener() { Stop(); }

bool HttpListener::Start(const std::string& host, uint16_t port) {
    if (m_started) return false;
    bool bound;
    if (port == 0) {
        int taken = m_server->bind_to_any_port(host);
        bound = taken > 0;
        m_port = static_cast<uint16_t>(bound ? taken : 0);
    } else {
        bound = m_server->bind_to_port(host, port);
        m_port = port;
    }
    if (!bound) {
        m_port = 0;
        return false;
    }
    m_started = true;
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void HttpListener::Stop() {
    if (!m_thread.joinable()) return;
    m_server->stop();
    m_thread.join();
}
