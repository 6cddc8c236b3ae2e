/*
 * Tests PlayerSettingsFiles and the answer parsers against a temporary game root: defaults and
 * stored values on reading, writes limited to what changed, a language change refused while
 * NoLangChange.txt exists, the language list, and the rejection of bad answers and language names.
 * The fixture opens the files in SetUp, so every test starts from a configuration that opened.
 * Read clears the warnings before each call, so each read's warnings are counted alone.
 */
#include <gtest/gtest.h>

#include "LanguageFile.h"
#include "PanelSettings.h"
#include "PlayerSettings.h"
#include "settings_test_support.h"

namespace {

using namespace LarkSettings;
using settingstest::GameRoot;
using settingstest::kKey;

class PanelSettingsTest : public ::testing::Test {
  protected:
    // root is declared before files, so it is built first and its places exist when files is built
    // from them.
    PanelSettingsTest() : files(root.Places()) {}
    void SetUp() override {
        std::string problem;
        ASSERT_TRUE(files.Open(problem)) << problem;
    }
    PanelSettings Read() {
        warnings.clear();
        return files.Read(warnings);
    }

    GameRoot root;
    PlayerSettingsFiles files;
    std::vector<std::string> warnings;
};

TEST_F(PanelSettingsTest, ChangesRoundTripThroughTheStoreAndTheLanguageFile) {
    // A .lang file in LarkLauncher adds Deutsch to the languages that may be chosen.
    root.Put("PatchClient/BankA/LarkLauncher/Deutsch.lang", "header\n");
    // A stored name makes rememberName read as true.
    root.Store().WriteString(kKey, kRememberedNameValue, "rowan");
    PanelSettings before = Read();
    EXPECT_EQ(before.language, "English");
    EXPECT_EQ(before.downloadLimitKbps, 0u);
    EXPECT_EQ(before.downloadSessions, kDefaultDownloadSessions);
    EXPECT_TRUE(before.rememberName);
    EXPECT_FALSE(before.verifyFiles);

    PanelSettings after = before;
    after.language = "Deutsch";
    after.downloadLimitKbps = 512;
    after.downloadSessions = 3;
    after.rememberName = false;
    after.verifyFiles = true;
    std::string problem;
    ASSERT_TRUE(files.Write(before, after, problem)) << problem;

    PanelSettings again = Read();
    EXPECT_EQ(again.language, "Deutsch");
    EXPECT_EQ(ReadLanguageName(root.Root() + "/Lang.txt"), "Deutsch");
    EXPECT_EQ(again.downloadLimitKbps, 512u);
    EXPECT_EQ(again.downloadSessions, 3);
    EXPECT_FALSE(again.rememberName);
    EXPECT_EQ(root.Stored(kRememberedNameValue), "");
    EXPECT_TRUE(again.verifyFiles);
    EXPECT_TRUE(warnings.empty());
}

TEST_F(PanelSettingsTest, OnlyWhatChangedIsWritten) {
    PanelSettings before = Read();
    std::string problem;
    // Identical settings write nothing: neither Lang.txt nor the store file is created.
    ASSERT_TRUE(files.Write(before, before, problem));
    EXPECT_EQ(root.Read("Lang.txt"), "<missing>");
    EXPECT_FALSE(HY_OS::FileExists(root.StorePath()));
    // Its twin: one change writes that value and no other.
    PanelSettings after = before;
    after.downloadSessions = 4;
    ASSERT_TRUE(files.Write(before, after, problem));
    EXPECT_EQ(root.Stored(kDownloadSessionsValue), "4");
    EXPECT_EQ(root.Stored(kDownloadLimitValue), "<none>");
    EXPECT_EQ(root.Read("Lang.txt"), "<missing>");
}

TEST_F(PanelSettingsTest, StoredValuesThatMakeNoSenseAreIgnoredWithAWarning) {
    root.Store().WriteString(kKey, kDownloadLimitValue, "fast");
    // 99 is above the sessions maximum, so it is read as the default.
    root.Store().WriteString(kKey, kDownloadSessionsValue, "99");
    root.Store().WriteString(kKey, kVerifyFilesValue, "maybe");
    PanelSettings settings = Read();
    EXPECT_EQ(settings.downloadLimitKbps, 0u);
    EXPECT_EQ(settings.downloadSessions, kDefaultDownloadSessions);
    EXPECT_FALSE(settings.verifyFiles);
    // Three values make no sense but only two warnings are expected: "maybe" for verify files
    // reads as false without one.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("DownloadLimitKBps 'fast'"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("DownloadSessions '99'"), std::string::npos) << warnings[1];
}

TEST_F(PanelSettingsTest, TheLanguageIsNotChangedWhileTheLauncherKeepsItsMarker) {
    root.Put("Lang.txt", "English\n");
    root.Put("PatchClient/BankA/web/Francais/default.html", "<p>");
    root.Put("NoLangChange.txt", "");
    PanelSettings before = Read();
    EXPECT_TRUE(before.languageLocked);
    PanelSettings after = before;
    after.language = "Francais";
    after.downloadLimitKbps = 64;
    std::string problem;
    EXPECT_FALSE(files.Write(before, after, problem));
    EXPECT_NE(problem.find("language cannot be changed now"), std::string::npos) << problem;
    EXPECT_EQ(root.Read("Lang.txt"), "English\n");
    // The other settings are still saved.
    EXPECT_EQ(root.Stored(kDownloadLimitValue), "64");

    // The marker can also appear while the panel is open: the launcher signed in meanwhile.
    HY_OS::DeleteFile(root.Root() + "/NoLangChange.txt");
    PanelSettings unlocked = Read();
    EXPECT_FALSE(unlocked.languageLocked);
    // The marker appears after the read found the language unlocked, so the refusal shows Write
    // checks the marker itself at write time and does not trust languageLocked.
    root.Put("NoLangChange.txt", "");
    after = unlocked;
    after.language = "Francais";
    EXPECT_FALSE(files.Write(unlocked, after, problem));
    EXPECT_EQ(root.Read("Lang.txt"), "English\n");
    // Without the marker the same change is written.
    HY_OS::DeleteFile(root.Root() + "/NoLangChange.txt");
    EXPECT_TRUE(files.Write(unlocked, after, problem)) << problem;
    EXPECT_EQ(root.Read("Lang.txt"), "Francais\n");
}

TEST_F(PanelSettingsTest, LanguagesAreThoseTheLauncherShipsAndTheOneChosenByHand) {
    root.Put("PatchClient/BankA/LarkLauncher/Deutsch.lang", "x");
    root.Put("PatchClient/BankA/LarkLauncher/notes.txt", "x");
    root.Put("PatchClient/BankA/web/Espanol/default.html", "x");
    root.Put("PatchClient/BankA/web/style.css", "x");
    // The pages' style sheets and pictures, beside the languages, are not one.
    root.Put("PatchClient/BankA/web/style/lark.css", "x");
    root.Put("PatchClient/BankA/web/style/parchment.jpg", "x");
    root.Put("Lang.txt", "Klingon\r\n");
    PanelSettings settings = Read();
    // Deutsch comes from the .lang file, Espanol from its web folder, English with no file at all,
    // and Klingon from Lang.txt with its "\r\n" stripped; notes.txt, style.css and the style
    // folder add nothing. The expected list is alphabetical.
    EXPECT_EQ(settings.languages,
              (std::vector<std::string>{"Deutsch", "English", "Espanol", "Klingon"}));
    EXPECT_EQ(settings.language, "Klingon");
}

TEST_F(PanelSettingsTest, AMissingConfigurationIsSaidInPlainWords) {
    HY_OS::DeleteFile(root.Bank() + "/PatchConfig.xml");
    PlayerSettingsFiles missing(root.Places());
    std::string problem;
    EXPECT_FALSE(missing.Open(problem));
    // The problem names the file that is missing.
    EXPECT_NE(problem.find("PatchConfig.xml"), std::string::npos) << problem;
}

TEST(PanelAnswers, AcceptOnlyWhatTheQuestionAsksFor) {
    uint32_t kbps = 7;
    EXPECT_TRUE(ParseDownloadLimitAnswer(" 250 ", kbps));
    EXPECT_EQ(kbps, 250u);
    EXPECT_TRUE(ParseDownloadLimitAnswer("0", kbps));
    EXPECT_EQ(kbps, 0u);
    // "4194304" and "99999999999" are too large, "-1", "1.5", "12k" and "1 2" are not one whole
    // number, and "" is no number at all.
    for (const char* bad : {"-1", "1.5", "12k", "4194304", "99999999999", "", "1 2"})
        EXPECT_FALSE(ParseDownloadLimitAnswer(bad, kbps)) << bad;
    // Every rejected answer left kbps at the 0 from the last accepted one.
    EXPECT_EQ(kbps, 0u);

    bool yes = false;
    EXPECT_TRUE(ParseYesNoAnswer("Yes", yes));
    EXPECT_TRUE(yes);
    EXPECT_TRUE(ParseYesNoAnswer("n", yes));
    EXPECT_FALSE(yes);
    EXPECT_FALSE(ParseYesNoAnswer("perhaps", yes));

    std::vector<std::string> languages{"Deutsch", "English"};
    std::string language;
    EXPECT_TRUE(ParseLanguageAnswer("2", languages, language));
    EXPECT_EQ(language, "English");
    // The match ignores case and gives back the list's own spelling.
    EXPECT_TRUE(ParseLanguageAnswer("deutsch", languages, language));
    EXPECT_EQ(language, "Deutsch");
    // "0" and "3" fall outside the 1-based range of two entries, and the long number must not wrap
    // round into a valid index.
    for (const char* bad : {"0", "3", "French", "../x", "99999999999999"})
        EXPECT_FALSE(ParseLanguageAnswer(bad, languages, language)) << bad;
}

TEST(LanguageFileWriter, WritesOnlyNamesTheReaderGivesBackWhole) {
    hytest::TempDir dir;
    std::string path = dir.Path("Lang.txt");
    EXPECT_TRUE(WriteLanguageName(path, "Deutsch"));
    EXPECT_EQ(ReadLanguageName(path), "Deutsch");
    // Rejected names: empty, "..", either path separator, non-ASCII bytes and an embedded newline.
    for (const char* bad : {"", "..", "a/b", "a\\b",
                            "Fran\xC3\xA7"
                            "ais",
                            "two\nlines"})
        EXPECT_FALSE(WriteLanguageName(path, bad)) << bad;
    // One character over the longest allowed name.
    EXPECT_FALSE(WriteLanguageName(path, std::string(kMaxLanguageNameLength + 1, 'x')));
    // The failed writes left the last good name in place.
    EXPECT_EQ(ReadLanguageName(path), "Deutsch");
}

}  // namespace
