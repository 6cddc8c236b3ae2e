// The window's logic that needs no display: texts, the language file and the address policy.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "AddressPolicy.h"
#include "InterfaceStrings.h"
#include "TempDir.h"
#include "TextConvert.h"

namespace {

using namespace LarkUi;

// AnsiToUtf16 keeps input that is valid UTF-8. Otherwise it maps each byte by Windows-1252, so
// 0xE9 and 0x80 become U+00E9 and U+20AC.
TEST(TextConvert, KeepsValidTextAndNeverFailsOnBrokenText) {
    EXPECT_EQ(AnsiToUtf16("caf\xC3\xA9 \xF0\x9F\x98\x80"), u"caf\u00E9 \U0001F600");
    EXPECT_EQ(AnsiToUtf16("caf\xE9 \x80"), u"caf\u00E9 \u20AC")
        << "not UTF-8: Windows-1252 per byte";
    EXPECT_EQ(Utf16ToUtf8(u"a\u00E9\U0001F600"), "a\xC3\xA9\xF0\x9F\x98\x80");
    std::u16string lone = u"x";
    // Appends a high surrogate with no low half after it.
    lone += static_cast<char16_t>(0xD800);
    EXPECT_EQ(Utf16ToUtf8(lone), "x\xEF\xBF\xBD") << "an unpaired surrogate becomes U+FFFD";
    // Each byte of the overlong pair becomes its own U+FFFD, giving two.
    EXPECT_EQ(Utf8ToUtf16("a\xC0\xAF"), u"a\uFFFD\uFFFD") << "overlong form refused";
}

TEST(LanguageTable, ReadsRecordsOfThreeLinesAfterTheHeaderInBothEncodings) {
    LanguageTable table;
    // The first line is skipped even when it looks like a record.
    int stored = table.LoadBytes(
        "102\r\n  102 trailing\r\nignored\r\n  Sign in\\n now \\q \r\n"
        "abc\nx\nid zero\n110\n");
    EXPECT_EQ(stored, 3);
    EXPECT_EQ(table.Text(102), u"Sign in\n now \\q");
    EXPECT_EQ(table.Text(0), u"id zero") << "an id line without a number stores under 0";
    EXPECT_EQ(table.Text(110), u"") << "a record cut short by the end stores an empty text";
    EXPECT_EQ(table.Text(111), u"Settings") << "the built-in string when the file lacks one";
    std::u16string missing;
    // Lookup reports an id it cannot find by returning false.
    EXPECT_FALSE(table.Lookup(999, missing));

    LanguageTable wide;
    // Builds UTF-16LE bytes by hand: the FF FE mark, then each code unit low byte first.
    std::u16string text = u"header\n121\n-\n\u00C4ccept\u20AC\n";
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    // Leaves one byte over after the last whole code unit.
    bytes += 'z';  // a stray odd byte is dropped
    EXPECT_EQ(wide.LoadBytes(bytes), 1);
    EXPECT_EQ(wide.Text(121), u"\u00C4ccept\u20AC");
}

TEST(LanguageTable, AFileInAWrongEncodingGivesTextsNotACrash) {
    hytest::TempDir dir;
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    // LoadFile is given a relative folder, so the test works inside a temporary directory and
    // returns to the previous one at the end.
    ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
    ::mkdir("LarkLauncher", 0755);
    // Big-endian UTF-16 without the FF FE mark is read byte by byte.
    std::ofstream("LarkLauncher/Deutsch.lang", std::ios::binary)
        << std::string("\xFE\xFF\0h\0\n\0001\0000\0002\0\n\0-\0\n\0X\0\n", 22);
    LanguageTable table;
    // Only at least one record is required here, since the exact count depends on the byte-by-byte
    // reading.
    EXPECT_GE(table.LoadFile("LarkLauncher", "Deutsch"), 1);
    // A language file that does not exist stores nothing.
    EXPECT_EQ(table.LoadFile("LarkLauncher", "Missing"), 0);
    // An id the loaded file does not supply falls back to the built-in text.
    EXPECT_EQ(table.Text(114), u"Loading...");
    ASSERT_EQ(::chdir(previous), 0);
}

TEST(FileProgressText, ShowsUpTo25CharactersWhole) {
    std::u16string name25(25, u'a'), name26 = u"b" + name25;
    EXPECT_EQ(FileProgressText(u"Patching :", name25), u"Patching : " + name25);
    // Above 25 characters, the name is cut to "..." followed by its last 25 characters; the label
    // is always followed by a space.
    EXPECT_EQ(FileProgressText(u"Patching :", name26), u"Patching : ..." + name25);
}

TEST(AddressPolicy, AdmitsWebPagesAndTheWebFolderOnly) {
    hytest::TempDir dir;
    std::string web = dir / "web";
    ::mkdir(web.c_str(), 0755);
    ::mkdir((web + "/English").c_str(), 0755);
    std::ofstream(web + "/English/default.html") << "<p>hi</p>";
    std::ofstream(dir / "secret.txt") << "x";
    // An http or https address passes unchanged, whatever the case of its scheme, and so does the
    // library's own res: page.
    EXPECT_EQ(AdmitAddress("http://news.example/a?b=1", web), "http://news.example/a?b=1");
    EXPECT_EQ(AdmitAddress("HTTPS://news.example/", web), "HTTPS://news.example/");
    EXPECT_EQ(AdmitAddress("res://LarkLauncherUI/LOCALNEWS.HTM", web),
              "res://LarkLauncherUI/LOCALNEWS.HTM");
    std::string page = AdmitAddress(web + "\\English\\default.html", web);
    EXPECT_EQ(page.rfind("file:///", 0), 0u) << page;
    EXPECT_EQ(AdmitAddress(page, web), page);
    // Each refusal answers an empty string: scripts, text without a scheme, a host-less http
    // address, files outside the web folder (including through ".."), a missing file, data:
    // addresses, an empty address and an address with a line break.
    for (const std::string& bad :
         {std::string("javascript:alert(1)"), std::string("not a url"), std::string("http://"),
          std::string("file:///etc/passwd"), web + "/../secret.txt",
          "file://" + web + "/../secret.txt", web + "/English/missing.html",
          std::string("data:text/html,<p>x</p>"), std::string(""),
          std::string("http://a.example/\nx")})
        EXPECT_EQ(AdmitAddress(bad, web), "") << bad;
}

}  // namespace
