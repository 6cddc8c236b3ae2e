// One HTTP/1.1 server (cpp-httplib) on threads of its own: the part the repository and the web
// pages share. Routes are added to Routes() before Start; the server's limits (threads, keep-alive,
// request size) are set by the constructor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

class HttpListener {
  public:
    HttpListener();
    ~HttpListener();
    HttpListener(const HttpListener&) = delete;
    HttpListener& operator=(const HttpListener&) = delete;

    httplib::Server& Routes() { return *m_server; }

    // Listens on `host` and `port` (0: a free port) and starts serving; false when it cannot, or
    // when it was started before.
    bool Start(const std::string& host, uint16_t port);
    // Stops serving and waits for the server's threads.
    void Stop();
    uint16_t Port() const { return m_port; }

  private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    uint16_t m_port = 0;
    bool m_started = false;
};
