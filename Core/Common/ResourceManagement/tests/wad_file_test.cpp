/*
 * Tests WadFile, the reader of .wad archives, mostly against byte images built by hand. U32 writes
 * little-endian words, Header and Entry assemble the fixed header and one table entry from them,
 * and Load parses an image held in memory. The tests cover the checks on headers and entry names,
 * reading an element's stored bytes, the layout that WadWriter produces, and how a .utd file next
 * to an archive marks elements as stale.
 */
#include "WadFile.h"

#include <gtest/gtest.h>

#include "Crc.h"
#include "OsFile.h"
#include "TempDir.h"
#include "WadSource.h"
#include "WadWriter.h"
#include "datalayer_test_support.h"

namespace {

// Least significant byte first, so 0x01020304 becomes the bytes 04 03 02 01.
std::string U32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

// Five magic bytes, then the version and the element count: 13 bytes, which is the TableEnd of a
// version 1 archive with no entries.
std::string Header(uint32_t version, uint32_t count) { return "HYWAD" + U32(version) + U32(count); }

// The fields take 4+4+4+1+4+4 = 21 bytes before the name, so the name "a\0" makes an entry of 23
// bytes. The name length is passed separately so that a test can give one that disagrees with the
// name.
std::string Entry(uint32_t position, uint32_t size, uint32_t packed, bool compressed, uint32_t crc,
                  const std::string& nameWithNul, uint32_t nameLength) {
    return U32(position) + U32(size) + U32(packed) + std::string(1, compressed ? 1 : 0) + U32(crc) +
           U32(nameLength) + nameWithNul;
}

// The same WadFile is reused across several loads within one test, so each call checks the result
// of a fresh parse.
bool Load(WadFile& wad, const std::string& bytes) {
    WadMemorySource source(bytes);
    return wad.LoadWadHeader(source, WadFile::RM_Always);
}

}  // namespace

TEST(WadFileTest, FixedHeaderChecks) {
    LogCapture capture;
    WadFile wad("mem.wad");
    // Version 0 is refused; the wrong magic and a header cut to 12 bytes are refused as well, the
    // latter with its own message.
    EXPECT_FALSE(Load(wad, Header(0, 0)));
    EXPECT_TRUE(capture->Contains("Bad WadFile fixed header (mem.wad)"));
    EXPECT_FALSE(Load(wad, "HYWAX" + U32(1) + U32(0)));
    EXPECT_FALSE(Load(wad, Header(1, 0).substr(0, 12)));
    EXPECT_TRUE(capture->Contains("Failed loading WadFile fixed header (mem.wad)"));

    ASSERT_TRUE(Load(wad, Header(1, 0)));
    EXPECT_TRUE(wad.IsLoaded());
    EXPECT_EQ(wad.ElementCount(), 0u);
    EXPECT_EQ(wad.TableEnd(), 13);
    ASSERT_TRUE(Load(wad, Header(2, 0)));  // version 2 without its flags byte
    EXPECT_EQ(wad.Flags(), 0);
    // A version 2 header has one flags byte after the count, which moves TableEnd from 13 to 14.
    ASSERT_TRUE(Load(wad, Header(2, 0) + "\x03"));
    EXPECT_EQ(wad.Flags(), 3);
    EXPECT_EQ(wad.TableEnd(), 14);
}

TEST(WadFileTest, EntryNameChecks) {
    LogCapture capture;
    WadFile wad("mem.wad");
    // Name lengths of 257 and 0 both fail the length check, hence a count of exactly two messages.
    EXPECT_FALSE(Load(wad, Header(1, 1) + Entry(0, 0, 0, false, 0, std::string(257, 'a'), 257)));
    EXPECT_FALSE(Load(wad, Header(1, 1) + Entry(0, 0, 0, false, 0, "", 0)));
    EXPECT_EQ(capture->Count("Bad WadElement file name length"), 2u);
    // The length of 3 covers "abc" but no terminating NUL, so the name itself is refused.
    EXPECT_FALSE(Load(wad, Header(1, 1) + Entry(0, 0, 0, false, 0, "abc", 3)));
    EXPECT_TRUE(capture->Contains("Bad WadElement file name"));
    // The header promises two entries but only one follows. The failed load leaves the archive
    // unloaded and without elements.
    EXPECT_FALSE(Load(wad, Header(1, 2) + Entry(0, 0, 0, false, 0, std::string("a\0", 2), 2)));
    EXPECT_TRUE(capture->Contains("Failed loading WadElement entry header from file"));
    EXPECT_FALSE(wad.IsLoaded());
    EXPECT_EQ(wad.ElementCount(), 0u);
}

TEST(WadFileTest, RawElementTakesItsSizeAsPackedSize) {
    std::string data = "hello";
    uint32_t crc = CrcUpdate(0, data.data(), data.size());
    std::string name("e\0", 2);
    // The data begins at 13 + 23 = 36, right after the header and the single entry. The packed
    // size of 12345 is deliberately wrong.
    std::string archive = Header(1, 1) + Entry(13 + 23, 5, 12345, false, crc, name, 2) + data;
    WadFile wad("mem.wad");
    ASSERT_TRUE(Load(wad, archive));
    const WadElement* e = wad.FindElement("e");
    ASSERT_NE(e, nullptr);
    // For an uncompressed element the stored packed size is ignored and Size is used instead: 5,
    // not 12345.
    EXPECT_EQ(e->PackedSize(), 5u);
    EXPECT_EQ(e->DataPosition(), 36u);
    WadMemorySource source(archive);
    std::string stored;
    ASSERT_TRUE(e->ReadPackedData(source, stored));
    EXPECT_EQ(stored, "hello");
}

TEST(WadFileTest, ReadPackedDataRefusesSizesBeyondTheFile) {
    LogCapture capture;
    // The archive is only 36 bytes long, so both position 37 and a packed size of 0x7FFFFFF0 lie
    // far beyond its end.
    std::string archive = Header(1, 1) + Entry(37, 0, 0x7FFFFFF0, true, 0, std::string("e\0", 2), 2);
    WadFile wad("mem.wad");
    ASSERT_TRUE(Load(wad, archive));
    WadMemorySource source(archive);
    std::string stored;
    EXPECT_FALSE(wad.FindElement("e")->ReadPackedData(source, stored));
    // Position 0x80000000 is logged as -2147483648, so the reader treats positions as signed
    // values.
    std::string negative = Header(1, 1) + Entry(0x80000000u, 0, 0, false, 0, std::string("e\0", 2), 2);
    ASSERT_TRUE(Load(wad, negative));
    WadMemorySource second(negative);
    EXPECT_FALSE(wad.FindElement("e")->ReadPackedData(second, stored));
    EXPECT_TRUE(capture->Contains(
        "Failed reading raw element data. Bad position (-2147483648), size (0), or packed size (0)"));
    // A default-constructed element reports state 0 and reads nothing.
    WadElement unloaded;
    EXPECT_FALSE(unloaded.ReadPackedData(second, stored));
    EXPECT_TRUE(capture->Contains("Failed reading raw element data. Bad state (0)."));
}

TEST(WadFileTest, WriterFollowsTheLayoutRule) {
    WadWriter writer;
    ASSERT_TRUE(writer.Add("b", "BBBB", false));
    ASSERT_TRUE(writer.Add("ab", std::string(1000, 'x'), true));
    ASSERT_TRUE(writer.Add("a", "A", false));
    // Add refuses a name it already holds and an empty name.
    EXPECT_FALSE(writer.Add("a", "again", false));
    EXPECT_FALSE(writer.Add("", "x", false));
    std::string archive;
    ASSERT_TRUE(writer.Build(archive));
    // Only three elements were accepted, so the header counts 3.
    ASSERT_EQ(archive.substr(0, 13), Header(1, 3));
    // Entries in name order: a (23 bytes), ab (24), b (23); data from 13 + 70 = 83.
    EXPECT_EQ(archive.substr(13, 23), Entry(83, 1, 0xFFFFFFFF, false, CrcUpdate(0, "A", 1),
                                            std::string("a\0", 2), 2));
    WadFile wad("mem.wad");
    ASSERT_TRUE(Load(wad, archive));
    const WadElement* a = wad.FindElement("a");
    const WadElement* ab = wad.FindElement("ab");
    const WadElement* b = wad.FindElement("b");
    ASSERT_TRUE(a && ab && b);
    EXPECT_EQ(wad.TableEnd(), 83);
    // Data follows in name order: a takes 1 byte at 83, so ab starts at 84, and b follows ab's
    // packed bytes.
    EXPECT_EQ(a->DataPosition(), 83u);
    EXPECT_EQ(ab->DataPosition(), 84u);
    EXPECT_TRUE(ab->IsCompressed());
    EXPECT_EQ(ab->Size(), 1000u);
    // A thousand identical bytes compress to under 100, which shows ab really was stored
    // compressed.
    EXPECT_LT(ab->PackedSize(), 100u);
    EXPECT_EQ(b->DataPosition(), 84u + ab->PackedSize());
    // b's 4 bytes end the archive, with no padding or trailer after the last element.
    EXPECT_EQ(archive.size(), b->DataPosition() + 4u);
    WadMemorySource source(archive);
    std::string stored;
    ASSERT_TRUE(ab->ReadPackedData(source, stored));
    // The CRC of a compressed element is taken over its stored, compressed bytes and not over the
    // inflated 1000.
    EXPECT_EQ(CrcUpdate(0, stored.data(), stored.size()), ab->Crc());
    std::vector<std::string> names;
    for (const auto& [name, element] : wad.Elements()) names.push_back(name);
    // Elements() yields names in sorted order, matching the order of the table.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "ab", "b"}));
}

TEST(WadFileTest, UtdFileMarksUnlistedElementsStale) {
    hytest::TempDir dir;
    std::string path = dir / "Dyn.wad";
    WadWriter writer;
    writer.Add("a", "AAAA", false);
    writer.Add("b", "BBBB", false);
    writer.Add("c", "CCCC", false);
    ASSERT_TRUE(writer.WriteFile(path));
    // A .utd left behind from an earlier run would otherwise mark elements as stale.
    HY_OS::DeleteFile(path + ".utd");
    WadFile wad(path);
    ASSERT_TRUE(wad.Open());
    // With no .utd file, UtdRead fails and no element is stale.
    EXPECT_FALSE(wad.UtdRead());
    for (const auto& [name, element] : wad.Elements()) EXPECT_FALSE(element.IsStale()) << name;

    const WadElement* a = wad.FindElement("a");
    const WadElement* b = wad.FindElement("b");
    // Each .utd record is 16 bytes: a zero word, then the position, packed size and CRC. The
    // record for a matches a exactly; b's has its CRC changed by one bit. The trailing "short" is
    // less than a record and does not make the read fail.
    std::string utd = U32(0) + U32(a->DataPosition()) + U32(a->PackedSize()) + U32(a->Crc()) +
                      U32(0) + U32(b->DataPosition()) + U32(b->PackedSize()) + U32(b->Crc() ^ 1) +
                      "short";
    ASSERT_TRUE(HY_OS::WriteFileAtomic(path + ".utd", utd));
    WadFile dynamic(path);
    ASSERT_TRUE(dynamic.Open());
    EXPECT_TRUE(dynamic.UtdRead());
    EXPECT_FALSE(dynamic.FindElement("a")->IsStale());
    EXPECT_TRUE(dynamic.FindElement("b")->IsStale());  // listed with another CRC
    EXPECT_TRUE(dynamic.FindElement("c")->IsStale());  // not listed
    HY_OS::DeleteFile(path + ".utd");
    HY_OS::DeleteFile(path);
}

// A path that cannot be opened fails Open and logs the path.
TEST(WadFileTest, OpenLogsAMissingFile) {
    LogCapture capture;
    WadFile wad("/nonexistent/None.wad");
    EXPECT_FALSE(wad.Open());
    EXPECT_TRUE(capture->Contains("WadFile not opened (/nonexistent/None.wad)"));
}
