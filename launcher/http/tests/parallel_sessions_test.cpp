// Several download sessions share one queue: every file is fetched once, by whichever session is
// free, and a file whose retry has to wait holds back neither the other files nor the end of the
// batch.
#include <gtest/gtest.h>

#include <set>

#include "DownloadSessions.h"
#include "HttpEngine.h"
#include "LogCapture.h"
#include "http_test_support.h"
#include "test_http_server.h"

namespace {

struct ServedFile {
    std::string name;
    std::string content;
};

std::vector<ServedFile> ServeFiles(TestHttpServer& server, int count) {
    std::vector<ServedFile> files;
    for (int i = 0; i < count; ++i) {
        ServedFile f{"/f" + std::to_string(i),
                     RandomBytes(2000 + 97 * static_cast<size_t>(i), 40 + i)};
        server.SetFile(f.name, f.content);
        files.push_back(f);
    }
    return files;
}

// A retry that must wait does not put the owner's thread to sleep: while it waits, the other
// sessions fetch every other file, and the batch is not over until the retry has run.
TEST(ParallelSessions, ARetryWaitingForItsDelayLetsTheOtherFilesFinishAndKeepsTheBatchOpen) {
    hytest::ScopedLogCapture log;
    TempDir dir;
    TestHttpServer server;
    std::vector<ServedFile> files = ServeFiles(server, 24);
    server.SetFile("/bad", RandomBytes(5000, 7));
    TestHttpServer::Fault failing;
    failing.status = 500;
    server.SetFault("/bad", failing);

    RecordingClient client(3);
    client.m_answers = {RA_Retry};
    client.m_retryDelayMs = 60000;
    client.Download(server.Url("/bad"), dir / "bad", DT_WholeFile, 5000, Crc(RandomBytes(5000, 7)));
    for (const ServedFile& f : files)
        client.Download(server.Url(f.name), dir / f.name.substr(1), DT_WholeFile,
                        static_cast<uint32_t>(f.content.size()), Crc(f.content));
    ASSERT_TRUE(PumpUntil([&] { return client.Count("downloaded") == files.size(); }, 20000));
    EXPECT_EQ(client.Count("failed"), 1u);
    EXPECT_EQ(client.DelayedCount(), 1u);
    EXPECT_EQ(client.PendingCount(), 1u);
    EXPECT_EQ(client.m_allProcessed, 0);
    for (const ServedFile& f : files)
        EXPECT_EQ(ReadFile(dir / f.name.substr(1)), f.content) << f.name;

    // A reset forgets the waiting retry with the rest of the queue.
    client.Stop();
    client.Reset();
    EXPECT_EQ(client.DelayedCount(), 0u);
    EXPECT_EQ(client.PendingCount(), 0u);
}

// Once its delay is over the retry is queued again and runs; the batch ends exactly once, after it.
TEST(ParallelSessions, ADelayedRetryRunsWhenDueAndTheBatchEndsOnceAfterIt) {
    hytest::ScopedLogCapture log;
    TempDir dir;
    TestHttpServer server;
    std::vector<ServedFile> files = ServeFiles(server, 12);
    std::string bad = RandomBytes(5000, 8);
    server.SetFile("/bad", bad);
    TestHttpServer::Fault failing;
    failing.status = 500;
    server.SetFault("/bad", failing);

    RecordingClient client(4);
    client.m_answers = {RA_Retry, RA_RetryFromScratch};
    client.m_retryDelayMs = 30;
    int failures = 0;
    // The server mends itself after the second failure.
    client.m_onFailure = [&] {
        if (++failures == 2) server.SetFault("/bad", TestHttpServer::Fault{});
    };
    client.Download(server.Url("/bad"), dir / "bad", DT_WholeFile, 5000, Crc(bad));
    for (const ServedFile& f : files)
        client.Download(server.Url(f.name), dir / f.name.substr(1), DT_WholeFile,
                        static_cast<uint32_t>(f.content.size()), Crc(f.content));
    ASSERT_TRUE(client.RunUntilAllProcessed(20000));
    EXPECT_EQ(failures, 2);
    EXPECT_EQ(client.Count("downloaded"), files.size() + 1);
    EXPECT_EQ(ReadFile(dir / "bad"), bad);
    // The end is reported after the retried file, and once.
    EXPECT_EQ(client.m_notes.back().what, "all");
    ASSERT_TRUE(PumpUntil([] { return false; }, 100) == false);
    EXPECT_EQ(client.m_allProcessed, 1);
    std::set<std::string> fetched;
    for (const Notification& n : client.m_notes)
        if (n.what == "downloaded") fetched.insert(n.localPath);
    EXPECT_EQ(fetched.size(), files.size() + 1);  // each file once
}

}  // namespace

namespace {

TEST(ParallelSessions, TheSessionCountSettingTakesOnlyAWholeNumberInRange) {
    int sessions = 0;
    EXPECT_TRUE(ParseDownloadSessions("1", sessions));
    EXPECT_EQ(sessions, 1);
    EXPECT_TRUE(ParseDownloadSessions("32", sessions));
    EXPECT_EQ(sessions, 32);
    for (const char* bad : {"", "0", "33", "-1", "8x", " 8", "4294967304", "1e1"}) {
        sessions = 5;
        EXPECT_FALSE(ParseDownloadSessions(bad, sessions)) << bad;
        EXPECT_EQ(sessions, 5) << bad;
    }
}

}  // namespace
