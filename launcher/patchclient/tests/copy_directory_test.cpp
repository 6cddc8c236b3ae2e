// The lead copy's directory and file copy: what is copied and skipped, the retries for a file
// held by another process, and the error numbers of failed copies.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "FileCopyCalls.h"
#include "LogCapture.h"
#include "OsFile.h"
#include "OsSysCalls.h"
#include "PatchClient.h"
#include "TempDir.h"
#include "WorkerPump.h"

namespace {

using hytest::ScopedLogCapture;
using hytest::TempDir;

// The modification time is set in milliseconds after the write, so every newer-or-older decision
// of the copy is fixed by the test. An ASSERT failure here returns only from this helper, not from
// the calling test.
void Write(const std::string& path, const std::string& content, int64_t timeMs) {
    HY_OS::CreateDirectories(HY_OS::DirectoryPart(path));
    ASSERT_TRUE(HY_OS::WriteFileAtomic(path, content));
    ASSERT_TRUE(HY_OS::SetLastWriteTimeMs(path, timeMs));
}

// The read's result is not checked; the EXPECT that compares the text is what catches a missing or
// wrong file.
std::string Read(const std::string& path) {
    std::string text;
    HY_OS::ReadWholeFile(path, text);
    return text;
}

// Makes the first `held` copies of a file whose name contains `name` fail as if another process
// held it, and counts the pauses.
class HeldFile : public FileCopyCalls {
public:
    // The default error is the one the retry test expects back as the copy's code.
    HeldFile(std::string name, int held, uint32_t error = 32) : m_name(std::move(name)), m_held(held), m_error(error) {}
    uint32_t CopyFile(const std::string& source, const std::string& target) override {
        // `attempts` only grows for matching sources, since && stops before the increment
        // otherwise. With held 3, the calls see 0, 1 and 2 and fail; the fourth sees 3, goes to
        // the real copy and leaves attempts at 4.
        if (source.find(m_name) != std::string::npos && attempts++ < m_held) return m_error;
        return FileCopyCalls::CopyFile(source, target);
    }
    // Adds up the requested pauses instead of sleeping, so a retry schedule of seconds runs at
    // once and can be checked as a total.
    void SleepMs(uint32_t ms) override { sleptMs += ms; }
    int attempts = 0;
    uint32_t sleptMs = 0;

private:
    std::string m_name;
    int m_held;
    uint32_t m_error;
};

// A volume whose free space shrinks by what each check sees written.
class FillingDisk : public HY_OS::OsSysCalls {
public:
    explicit FillingDisk(int64_t free) : m_free(free) {}
    // Answers the current figure and then lowers it by 100 on each call, whatever was written; the
    // 1000-byte file of the failure test, against 500 reported free, is refused on the first
    // check.
    int64_t FreeDiskSpace(const std::string&) override {
        int64_t now = m_free;
        m_free -= 100;
        return now;
    }

private:
    int64_t m_free;
};

// `dir` is declared first so it is built before the two paths that call it. Both paths end with a
// slash, the form each test hands to CopyDirectory.
struct CopyFixture {
    TempDir dir;
    std::string source = dir.Path("src") + "/";
    std::string target = dir.Path("dst") + "/";
};

// The fixture and client are built inside the worker body, so they are made, used and destroyed on
// the worker thread.
void OnWorker(const std::function<void(PatchClient&, CopyFixture&)>& body) {
    hytest::RunOnWorker([&] {
        CopyFixture fixture;
        PatchClient client(fixture.dir.Path("game/PatchClient/BankA/LarkLauncher"));
        body(client, fixture);
    });
}

}  // namespace

// Every source file carries the same time, so what lands in the target shows the skip rules. The
// .gz rule skips the lowercase name but copies UPDATE.GZ; a .tmp ending is skipped, a .tmp inside
// a name is not. Both the plain and the time-stamped launcher log stay behind. A target file of
// equal time keeps its old bytes, while an older one is replaced.
TEST(CopyDirectory, CopiesNewerFilesAndFoldersKeepsTimesSkipsGzAndCurrentFiles) {
    OnWorker([](PatchClient& client, CopyFixture& f) {
        Write(f.source + "LarkLauncher", "program", 2000000);
        Write(f.source + "Skins/Larkspur.skf", "skin", 2000000);
        Write(f.source + "Skins/Deep/More.txt", "more", 2000000);
        Write(f.source + "update.gz", "compressed", 2000000);
        Write(f.source + "UPDATE.GZ", "upper", 2000000);
        Write(f.source + "Skins/Larkspur.skf.tmp", "half a download", 2000000);
        Write(f.source + "notes.tmp.txt", "a file like any other", 2000000);
        Write(f.source + "LarkLauncher.Log.txt", "this bank's log", 2000000);
        Write(f.source + "LarkLauncher.Log.261209_1540.txt", "an older log", 2000000);
        Write(f.source + "same.txt", "new bytes", 2000000);
        Write(f.target + "same.txt", "old bytes", 2000000);  // same time: left alone
        Write(f.source + "older.txt", "new", 2000000);
        Write(f.target + "older.txt", "old", 1000000);  // older: replaced
        ::chmod((f.source + "LarkLauncher").c_str(), 0755);

        // Starts at 99 so the EXPECT below proves a successful copy writes 0 into the code.
        uint32_t code = 99;
        ASSERT_TRUE(client.CopyDirectory(f.source, f.target, code));
        EXPECT_EQ(code, 0u);
        EXPECT_EQ(Read(f.target + "LarkLauncher"), "program");
        EXPECT_EQ(Read(f.target + "Skins/Deep/More.txt"), "more");
        EXPECT_FALSE(HY_OS::FileExists(f.target + "update.gz"));
        EXPECT_FALSE(HY_OS::FileExists(f.target + "Skins/Larkspur.skf.tmp"))
            << "an unfinished download stays";
        EXPECT_EQ(Read(f.target + "notes.tmp.txt"), "a file like any other");
        EXPECT_FALSE(HY_OS::FileExists(f.target + "LarkLauncher.Log.txt"));
        EXPECT_FALSE(HY_OS::FileExists(f.target + "LarkLauncher.Log.261209_1540.txt"));
        EXPECT_EQ(Read(f.target + "UPDATE.GZ"), "upper");
        EXPECT_EQ(Read(f.target + "same.txt"), "old bytes");
        EXPECT_EQ(Read(f.target + "older.txt"), "new");
        // The copy must keep the source's time (2000000 ms) and permission bits (0755), and no
        // temporary file of the copy may remain beside it.
        EXPECT_EQ(HY_OS::LastWriteTimeMs(f.target + "LarkLauncher"), 2000000);
        struct stat st {};
        ASSERT_EQ(::stat((f.target + "LarkLauncher").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0755u);
        EXPECT_FALSE(HY_OS::FileExists(f.target + "LarkLauncher" + kCopyTempSuffix));

        // A temporary file a killed copy left behind is not carried into the other bank.
        Write(f.source + "Left.txt" + kCopyTempSuffix, "half", 2000000);
        // The other files are already current by time, so this run only shows that a leftover
        // temporary name is not copied as a source file.
        ASSERT_TRUE(client.CopyDirectory(f.source, f.target, code));
        EXPECT_FALSE(HY_OS::FileExists(f.target + "Left.txt" + kCopyTempSuffix));
    });
}

// Three held attempts and a success give four calls and three pauses of 1000 ms. Held past the
// limit, eleven calls and 10000 ms of pauses end in failure with the held error as the code. Each
// CopyNewerFile call logs the sharing warning once, however many retries it makes.
TEST(CopyDirectory, HeldFileIsRetriedForTenSecondsWithOneWarning) {
    OnWorker([](PatchClient& client, CopyFixture& f) {
        Write(f.source + "held.dll", "bytes", 2000000);
        HY_OS::CreateDirectories(f.target);
        ScopedLogCapture log;
        {
            HeldFile held("held.dll", 3);
            ScopedFileCopyCalls scoped(held);
            uint32_t code = 0;
            EXPECT_TRUE(client.CopyNewerFile(f.source + "held.dll", f.target + "held.dll", code));
            EXPECT_EQ(held.attempts, 4);
            EXPECT_EQ(held.sleptMs, 3000u);
        }
        EXPECT_EQ(log->CountPrefix("Sharing violation while copying"), 1);
        EXPECT_EQ(Read(f.target + "held.dll"), "bytes");

        // Deleted so the target is not current and the copy is attempted again.
        HY_OS::DeleteFile(f.target + "held.dll");
        HeldFile forever("held.dll", 100);
        ScopedFileCopyCalls scoped(forever);
        uint32_t code = 0;
        EXPECT_FALSE(client.CopyNewerFile(f.source + "held.dll", f.target + "held.dll", code));
        EXPECT_EQ(code, 32u);
        EXPECT_EQ(forever.attempts, 11);
        EXPECT_EQ(forever.sleptMs, 10000u);
        EXPECT_EQ(log->CountPrefix("Sharing violation while copying"), 2);
        EXPECT_EQ(log->CountPrefix("Fail to copy file: "), 1);
    });
}

// A non-sharing error comes back as the code after one attempt. With the disk short, the test
// expects 112 and neither the file nor its temporary name. Once both seams are gone the same copy
// succeeds.
TEST(CopyDirectory, FailuresCarryTheSystemErrorAndStopTheCopy) {
    OnWorker([](PatchClient& client, CopyFixture& f) {
        Write(f.source + "a.txt", std::string(1000, 'a'), 2000000);
        ScopedLogCapture log;
        {
            // Another error than a sharing violation is not retried.
            HeldFile denied("a.txt", 100, 5);
            ScopedFileCopyCalls scoped(denied);
            uint32_t code = 0;
            EXPECT_FALSE(client.CopyDirectory(f.source, f.target, code));
            EXPECT_EQ(code, 5u);
            EXPECT_EQ(denied.attempts, 1);
        }
        {
            // The disk fills: the file is refused before a byte is written.
            FillingDisk disk(500);
            HY_OS::ScopedSysCalls scoped(disk);
            uint32_t code = 0;
            EXPECT_FALSE(client.CopyDirectory(f.source, f.target, code));
            EXPECT_EQ(code, 112u);
            EXPECT_FALSE(HY_OS::FileExists(f.target + "a.txt"));
            EXPECT_FALSE(HY_OS::FileExists(f.target + "a.txt" + kCopyTempSuffix));
        }
        // The same copy goes through with room on the disk.
        uint32_t code = 0;
        EXPECT_TRUE(client.CopyDirectory(f.source, f.target, code));
        EXPECT_EQ(Read(f.target + "a.txt"), std::string(1000, 'a'));

        // A target folder that cannot be made: the code stays 0.
        Write(f.dir.Path("blocker"), "a file", 1000);
        // `blocker` is a plain file, so no folder can be made under it. `code` still holds the 0
        // of the copy above, and the test expects a failed folder creation to leave it at 0.
        EXPECT_FALSE(client.CopyDirectory(f.source, f.dir.Path("blocker") + "/sub/", code));
        EXPECT_EQ(code, 0u);
        EXPECT_EQ(log->CountPrefix("CopyDirectory: Fail to create directory: "), 1);
        // A source folder that does not exist fails at the listing step, logged as an invalid
        // FindFile handle.
        EXPECT_FALSE(client.CopyDirectory(f.dir.Path("missing") + "/", f.target, code));
        EXPECT_EQ(log->Count("CopyDirectory: Invalid handle created on the FindFile operation"), 1);
    });
}

TEST(CopyDirectory, ReadOnlyTargetIsAccessDenied) {
    OnWorker([](PatchClient& client, CopyFixture& f) {
        Write(f.source + "a.txt", "a", 2000000);
        HY_OS::CreateDirectories(f.target);
        ::chmod(f.target.c_str(), 0555);
        uint32_t code = 0;
        // Both branches must end with code 5: for the superuser the seam returns the error mapped
        // from EACCES; for other users the read-only folder produces it.
        if (::geteuid() == 0) {
            // The superuser writes into read-only folders; the answer the system gives everybody
            // else comes through the copy seam then.
            HeldFile denied("a.txt", 100, SystemErrorFromErrno(EACCES));
            ScopedFileCopyCalls scoped(denied);
            EXPECT_FALSE(client.CopyDirectory(f.source, f.target, code));
        } else {
            EXPECT_FALSE(client.CopyDirectory(f.source, f.target, code));
        }
        // EXPECT does not return on failure, so the folder mode is restored below either way.
        EXPECT_EQ(code, 5u);
        ::chmod(f.target.c_str(), 0755);
    });
}
