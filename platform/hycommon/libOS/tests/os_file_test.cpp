/*
 * Tests the file seam end to end, each test in a fresh TempDir. It covers the open modes,
 * truncation, appending, and timestamps read by path and by open handle. It also covers rename and
 * delete, nested directory creation, atomic replacement, path splitting, directory listing, and
 * swapping the system-call layer through ScopedSysCalls.
 */
#include "OsFile.h"

#include <gtest/gtest.h>

#include <string>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "OsFileInfo.h"
#include "OsSysCalls.h"
#include "TempDir.h"

namespace {

using hytest::TempDir;

// Each inner block closes its File at the closing brace, so the path-based checks that follow see
// the data that was written.
TEST(OsFile, CreateWriteReadLengthRenameDelete) {
    TempDir dir;
    std::string a = dir.Path("a.bin"), b = dir.Path("b.bin");
    {
        HY_OS::File f = HY_OS::File::Open(a, HY_OS::FileMode::CreateWrite);
        ASSERT_TRUE(f.IsOpen());
        ASSERT_TRUE(f.Write("hello world", 11));
        EXPECT_EQ(f.Length(), 11);
        // Cutting to 5 bytes leaves "hello". The append below then yields "hello!", which shows
        // that CreateAppend keeps existing content.
        EXPECT_TRUE(f.Truncate(5));
    }
    EXPECT_EQ(HY_OS::FileLength(a), 5);
    {
        HY_OS::File f = HY_OS::File::Open(a, HY_OS::FileMode::CreateAppend);
        ASSERT_TRUE(f.Write("!", 1));
    }
    std::string content;
    ASSERT_TRUE(HY_OS::ReadWholeFile(a, content));
    EXPECT_EQ(content, "hello!");

    // The value has a millisecond remainder of 123, so the round trip checks that milliseconds
    // survive and not just seconds.
    ASSERT_TRUE(HY_OS::SetLastWriteTimeMs(a, 1500000000123));
    EXPECT_EQ(HY_OS::LastWriteTimeMs(a), 1500000000123);
    {
        HY_OS::File open = HY_OS::File::Open(a, HY_OS::FileMode::Read);
        EXPECT_EQ(open.LastWriteTimeMs(), 1500000000123) << "the open file tells the same time";
        // A default-constructed File holds no file and answers -1.
        EXPECT_EQ(HY_OS::File().LastWriteTimeMs(), -1);
#ifndef _WIN32
        // Also once its name has gone to another file (Windows keeps an open file's name).
        ASSERT_TRUE(HY_OS::WriteFileAtomic(a, "replaced"));
        // The open handle still reports the time of the file it opened, not the time of the file
        // that now has that name.
        EXPECT_EQ(open.LastWriteTimeMs(), 1500000000123);
        EXPECT_NE(HY_OS::LastWriteTimeMs(a), 1500000000123);
#endif
    }

    ASSERT_TRUE(HY_OS::RenameFile(a, b));
    EXPECT_FALSE(HY_OS::FileExists(a));
    EXPECT_TRUE(HY_OS::DeleteFile(b));
    // A second delete of the same path still returns true.
    EXPECT_TRUE(HY_OS::DeleteFile(b)) << "deleting a missing file answers that it is gone";
    // A missing path gives -1 for both its length and its time.
    EXPECT_EQ(HY_OS::FileLength(b), -1);
    EXPECT_EQ(HY_OS::LastWriteTimeMs(b), -1);

    int error = 0;
    // The error out-parameter receives a platform error number; only "nonzero" is checked, since
    // the value differs between systems.
    EXPECT_FALSE(HY_OS::File::Open(b, HY_OS::FileMode::Read, &error).IsOpen());
    EXPECT_NE(error, 0);
}

TEST(OsFile, DirectoriesAtomicWritesAndPathPieces) {
    TempDir dir;
    std::string deep = dir.Path("x/y/z");
    ASSERT_TRUE(HY_OS::CreateDirectories(deep));
    EXPECT_TRUE(HY_OS::IsDirectory(deep));
    // Calling again on an existing directory returns true.
    EXPECT_TRUE(HY_OS::CreateDirectories(deep)) << "an existing directory is fine";

    std::string file = deep + "/store.txt";
    ASSERT_TRUE(HY_OS::WriteFileAtomic(file, "one"));
    // The second atomic write replaces the first one whole, so only "two" remains.
    ASSERT_TRUE(HY_OS::WriteFileAtomic(file, "two"));
    std::string content;
    ASSERT_TRUE(HY_OS::ReadWholeFile(file, content));
    EXPECT_EQ(content, "two");

    // Both slash and backslash count as separators.
    EXPECT_EQ(HY_OS::FileNamePart("a/b\\c.txt"), "c.txt");
    EXPECT_EQ(HY_OS::FileNamePart("c.txt"), "c.txt");
    EXPECT_EQ(HY_OS::DirectoryPart("a/b/c.txt"), "a/b");
    EXPECT_EQ(HY_OS::DirectoryPart("c.txt"), "");
    // Joining keeps exactly one slash between the two parts, whether both sides, one side or
    // neither side carries one.
    EXPECT_EQ(HY_OS::JoinPath("a/", "/b"), "a/b");
    EXPECT_EQ(HY_OS::JoinPath("a", "b"), "a/b");
    EXPECT_GT(HY_OS::GetFreeDiskSpace(dir.Path("")), 0);
}

TEST(OsFile, ListDirectoryNamesFilesAndFolders) {
    TempDir dir;
    ASSERT_TRUE(HY_OS::WriteFileAtomic(dir.Path("a.txt"), "a"));
    ASSERT_TRUE(HY_OS::CreateDirectories(dir.Path("sub/deeper")));
    std::vector<HY_OS::DirectoryEntry> entries;
    ASSERT_TRUE(HY_OS::ListDirectory(dir.Path(), entries));
    // The listing order is not fixed, so the entries are sorted by name before they are indexed.
    std::sort(entries.begin(), entries.end(), [](auto& x, auto& y) { return x.name < y.name; });
    // Only direct children are listed: "deeper" sits inside "sub" and does not appear.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "a.txt");
    EXPECT_FALSE(entries[0].isDirectory);
    EXPECT_EQ(entries[1].name, "sub");
    EXPECT_TRUE(entries[1].isDirectory);

    int error = 0;
    EXPECT_FALSE(HY_OS::ListDirectory(dir.Path("missing"), entries, &error));
    EXPECT_EQ(error, ENOENT);
    // A failed listing leaves the vector empty, although it still held two entries from the
    // earlier call.
    EXPECT_TRUE(entries.empty());
}

TEST(OsFile, FreeDiskSpaceGoesThroughTheSeam) {
    struct FullDisk : HY_OS::OsSysCalls {
        int64_t FreeDiskSpace(const std::string&) override { return 42; }
    } full;
    {
        HY_OS::ScopedSysCalls install(full);
        EXPECT_EQ(HY_OS::GetFreeDiskSpace("/"), 42);
    }
    // Once the scope ends the real calls are back, and they are expected to give a different
    // answer than the fake 42.
    EXPECT_NE(HY_OS::GetFreeDiskSpace("/"), 42);
}

}  // namespace
