/*
 * Runs the file client end to end against a local test HTTP server and a temporary directory, with
 * a RecordingClient that notes every callback it receives. Each test sets up server files and
 * faults, queues downloads, then pumps the current thread's events until the client reports all
 * files processed. It then checks the recorded notifications, the server's request count, the
 * captured log and the files left on disk. FullDisk, installed through ScopedSysCalls for a scope,
 * makes the free-space query return a fixed value.
 */
#include "HYHttpFileClient.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "OsFile.h"
#include "OsSysCalls.h"
#include "datalayer_test_support.h"
#include "OsHost.h"
#include "http_test_support.h"
#include "test_http_server.h"

namespace {

// Overrides only the free-space query; every other system call keeps the base behaviour.
class FullDisk : public HY_OS::OsSysCalls {
public:
    explicit FullDisk(int64_t free) : m_free(free) {}
    int64_t FreeDiskSpace(const std::string&) override { return m_free; }

private:
    int64_t m_free;
};

// Members are built in declaration order and destroyed in reverse, so the client goes before the
// directory and server it uses.
class HttpFileClientTest : public ::testing::Test {
protected:
    LogCapture log;
    TestHttpServer server;
    TempDir dir;
    RecordingClient client;
};

TEST_F(HttpFileClientTest, WholeFileIsCheckedAndInstalledWithoutLeavingItsTemporaryFile) {
    std::string content = RandomBytes(300000, 1);
    server.SetFile("/data/file.bin", content);
    // The local path mixes backslashes and slashes, and its directories do not exist yet; the
    // check below expects the file under sub/dir with the separators unified.
    std::string local = dir / "sub\\dir/file.bin";
    client.Download(server.Url("/data/file.bin"), local, DT_WholeFile, content.size(), Crc(content));
    ASSERT_TRUE(client.RunUntilAllProcessed());
    const Notification* done = client.Last("downloaded");
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->bytesDone, content.size());
    EXPECT_EQ(done->bytesTransferred, content.size());
    EXPECT_GT(done->lastWriteTime, 0u);
    EXPECT_EQ(client.Count("started"), 1u);
    std::string installed = dir / "sub/dir/file.bin";
    EXPECT_EQ(ReadFile(installed), content);
    // Installing renames or removes the ".tmp" working copy, so none may be left beside the file.
    EXPECT_FALSE(Exists(installed + ".tmp"));
    // Session 0 counted every byte, so this one session carried the whole transfer.
    EXPECT_EQ(client.SessionBytesReceived(0), content.size());
    EXPECT_TRUE(log->Contains("DownloadEngine::OpenUrl (" + server.Url("/data/file.bin") + ")."));
}

TEST_F(HttpFileClientTest, GzipFileIsUnpackedCheckedAndTheCompressedCopyRemoved) {
    std::string content = std::string(200000, 'a') + RandomBytes(1000, 2);
    std::string packed = Gzip(content);
    server.SetFile("/file.txt.gz", packed);
    std::string local = dir / "file.txt";
    // The sixth argument carries the packed size; bytesTransferred must equal it, while bytesDone
    // and the CRC refer to the unpacked content.
    client.Download(server.Url("/file.txt.gz"), local, DT_Compressed, content.size(), Crc(content),
                    packed.size());
    ASSERT_TRUE(client.RunUntilAllProcessed());
    const Notification* done = client.Last("downloaded");
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->bytesDone, content.size());
    EXPECT_EQ(done->bytesTransferred, packed.size());
    EXPECT_EQ(ReadFile(local), content);
    EXPECT_FALSE(Exists(local + ".gz"));
    EXPECT_FALSE(Exists(local + ".tmp"));
}

TEST_F(HttpFileClientTest, CurrentFileIsReportedWithoutARequestUnlessDownloadIsForced) {
    std::string content = RandomBytes(5000, 3);
    server.SetFile("/f", content);
    std::string local = dir / "f";
    // The local file already matches size and CRC, so the client reports it as current and never
    // contacts the server.
    WriteFile(local, content);
    client.Download(server.Url("/f"), local, DT_WholeFile, content.size(), Crc(content));
    ASSERT_TRUE(client.RunUntilAllProcessed());
    const Notification* current = client.Last("current");
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->bytesDone, content.size());
    EXPECT_GT(current->lastWriteTime, 0u);
    EXPECT_EQ(server.RequestCount(), 0u);

    // The trailing true forces a download even though the file is current, which costs exactly one
    // request.
    client.Download(server.Url("/f"), local, DT_WholeFile, content.size(), Crc(content), 0, 0, 0, true);
    ASSERT_TRUE(client.RunUntilAllProcessed());
    EXPECT_EQ(client.Count("downloaded"), 1u);
    EXPECT_EQ(server.RequestCount(), 1u);
}

TEST_F(HttpFileClientTest, NotFoundPageFailsAsRequestFailed) {
    client.Download(server.Url("/missing"), dir / "missing", DT_WholeFile, 100, 0x1234);
    ASSERT_TRUE(client.RunUntilAllProcessed());
    ASSERT_NE(client.Last("failed"), nullptr);
    EXPECT_EQ(client.Last("failed")->failure, DF_RequestFailed);
    EXPECT_TRUE(log->Contains("URL not exists: " + server.Url("/missing")));
    EXPECT_FALSE(Exists(dir / "missing"));
}

TEST_F(HttpFileClientTest, ReportedLengthOrContentThatDifferFailVerificationAndKeepTheInstalledFile) {
    std::string content = RandomBytes(1000, 4);
    server.SetFile("/f", content);
    std::string local = dir / "f";
    WriteFile(local, "installed");
    // The server reports 1000 bytes, so the expected size of 999 fails before the body is trusted.
    // The next request has the right size but a CRC off by one bit.
    client.Download(server.Url("/f"), local, DT_WholeFile, 999, Crc(content));
    client.Download(server.Url("/f"), local, DT_WholeFile, 1000, Crc(content) ^ 1);
    ASSERT_TRUE(client.RunUntilAllProcessed());
    ASSERT_EQ(client.Count("failed"), 2u);
    for (const auto& note : client.m_notes) {
        if (note.what == "failed") {
            EXPECT_EQ(note.failure, DF_VerifyFailed);
        }
    }
    EXPECT_TRUE(log->Contains("FileInfo filesize mismatch with URL filesize"));
    EXPECT_TRUE(log->Contains("Expected size: 999, reported size: 1000"));
    EXPECT_TRUE(log->Contains("Downloaded file's length or CRC not matching the original's"));
    // Both failures leave the previously installed file untouched.
    EXPECT_EQ(ReadFile(local), "installed");
    EXPECT_FALSE(Exists(local + ".tmp"));
}

TEST_F(HttpFileClientTest, SizeAndCrcZeroAcceptWhateverTheServerSends) {
    server.SetFile("/any", "anything at all");
    // Zero size and zero CRC disable both checks, so any body is accepted.
    client.Download(server.Url("/any"), dir / "any", DT_WholeFile, 0, 0);
    ASSERT_TRUE(client.RunUntilAllProcessed());
    EXPECT_EQ(client.Count("downloaded"), 1u);
    EXPECT_EQ(ReadFile(dir / "any"), "anything at all");
}

TEST_F(HttpFileClientTest, ErrorAnswerIsNeverTakenForTheFileEvenWithoutSizeOrCrc) {
    server.SetFile("/broken", "<html>Internal error</html>");
    TestHttpServer::Fault fault;
    fault.status = 500;
    fault.contentType = "text/html";
    server.SetFault("/broken", fault);
    client.Download(server.Url("/broken"), dir / "broken", DT_WholeFile, 0, 0);
    // 27 is the length of the error body, so the size check alone would not reject it; the status
    // 500 answer must.
    client.Download(server.Url("/broken"), dir / "broken.txt", DT_Compressed, 0, 0, 27);
    ASSERT_TRUE(client.RunUntilAllProcessed());
    ASSERT_EQ(client.Count("failed"), 2u);
    EXPECT_EQ(client.Last("failed")->failure, DF_RequestFailed);
    EXPECT_FALSE(Exists(dir / "broken"));
    EXPECT_FALSE(Exists(dir / "broken.txt"));
}

TEST_F(HttpFileClientTest, UnresolvableHostFailsAsHostNotFound) {
    client.Download("http://" + UnresolvableHost() + "/f", dir / "f", DT_WholeFile, 10, 1);
    ASSERT_TRUE(client.RunUntilAllProcessed());
    ASSERT_NE(client.Last("failed"), nullptr);
    EXPECT_EQ(client.Last("failed")->failure, DF_HostNotFound);
}

// The test expects free space of the file size plus 1048576 bytes to count as too little, and the
// failure to come before any request.
TEST_F(HttpFileClientTest, TooLittleFreeSpaceFailsAsDiskFullBeforeAnyConnection) {
    server.SetFile("/f", RandomBytes(5000, 5));
    FullDisk disk(5000 + 1048576);
    HY_OS::ScopedSysCalls scoped(disk);
    client.Download(server.Url("/f"), dir / "f", DT_WholeFile, 5000, 0);
    ASSERT_TRUE(client.RunUntilAllProcessed());
    ASSERT_NE(client.Last("failed"), nullptr);
    EXPECT_EQ(client.Last("failed")->failure, DF_DiskFull);
    EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(HttpFileClientTest, RetryFromScratchDeletesTheTemporaryAndLocalFilesBeforeQueueingAgain) {
    std::string content = RandomBytes(4000, 6);
    server.SetFile("/f", content);
    TestHttpServer::Fault fault;
    fault.truncateAfter = 1000;
    server.SetFault("/f", fault);
    std::string local = dir / "f";
    WriteFile(local, "old");
    // The second attempt fails before it touches any file, so what is left shows the clean-up.
    FullDisk disk(0);
    std::optional<HY_OS::ScopedSysCalls> fullDisk;
    client.m_answers = {RA_RetryFromScratch, RA_Drop};
    client.m_onFailure = [&] {
        if (!fullDisk) fullDisk.emplace(disk);
    };
    client.Download(server.Url("/f"), local, DT_WholeFile, content.size(), Crc(content));
    ASSERT_TRUE(client.RunUntilAllProcessed());
    ASSERT_EQ(client.Count("failed"), 2u);
    // Index 1 is the first failure, right after the single "started" note.
    EXPECT_EQ(client.m_notes[1].failure, DF_TransferFailed);
    EXPECT_EQ(client.Last("failed")->failure, DF_DiskFull);
    EXPECT_TRUE(log->Contains("Retry without resuming (deleting tmp file)"));
    // Retrying from scratch removed the old local file as well as the partial download.
    EXPECT_FALSE(Exists(local));
    EXPECT_FALSE(Exists(local + ".tmp"));
}

// The CRC of a download is kept as its blocks are written: across block boundaries it is the
// file's CRC, and a file that differs anywhere, even in its last block, fails.
TEST_F(HttpFileClientTest, TheCrcKeptWhileWritingCoversEveryBlockOfTheFile) {
    std::string content = RandomBytes(3 * 131070 + 17, 11);
    server.SetFile("/big", content);
    std::string changed = content;
    // The changed copy differs from the served content only in its final byte.
    changed.back() ^= 0x20;
    client.Download(server.Url("/big"), dir / "big", DT_WholeFile, static_cast<uint32_t>(content.size()), Crc(content));
    // The server sends the original content, so only the CRC kept while writing can tell the
    // difference, and only at the very end.
    client.Download(server.Url("/big"), dir / "other", DT_WholeFile, static_cast<uint32_t>(content.size()), Crc(changed));
    ASSERT_TRUE(client.RunUntilAllProcessed());
    ASSERT_NE(client.Last("downloaded"), nullptr);
    EXPECT_EQ(client.Last("downloaded")->crc, Crc(content));
    EXPECT_EQ(ReadFile(dir / "big"), content);
    ASSERT_NE(client.Last("failed"), nullptr);
    EXPECT_EQ(client.Last("failed")->failure, DF_VerifyFailed);
    EXPECT_FALSE(Exists(dir / "other"));
}

TEST_F(HttpFileClientTest, EndlessBodyEndsAsVerifyFailureOnceItPassesTheExpectedSize) {
    server.SetFile("/endless", "x");
    TestHttpServer::Fault fault;
    fault.endless = true;
    server.SetFault("/endless", fault);
    std::string local = dir / "endless";
    // The body never ends; with 200000 expected and no CRC, the write must stop once the expected
    // size is passed.
    client.Download(server.Url("/endless"), local, DT_WholeFile, 200000, 0);
    ASSERT_TRUE(client.RunUntilAllProcessed());
    ASSERT_NE(client.Last("failed"), nullptr);
    EXPECT_EQ(client.Last("failed")->failure, DF_VerifyFailed);
    // The partial download is kept for a later resume, cut at the expected size.
    EXPECT_GT(HY_OS::FileLength(local + ".tmp"), 0);
    EXPECT_LE(HY_OS::FileLength(local + ".tmp"), 200000);
    EXPECT_FALSE(Exists(local));
}

TEST_F(HttpFileClientTest, BrokenGzipDownloadsFailWithoutInstallingAnything) {
    std::string content(100000, 'q');
    std::string garbage = "this is not gzip data at all";
    server.SetFile("/garbage.gz", garbage);
    // This archive unpacks to 5000000 bytes while 100000 are expected, so decompression must fail
    // on length. The other archive fails because its data is not gzip at all.
    std::string bomb = Gzip(std::string(5000000, 'b'));
    server.SetFile("/bomb.gz", bomb);
    // Size and CRC are zero here, so nothing but the decompression itself can fail this download.
    client.Download(server.Url("/garbage.gz"), dir / "garbage", DT_Compressed, 0, 0, garbage.size());
    client.Download(server.Url("/bomb.gz"), dir / "bomb", DT_Compressed, content.size(), Crc(content),
                    bomb.size());
    ASSERT_TRUE(client.RunUntilAllProcessed());
    ASSERT_EQ(client.Count("failed"), 2u);
    for (const auto& note : client.m_notes) {
        if (note.what == "failed") {
            EXPECT_EQ(note.failure, DF_FileError);
        }
    }
    EXPECT_TRUE(log->Contains("Unable to decompress file " + (dir / "garbage") + ".gz"));
    EXPECT_TRUE(log->Contains("Decompressed file's length not matching the original's"));
    EXPECT_FALSE(Exists(dir / "garbage"));
    EXPECT_FALSE(Exists(dir / "bomb"));
    EXPECT_FALSE(Exists(dir / "bomb.tmp"));
}

TEST_F(HttpFileClientTest, StopAbortsTheRunningDownloadAndAsksTheOwner) {
    server.SetFile("/endless", "x");
    TestHttpServer::Fault fault;
    fault.endless = true;
    server.SetFault("/endless", fault);
    client.Download(server.Url("/endless"), dir / "endless", DT_WholeFile, 0, 0);
    // The download is waited for and given 50 ms to be mid-transfer before Stop is called.
    ASSERT_TRUE(PumpUntil([&] { return client.Count("started") == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(client.Stop(), 0);
    ASSERT_TRUE(client.RunUntilAllProcessed());
    // An abort is reported as a retry query, which RecordingClient answers with RA_Drop, never as
    // a failure.
    EXPECT_EQ(client.Count("retry"), 1u);
    EXPECT_EQ(client.Count("failed"), 0u);
    EXPECT_EQ(client.State(), HCS_Initialised);
}

TEST_F(HttpFileClientTest, ManyQueuedFilesAreAllProcessedOnce) {
    for (int i = 0; i < 20; ++i) {
        std::string content = RandomBytes(1000 + i, 100 + i);
        std::string path = "/many/" + std::to_string(i);
        server.SetFile(path, content);
        // AddFile queues without starting; the single Start below must then work through all
        // twenty files.
        client.AddFile(server.Url(path), dir / ("m" + std::to_string(i)), DT_WholeFile, 0,
                       content.size(), Crc(content), 0, 0, 0, false, false);
    }
    client.Start();
    ASSERT_TRUE(client.RunUntilAllProcessed());
    EXPECT_EQ(client.Count("downloaded"), 20u);
    EXPECT_EQ(client.PendingCount(), 0u);
    EXPECT_EQ(client.ActiveCount(), 0u);
}

TEST_F(HttpFileClientTest, PausedClientKeepsItsQueueUntilStartedAgain) {
    std::string content = RandomBytes(2000, 7);
    server.SetFile("/p", content);
    ASSERT_EQ(client.Start(), 0);
    ASSERT_TRUE(PumpUntil([&] { return client.State() == HCS_Running; }));
    ASSERT_EQ(client.Pause(), 0);
    // A second Pause on an already paused client is refused with 1.
    EXPECT_EQ(client.Pause(), 1);
    client.AddFile(server.Url("/p"), dir / "p", DT_WholeFile, 0, content.size(), Crc(content), 0, 0, 0,
                   false, false);
    // The predicate is never true, so this only pumps events for 200 ms to show that nothing is
    // fetched while paused.
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(server.RequestCount(), 0u);
    EXPECT_EQ(client.PendingCount(), 1u);
    ASSERT_EQ(client.Start(), 0);
    ASSERT_TRUE(client.RunUntilAllProcessed());
    EXPECT_EQ(ReadFile(dir / "p"), content);
}

}  // namespace
