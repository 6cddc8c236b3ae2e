// The proxy taken from the environment, with the lines the HTTP file client logs about it and
// about the download rate limit.
#include "OsHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "OsEnv.h"
#include "datalayer_test_support.h"
#include "http_test_support.h"
#include "test_http_server.h"

namespace {

using namespace HY_OS;

// A forward proxy on loopback: answers every request itself with a fixed body and keeps the
// request lines and Proxy-Authorization headers it received.
class CountingProxy {
public:
    static constexpr const char* kBody = "served by the proxy";

    CountingProxy() {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 8) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "the proxy cannot listen";
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~CountingProxy() {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }

    uint16_t Port() const { return m_port; }
    size_t Requests() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_lines.size();
    }
    std::vector<std::string> Lines() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_lines;
    }
    std::vector<std::string> Authorizations() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_authorizations;
    }

private:
    void Serve() {
        while (!m_stop) {
            pollfd ready{m_listener, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0) continue;
            int connection = ::accept(m_listener, nullptr, nullptr);
            if (connection < 0) continue;
            std::string request;
            char block[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::recv(connection, block, sizeof block, 0);
                if (n <= 0) break;
                request.append(block, static_cast<size_t>(n));
            }
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_lines.push_back(request.substr(0, request.find("\r\n")));
                size_t at = request.find("\r\nProxy-Authorization: ");
                if (at != std::string::npos) {
                    at += 2;
                    m_authorizations.push_back(request.substr(at, request.find("\r\n", at) - at));
                }
            }
            std::string body = kBody;
            std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(connection);
        }
    }

    int m_listener = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
    std::vector<std::string> m_authorizations;
};

TEST(HttpProxy, CredentialsAreRemovedFromTheLoggedAddress) {
    EXPECT_EQ(ProxyWithoutCredentials("http://scout:hunter2@proxy.lan:3128"), "http://proxy.lan:3128");
    EXPECT_EQ(ProxyWithoutCredentials("scout:p@ss@proxy.lan:3128"), "proxy.lan:3128");
    EXPECT_EQ(ProxyWithoutCredentials("http://proxy.lan:3128/"), "http://proxy.lan:3128/");
    EXPECT_EQ(ProxyWithoutCredentials("http://proxy.lan/a@b"), "http://proxy.lan/a@b");
    EXPECT_EQ(ProxyWithoutCredentials("proxy.lan"), "proxy.lan");
}

// Proxy variables are set before each client exists: its session thread reads the environment.
class HttpProxyTest : public ::testing::Test {
protected:
    void TearDown() override { KeepLoopbackOffProxies(); }
    LogCapture log;
    CountingProxy proxy;
    TestHttpServer server;
    TempDir dir;
    ScopedEnv noProxy{"no_proxy", std::nullopt};
    ScopedEnv noProxyUpper{"NO_PROXY", std::nullopt};
};

TEST_F(HttpProxyTest, ProxyFromTheEnvironmentCarriesTheRequestsAndItsPasswordIsNeverLogged) {
    ScopedEnv variable("HTTP_PROXY", "http://scout:hunter2@127.0.0.1:" + std::to_string(proxy.Port()));
    ScopedRateLimit limit(64);
    RecordingClient client;
    EXPECT_TRUE(log->Contains("Proxy: http://127.0.0.1:" + std::to_string(proxy.Port())));
    EXPECT_TRUE(log->Contains("Download rate limit: 64 KB/s"));

    // The host does not exist: only the proxy can answer.
    std::string target = dir.Path("f");
    client.Download("http://files.larkspur.invalid/patch/f", target, 0, 0, 0);
    ASSERT_TRUE(client.RunUntilAllProcessed());
    ASSERT_NE(client.Last("downloaded"), nullptr);
    EXPECT_EQ(ReadFile(target), CountingProxy::kBody);
    ASSERT_EQ(proxy.Requests(), 1u);
    EXPECT_EQ(proxy.Lines()[0], "GET http://files.larkspur.invalid/patch/f HTTP/1.1");
    // The credentials go to the proxy (base64 of "scout:hunter2")...
    ASSERT_EQ(proxy.Authorizations().size(), 1u);
    EXPECT_EQ(proxy.Authorizations()[0], "Proxy-Authorization: Basic c2NvdXQ6aHVudGVyMg==");
    // ...and nowhere into the log.
    for (const std::string& text : log->Texts()) EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
}

TEST_F(HttpProxyTest, HostsOfNoProxyAndClientsWithoutProxyConnectDirectly) {
    ScopedEnv variable("http_proxy", "127.0.0.1:" + std::to_string(proxy.Port()));
    ScopedEnv except("no_proxy", std::string("127.0.0.1"));
    server.SetFile("/f", "direct");
    {
        RecordingClient client;
        EXPECT_TRUE(log->Contains("Proxy: 127.0.0.1:" + std::to_string(proxy.Port())));
        client.Download(server.Url("/f"), dir.Path("f"), 0, 0, 0);
        ASSERT_TRUE(client.RunUntilAllProcessed());
        EXPECT_EQ(ReadFile(dir.Path("f")), "direct");
    }
    EXPECT_EQ(proxy.Requests(), 0u);
    EXPECT_EQ(server.RequestCount("/f"), 1u);

    // Without the exception the same download goes through the proxy.
    ScopedEnv noException("no_proxy", std::nullopt);
    {
        RecordingClient client;
        client.Download(server.Url("/f"), dir.Path("g"), 0, 0, 0);
        ASSERT_TRUE(client.RunUntilAllProcessed());
        EXPECT_EQ(ReadFile(dir.Path("g")), CountingProxy::kBody);
    }
    EXPECT_EQ(proxy.Requests(), 1u);
}

TEST_F(HttpProxyTest, WithoutProxyOrLimitTheClientSaysSo) {
    ScopedRateLimit limit(0);
    RecordingClient client;
    EXPECT_TRUE(log->Contains("Proxy: none (direct connections)"));
    EXPECT_TRUE(log->Contains("Download rate limit: none"));
    server.SetFile("/f", "direct");
    client.Download(server.Url("/f"), dir.Path("f"), 0, 0, 0);
    ASSERT_TRUE(client.RunUntilAllProcessed());
    EXPECT_EQ(ReadFile(dir.Path("f")), "direct");
    EXPECT_EQ(proxy.Requests(), 0u);
}

}  // namespace
