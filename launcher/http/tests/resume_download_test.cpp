// Resuming a download inside a file: the temporary file an interrupted attempt leaves behind is
// continued with a range request, and only an answer that is exactly the rest is taken; servers
// that ignore ranges, send other bytes, or answer another range than asked, and temporary files
// that cannot belong to the download, end in a whole fresh download, never in a wrong file.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "ContentRange.h"
#include "HYHttpFileClient.h"
#include "OsFile.h"
#include "datalayer_test_support.h"
#include "http_test_support.h"
#include "loopback_socket.h"
#include "test_http_server.h"

namespace {

// An HTTP server that answers every request with what `respond` makes of the request's Range
// header value ("" when there is none), then closes the connection.
class ScriptedHttpServer {
  public:
    using Responder = std::function<std::string(const std::string& range)>;

    explicit ScriptedHttpServer(Responder respond) : m_respond(std::move(respond)) {
        m_listener = loopback::Listen(m_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~ScriptedHttpServer() {
        loopback::Close(m_listener);
        m_thread.join();
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    std::vector<std::string> Ranges() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_ranges;
    }

    // A full answer: status line, Content-Length and Content-Type, the extra header lines, body.
    static std::string Answer(const std::string& status, const std::string& body,
                              const std::string& extra = {}) {
        return "HTTP/1.1 " + status +
               "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\nConnection: close\r\n" + extra + "\r\n" + body;
    }

  private:
    void Serve() {
        for (;;) {
            loopback::Socket client = loopback::Accept(m_listener);
            if (client == -1) return;
            std::string request;
            char byte = 0;
            while (request.find("\r\n\r\n") == std::string::npos &&
                   loopback::ReceiveByte(client, byte))
                request += byte;
            std::string range;
            size_t at = request.find("\r\nRange: ");
            if (at != std::string::npos)
                range = request.substr(at + 9, request.find("\r\n", at + 2) - at - 9);
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_ranges.push_back(range);
            }
            loopback::SendAll(client, m_respond(range));
            loopback::Close(client);
        }
    }

    Responder m_respond;
    uint16_t m_port = 0;
    loopback::Socket m_listener = -1;
    std::thread m_thread;
    mutable std::mutex m_lock;
    std::vector<std::string> m_ranges;
};

class ResumeTest : public ::testing::Test {
  protected:
    LogCapture log;
    TempDir dir;
    RecordingClient client;
};

TEST_F(ResumeTest, AnInterruptedDownloadFetchesOnlyTheRestInTheSameRunAndTheNext) {
    constexpr size_t kSize = 8 * 1024 * 1024;
    std::string content = RandomBytes(kSize, 21);
    TestHttpServer server;
    server.SetFile("/big", content);
    TestHttpServer::Fault cut;
    cut.truncateAfter = kSize / 2;
    server.SetFault("/big", cut);
    std::string local = dir / "big";
    uint64_t receivedAtFailure = 0;
    client.m_answers = {RA_Retry};
    client.m_onFailure = [&] {
        receivedAtFailure = client.SessionBytesReceived(0);
        server.SetFault("/big", {});
    };
    client.Download(server.Url("/big"), local, DT_WholeFile, kSize, Crc(content));
    ASSERT_TRUE(client.RunUntilAllProcessed(60000));
    ASSERT_EQ(client.Count("downloaded"), 1u);
    EXPECT_TRUE(ReadFile(local) == content);
    EXPECT_FALSE(Exists(local + ".tmp"));
    // The second attempt asked for the rest and received no more than that (and a little room
    // for a block that was on its way when the first attempt broke).
    uint64_t second = client.SessionBytesReceived(0) - receivedAtFailure;
    EXPECT_LE(second, kSize / 2 + 1024 * 1024) << "bytes received after the interruption";
    std::vector<ServedRange> ranges = server.Ranges();
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].first, receivedAtFailure);
    EXPECT_EQ(ranges[0].last, kSize - 1);
    EXPECT_TRUE(LogHas(*log, "Resuming " + server.Url("/big") + " at byte"));

    // A killed run leaves the temporary file; the next run's client goes on from it.
    std::string next = dir / "next";
    WriteFile(next + ".tmp", content.substr(0, 3 * kSize / 4));
    RecordingClient later;
    server.ClearRecords();
    later.Download(server.Url("/big"), next, DT_WholeFile, kSize, Crc(content));
    ASSERT_TRUE(later.RunUntilAllProcessed(60000));
    EXPECT_TRUE(ReadFile(next) == content);
    EXPECT_EQ(later.SessionBytesReceived(0), kSize / 4);
}

TEST_F(ResumeTest, ACompressedDownloadResumesItsGzipFile) {
    std::string content = RandomBytes(600000, 22);
    std::string packed = Gzip(content);
    TestHttpServer server;
    server.SetFile("/p.gz", packed);
    std::string local = dir / "p";
    WriteFile(local + ".gz", packed.substr(0, packed.size() / 3));
    client.Download(server.Url("/p.gz"), local, DT_Compressed, content.size(), Crc(content),
                    packed.size());
    ASSERT_TRUE(client.RunUntilAllProcessed());
    EXPECT_TRUE(ReadFile(local) == content);
    EXPECT_FALSE(Exists(local + ".gz"));
    EXPECT_EQ(client.SessionBytesReceived(0), packed.size() - packed.size() / 3);
    ASSERT_EQ(server.Ranges().size(), 1u);

    // Starting from scratch removes the compressed file as well.
    WriteFile(dir / "q.gz", "half");
    server.SetFile("/q.gz", "not found later");
    TestHttpServer::Fault missing;
    missing.status = 404;
    server.SetFault("/q.gz", missing);
    client.m_answers = {RA_RetryFromScratch, RA_Drop};
    client.Download(server.Url("/q.gz"), dir / "q", DT_Compressed, 10, 0, 100);
    ASSERT_TRUE(client.RunUntilAllProcessed());
    EXPECT_FALSE(Exists(dir / "q.gz"));
}

TEST_F(ResumeTest, AServerIgnoringRangesSendsTheWholeFileWhichIsTakenFromItsStart) {
    std::string content = RandomBytes(300000, 23);
    ScriptedHttpServer server(
        [&](const std::string&) { return ScriptedHttpServer::Answer("200 OK", content); });
    std::string local = dir / "f";
    WriteFile(local + ".tmp", content.substr(0, 100000));
    client.Download(server.Url("/f"), local, DT_WholeFile, content.size(), Crc(content));
    ASSERT_TRUE(client.RunUntilAllProcessed());
    EXPECT_TRUE(ReadFile(local) == content);
    EXPECT_EQ(server.Ranges(), std::vector<std::string>{"bytes=100000-"})
        << "the whole body is used, not fetched again";
    EXPECT_EQ(client.SessionBytesReceived(0), content.size());
    EXPECT_TRUE(LogHas(*log, "The server sent the whole of"));

    // A 200 that carries only the rest is no whole file: it fails its size check, and a fresh
    // start fetches the file.
    TestHttpServer partial;
    partial.SetFile("/f", content);
    TestHttpServer::Fault rest;
    rest.ignoreRanges = true;  // a 200 status over what the range asked for
    partial.SetFault("/f", rest);
    std::string other = dir / "other";
    WriteFile(other + ".tmp", content.substr(0, 100000));
    RecordingClient second;
    second.m_answers = {RA_RetryFromScratch};
    second.m_onFailure = [&] { partial.SetFault("/f", {}); };
    second.Download(partial.Url("/f"), other, DT_WholeFile, content.size(), Crc(content));
    ASSERT_TRUE(second.RunUntilAllProcessed());
    ASSERT_EQ(second.Count("failed"), 1u);
    EXPECT_EQ(second.Last("failed")->failure, DF_VerifyFailed);
    EXPECT_TRUE(ReadFile(other) == content);
}

TEST_F(ResumeTest, WrongBytesFromAnOlderFileOrInTheRangeFailTheCrcAndTheRetryFetchesTheWholeFile) {
    std::string content = RandomBytes(300000, 24);
    // The temporary file holds the start of another build's file of the same size.
    TestHttpServer server;
    server.SetFile("/f", content);
    std::string local = dir / "f";
    WriteFile(local + ".tmp", RandomBytes(300000, 99).substr(0, 120000));
    client.m_answers = {RA_Retry};
    client.Download(server.Url("/f"), local, DT_WholeFile, content.size(), Crc(content));
    ASSERT_TRUE(client.RunUntilAllProcessed());
    ASSERT_EQ(client.Count("failed"), 1u);
    EXPECT_EQ(client.Last("failed")->failure, DF_VerifyFailed);
    EXPECT_TRUE(ReadFile(local) == content);
    ASSERT_EQ(server.Ranges().size(), 1u) << "the retry asked for the whole file";

    // A server that answers the range with other bytes than the file's.
    ScriptedHttpServer lying([&](const std::string& range) {
        if (range.empty()) return ScriptedHttpServer::Answer("200 OK", content);
        std::string rest(content.size() - 100000, 'z');
        return ScriptedHttpServer::Answer("206 Partial Content", rest,
                                          "Content-Range: bytes 100000-299999/300000\r\n");
    });
    std::string other = dir / "other";
    WriteFile(other + ".tmp", content.substr(0, 100000));
    RecordingClient second;
    second.m_answers = {RA_Retry};
    second.Download(lying.Url("/f"), other, DT_WholeFile, content.size(), Crc(content));
    ASSERT_TRUE(second.RunUntilAllProcessed());
    EXPECT_EQ(second.Count("failed"), 1u);
    EXPECT_TRUE(ReadFile(other) == content);
    EXPECT_EQ(lying.Ranges(), (std::vector<std::string>{"bytes=100000-", ""}));
}

TEST_F(ResumeTest, AnAnswerForAnotherRangeOrAnotherTotalStartsOverWithAPlainRequest) {
    std::string content = RandomBytes(200000, 25);
    struct Case {
        const char* what;
        std::string status;
        std::string body;
        std::string contentRange;
    };
    std::vector<Case> cases = {
        {"more bytes than asked, from an earlier start", "206 Partial Content", content,
         "Content-Range: bytes 0-199999/200000\r\n"},
        {"another total (the file changed size)", "206 Partial Content",
         content.substr(50000) + "tail", "Content-Range: bytes 50000-200003/200004\r\n"},
        {"less than the rest", "206 Partial Content", content.substr(50000, 1000),
         "Content-Range: bytes 50000-50999/200000\r\n"},
        {"no Content-Range at all", "206 Partial Content", content.substr(50000), ""},
        {"a range the server cannot give", "416 Range Not Satisfiable", "",
         "Content-Range: bytes */200000\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedHttpServer server([&](const std::string& range) {
            if (range.empty()) return ScriptedHttpServer::Answer("200 OK", content);
            return ScriptedHttpServer::Answer(c.status, c.body, c.contentRange);
        });
        std::string local = dir / "f";
        HY_OS::DeleteFile(local);
        WriteFile(local + ".tmp", content.substr(0, 50000));
        RecordingClient fresh;
        fresh.Download(server.Url("/f"), local, DT_WholeFile, content.size(), Crc(content));
        ASSERT_TRUE(fresh.RunUntilAllProcessed());
        EXPECT_EQ(fresh.Count("failed"), 0u);
        EXPECT_TRUE(ReadFile(local) == content);
        EXPECT_EQ(server.Ranges(), (std::vector<std::string>{"bytes=50000-", ""}));
    }
}

TEST_F(ResumeTest, ATemporaryFileAsLongAsTheTargetOrLongerIsNotResumed) {
    std::string content = RandomBytes(100000, 26);
    ScriptedHttpServer server(
        [&](const std::string&) { return ScriptedHttpServer::Answer("200 OK", content); });
    for (size_t length : {content.size(), content.size() + 5000}) {
        std::string local = dir / ("f" + std::to_string(length));
        WriteFile(local + ".tmp", std::string(length, 'x'));
        RecordingClient fresh;
        fresh.Download(server.Url("/f"), local, DT_WholeFile, content.size(), Crc(content));
        ASSERT_TRUE(fresh.RunUntilAllProcessed());
        EXPECT_TRUE(ReadFile(local) == content);
    }
    // Without an expected size nothing can be resumed either.
    std::string unknown = dir / "unknown";
    WriteFile(unknown + ".tmp", content.substr(0, 1000));
    RecordingClient fresh;
    fresh.Download(server.Url("/f"), unknown, DT_WholeFile, 0, 0);
    ASSERT_TRUE(fresh.RunUntilAllProcessed());
    EXPECT_TRUE(ReadFile(unknown) == content);
    EXPECT_EQ(server.Ranges(), (std::vector<std::string>{"", "", ""})) << "no range was asked for";
}

TEST(ContentRange, OnlyAWholeWellFormedRangeWithAKnownTotalIsRead) {
    ContentRange range;
    ASSERT_TRUE(ParseContentRange(
        "HTTP/1.1 206 Partial\r\ncontent-RANGE:  bytes 100-199/200 \r\n\r\n", range));
    EXPECT_EQ(range.first, 100u);
    EXPECT_EQ(range.last, 199u);
    EXPECT_EQ(range.total, 200u);
    for (const char* bad :
         {"Content-Range: bytes 5-3/10\r\n", "Content-Range: bytes 0-9/*\r\n",
          "Content-Range: bytes 0-10/10\r\n", "Content-Range: items 0-9/10\r\n",
          "Content-Range: bytes 0-9/10x\r\n", "Content-Range: bytes -9/10\r\n",
          "Content-Range: bytes 0-99999999999999999999/1\r\n", "Content-Length: 10\r\n", ""}) {
        EXPECT_FALSE(ParseContentRange(bad, range)) << bad;
    }
}

}  // namespace
