/*
 * Tests how ResourceManager resolves asset names in its data directory. An element of a .wad
 * archive there is found before a loose file of the same name, and names that climb out of the
 * directory are refused and logged. An element whose stored bytes were altered is reported as
 * unreadable. Each test writes its files into its own temporary folder and reads the loaded
 * table's single value back through LoadValue.
 */
#include "ResourceManager.h"

#include <gtest/gtest.h>

#include "DMLDatabase.h"
#include "OsFile.h"
#include "TempDir.h"
#include "WadWriter.h"
#include "datalayer_test_support.h"

namespace {

// A one-table document whose only record holds the field V; the '%' marks where TableWith puts the
// value.
const std::string kTable =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<M><T><RECORD><V TYPE=\"INT\">%</V></RECORD></T></M>";

// Replaces the first '%' only, so TableWith("7") yields a record with <V TYPE="INT">7</V>.
std::string TableWith(const std::string& value) {
    std::string text = kTable;
    text.replace(text.find('%'), 1, value);
    return text;
}

class ResourceManagerTest : public testing::Test {
protected:
    // A folder of the test's own, removed with everything in it.
    hytest::TempDir m_temp;
    // -1 means the request did not return AR_Loaded and -2 means table T or its first record is
    // absent, so neither can be mistaken for the values 1 to 4 the tests store.
    int LoadValue(ResourceManager& manager, const std::string& name) {
        DMLDatabase db("");
        if (manager.RequestAsset(name, db) != AR_Loaded) return -1;
        DMLTable* t = db.FindTable("T");
        return t && t->RecordAt(0) ? t->RecordAt(0)->GetField("V").GetInt() : -2;
    }
    std::string m_dir = m_temp.Path();
};

}  // namespace

// Both.xml is stored in Root.wad with 1 and on disk with 2, so reading 1 shows the archive wins;
// Raw.xml is stored uncompressed in the archive, and Loose.xml exists only on disk.
TEST_F(ResourceManagerTest, ArchiveElementComesBeforeALooseFile) {
    WadWriter writer;
    ASSERT_TRUE(writer.Add("Both.xml", TableWith("1"), true));
    ASSERT_TRUE(writer.Add("Raw.xml", TableWith("3"), false));
    ASSERT_TRUE(writer.WriteFile(m_dir + "/Root.wad"));
    ASSERT_TRUE(HY_OS::WriteFileAtomic(m_dir + "/Both.xml", TableWith("2")));
    ASSERT_TRUE(HY_OS::WriteFileAtomic(m_dir + "/Loose.xml", TableWith("4")));
    ResourceManager manager(m_dir);
    EXPECT_EQ(LoadValue(manager, "Both.xml"), 1);
    EXPECT_EQ(LoadValue(manager, "Raw.xml"), 3);
    EXPECT_EQ(LoadValue(manager, "Loose.xml"), 4);
    DMLDatabase missing("");
    EXPECT_EQ(manager.RequestAsset("Missing.xml", missing), AR_NotFound);
}

TEST_F(ResourceManagerTest, NamesOutsideTheDataDirectoryAreRefused) {
    LogCapture capture;
    // The manager is rooted at sub, while Loose.xml sits one level above it, so "../Loose.xml"
    // names a real file yet must still be refused.
    ResourceManager manager(m_dir + "/sub");
    HY_OS::CreateDirectories(m_dir + "/sub");
    ASSERT_TRUE(HY_OS::WriteFileAtomic(m_dir + "/Loose.xml", TableWith("4")));
    DMLDatabase db("");
    EXPECT_EQ(manager.RequestAsset("../Loose.xml", db), AR_NotFound);
    EXPECT_TRUE(capture->Contains("Refusing asset name ../Loose.xml outside the data directory."));
    EXPECT_FALSE(IsSafeRelativeName("/etc/passwd"));
    EXPECT_FALSE(IsSafeRelativeName("a//b"));
    EXPECT_TRUE(IsSafeRelativeName("Sub/File.xml"));
}

TEST_F(ResourceManagerTest, DamagedElementIsReportedNotLoaded) {
    LogCapture capture;
    WadWriter writer;
    ASSERT_TRUE(writer.Add("Bad.xml", TableWith("1"), true));
    std::string archive;
    ASSERT_TRUE(writer.Build(archive));
    // The archive holds a single element, so its end is that element's data; flipping one byte
    // there makes the CRC disagree and the request yields AR_Unreadable rather than AR_Loaded.
    archive[archive.size() - 3] ^= 0x55;
    ASSERT_TRUE(HY_OS::WriteFileAtomic(m_dir + "/Root.wad", archive));
    ResourceManager manager(m_dir);
    DMLDatabase db("");
    EXPECT_EQ(manager.RequestAsset("Bad.xml", db), AR_Unreadable);
    EXPECT_TRUE(capture->Contains("Element Bad.xml of " + m_dir + "/Root.wad fails its CRC check."));

    std::string inflated;
    // Bytes that are not a zlib stream fail to inflate even when the expected size is small.
    EXPECT_FALSE(InflateElement("not zlib", 10, inflated));
    EXPECT_FALSE(InflateElement("x", 0xFFFFFFFFu, inflated));  // refused before allocating
}
