/*
 * Tests for loading PatchConfig.xml. Each test writes a variant of a complete file into a
 * temporary directory, loads it through ConfigLoad, and checks four things: the fields, the
 * boolean result, the LoadProblem and LoadWarnings texts, and what reached the launcher log.
 * Without and Replacing build each variant by dropping or swapping exactly one element line of
 * kCompleteFile, so every other setting stays valid and only the change under test can matter. The
 * process-wide pointer from Get is checked against the lifetime of a constructed config.
 */
#include "PatchClientConfig.h"

#include <gtest/gtest.h>

#include "LauncherLog.h"
#include "launcher_test_support.h"

namespace {

using launcher_test::ReadFile;
using launcher_test::TempDirectory;
using launcher_test::WriteFile;

// Every setting of a complete file, each on its own line so that a test can drop or change one.
const char* const kCompleteFile = R"(<?xml version="1.0"?>
<root>
<PatchClientDataDir path="data/"/>
<PatchServerHostname host="patch.example"/>
<PatchServerPort port="12500"/>
<LoginHostname host="login.example"/>
<LoginPort port="12000"/>
<GameClientExecutable file="Game.exe"/>
<CommandLine args="-fast"/>
<LocalNewsURL path="local"/>
<NewsURL path="news"/>
<HomeURL path="home"/>
<RegistrationURL path="register"/>
<MyAccountURL path="account"/>
<PatchErrorURL path="error"/>
<FallBackURL path="fallback"/>
<SilentMetricsURL path="metrics"/>
<GameOptions path="options"/>
<Skin file="skin.skf"/>
<AppStartRegistryKey key="AppStart"/>
<GameSpecificRegistry registry="Software\Lark"/>
<PatchClientIDRegKey key="PCID"/>
<PatchClientIDRegistry registry="Software\PCID"/>
<PatchInfoDirectory name="Info"/>
<EulaURL path="eula"/>
<ServerListURL path="servers"/>
<FailSafeURL path="failsafe/"/>
</root>
)";

// The blank after the name makes only a whole element name match, never the start of a longer one.
// The name must occur in kCompleteFile; otherwise find gives npos and erase throws
// std::out_of_range.
std::string Without(const std::string& element) {
    std::string text = kCompleteFile;
    size_t at = text.find("<" + element + " ");
    size_t end = text.find('\n', at);
    // The length end - at + 1 also takes the line's '\n', so no blank line is left behind. For
    // LoginPort, the whole line `<LoginPort port="12000"/>` and its newline go.
    return text.erase(at, end - at + 1);
}

// Uses the same lookup as Without, but the length end - at stops before the '\n'. The replacement
// therefore keeps the original line break, and the next element stays on its own line.
std::string Replacing(const std::string& element, const std::string& line) {
    std::string text = kCompleteFile;
    size_t at = text.find("<" + element + " ");
    size_t end = text.find('\n', at);
    return text.replace(at, end - at, line);
}

// Loads `content` from a file while the launcher's log runs into a file of the test's own.
class ConfigLoad {
public:
    // The log is started before LoadFile and stopped before it is read back, so m_log holds
    // exactly what this one load wrote. With writeFile false no file is created at m_file, which
    // gives the missing-file case.
    explicit ConfigLoad(const std::string& content, bool writeFile = true) {
        m_file = m_dir.Path() + "/PatchConfig.xml";
        if (writeFile) WriteFile(m_file, content);
        HYLog::StartLauncherLog(m_dir.Path() + "/config.log");
        m_result = m_config.LoadFile(m_file);
        HYLog::StopLogging();
        m_log = ReadFile(m_dir.Path() + "/config.log");
    }
    bool Result() const { return m_result; }
    const PatchClientConfig& Config() const { return m_config; }
    const std::string& Log() const { return m_log; }
    const std::string& FileName() const { return m_file; }
    // Matches a substring anywhere in the whole log, so a test can look for a level tag, a
    // message, or both.
    bool Logged(const std::string& text) const { return m_log.find(text) != std::string::npos; }

private:
    // Declared first, so it is built before the other members and destroyed after them.
    TempDirectory m_dir;
    std::string m_file;
    PatchClientConfig m_config;
    bool m_result = false;
    std::string m_log;
};

// Get is null while no config is alive, points at the one just built, and is null again after its
// scope ends. The defaults checked here are those of a config on which LoadFile was never called.
TEST(PatchClientConfig, DefaultsAndTheProcessWidePointer) {
    EXPECT_EQ(PatchClientConfig::Get(), nullptr);
    {
        PatchClientConfig config;
        EXPECT_EQ(PatchClientConfig::Get(), &config);
        EXPECT_EQ(config.PatchClientDataDir, "./");
        EXPECT_EQ(config.PatchInfoDirectory, "PatchInfo");
        EXPECT_EQ(config.PatchServerPort, 0);
        EXPECT_EQ(config.Skin, "");
    }
    EXPECT_EQ(PatchClientConfig::Get(), nullptr);
}

// With every element present, each field takes its attribute's text, or its number for the two
// ports. Nothing tagged CORE_PATCH_CLNT is logged.
TEST(PatchClientConfig, ReadsEveryKeyOfACompleteFile) {
    ConfigLoad load(kCompleteFile);
    ASSERT_TRUE(load.Result()) << load.Log();
    const PatchClientConfig& c = load.Config();
    EXPECT_EQ(c.PatchClientDataDir, "data/");
    EXPECT_EQ(c.PatchServerHostname, "patch.example");
    EXPECT_EQ(c.PatchServerPort, 12500);
    EXPECT_EQ(c.LoginHostname, "login.example");
    EXPECT_EQ(c.LoginPort, 12000);
    EXPECT_EQ(c.GameClientExecutable, "Game.exe");
    EXPECT_EQ(c.CommandLine, "-fast");
    EXPECT_EQ(c.LocalNewsURL, "local");
    EXPECT_EQ(c.NewsURL, "news");
    EXPECT_EQ(c.HomeURL, "home");
    EXPECT_EQ(c.RegistrationURL, "register");
    EXPECT_EQ(c.MyAccountURL, "account");
    EXPECT_EQ(c.PatchErrorURL, "error");
    EXPECT_EQ(c.FallBackURL, "fallback");
    EXPECT_EQ(c.SilentMetricsURL, "metrics");
    EXPECT_EQ(c.GameOptions, "options");
    EXPECT_EQ(c.Skin, "skin.skf");
    EXPECT_EQ(c.AppStartRegistryKey, "AppStart");
    // The raw string above holds a single backslash; this escaped literal is that same one
    // character.
    EXPECT_EQ(c.GameSpecificRegistry, "Software\\Lark");
    EXPECT_EQ(c.PatchClientIDRegKey, "PCID");
    EXPECT_EQ(c.PatchClientIDRegistry, "Software\\PCID");
    EXPECT_EQ(c.PatchInfoDirectory, "Info");
    EXPECT_EQ(c.EulaURL, "eula");
    EXPECT_EQ(c.ServerListURL, "servers");
    EXPECT_EQ(c.FailSafeURL, "failsafe/");
    EXPECT_FALSE(load.Logged("CORE_PATCH_CLNT")) << load.Log();  // nothing to complain about
}

// Covers three kinds of input that cannot be read as XML: no file, content that fails to parse,
// and a directory path. It also covers a well-formed document whose root element is not root.
TEST(PatchClientConfig, UnreadableFilesAndAWrongRoot) {
    {
        ConfigLoad load("", false);
        EXPECT_FALSE(load.Result());
        EXPECT_TRUE(load.Logged("[ERRO] CORE_PATCH_CLNT"));
        EXPECT_TRUE(load.Logged("Error loading config file: " + load.FileName() + ".\n"));
    }
    // The four contents are an unclosed root, binary bytes that include a NUL (the explicit length
    // of 8 keeps it), empty text, and a tag cut short.
    for (const std::string& content :
         {std::string("<root><Skin file=\"a\"/>"), std::string("\x7f\x45LF\0\x01\x02\xff", 8),
          std::string(""), std::string("<root")}) {
        ConfigLoad load(content);
        EXPECT_FALSE(load.Result());
        EXPECT_TRUE(load.Logged("Error loading config file: ")) << load.Log();
    }
    {
        // A directory where the file should be.
        TempDirectory dir;
        PatchClientConfig config;
        // LoadFile is called directly, without ConfigLoad, so only the result is checked here, not
        // the log.
        EXPECT_FALSE(config.LoadFile(dir.Path()));
    }
    // The document parses and even holds a valid setting, yet it fails because its root element
    // has another name.
    ConfigLoad wrongRoot("<settings><LoginPort port=\"1\"/></settings>");
    EXPECT_FALSE(wrongRoot.Result());
    EXPECT_TRUE(wrongRoot.Logged("Error reading config file's Root element.\n"));
}

// A missing optional key leaves the constructor's default, still gives true, and logs a [WARN]
// line naming the key.
TEST(PatchClientConfig, OptionalKeysKeepTheirDefaults) {
    ConfigLoad load(Without("PatchClientDataDir"));
    EXPECT_TRUE(load.Result());
    EXPECT_EQ(load.Config().PatchClientDataDir, "./");
    EXPECT_TRUE(load.Logged(
        "[WARN] CORE_PATCH_CLNT ")) << load.Log();
    EXPECT_TRUE(load.Logged(
        "Unable to read optional parameter PatchClientDataDir from the config file.\n"));

    // An element without the expected attribute counts as missing.
    ConfigLoad wrongAttribute(Replacing("NewsURL", "<NewsURL url=\"news\"/>"));
    EXPECT_TRUE(wrongAttribute.Result());
    // NewsURL's default is empty, and that is what remains.
    EXPECT_EQ(wrongAttribute.Config().NewsURL, "");
    EXPECT_TRUE(wrongAttribute.Logged(
        "Unable to read optional parameter NewsURL from the config file.\n"));

    // Only the first element of a name is read; an empty value is a value.
    ConfigLoad repeated(Replacing("HomeURL", "<HomeURL path=\"\">text</HomeURL><HomeURL path=\"2\"/>"));
    EXPECT_TRUE(repeated.Result());
    EXPECT_EQ(repeated.Config().HomeURL, "");
    // No line names HomeURL, so the empty path="" counted as set. The element's inner text and the
    // second element's "2" are never used.
    EXPECT_FALSE(repeated.Logged("HomeURL"));
}

// Keys are read in a fixed order that is not the file's line order. With LoginHostname missing,
// PatchServerHostname has been read. PatchServerPort has not: it keeps 0 even though its line
// comes earlier in the file.
TEST(PatchClientConfig, AMissingMandatoryKeyStopsReading) {
    ConfigLoad load(Without("LoginHostname"));
    EXPECT_FALSE(load.Result());
    EXPECT_TRUE(load.Logged("[ERRO] CORE_PATCH_CLNT"));
    EXPECT_TRUE(load.Logged(
        "Unable to read mandatory parameter LoginHostname from the config file.\n"));
    EXPECT_EQ(load.Config().PatchServerHostname, "patch.example");  // read before it
    EXPECT_EQ(load.Config().GameClientExecutable, "");               // not read
    EXPECT_EQ(load.Config().PatchInfoDirectory, "PatchInfo");
    EXPECT_EQ(load.Config().PatchServerPort, 0);

    // Each of these six is mandatory: dropping any one alone makes the load fail and logs its
    // name.
    for (const char* key : {"PatchServerHostname", "GameClientExecutable", "Skin",
                            "AppStartRegistryKey", "PatchServerPort", "LoginPort"}) {
        ConfigLoad missing(Without(key));
        EXPECT_FALSE(missing.Result()) << key;
        EXPECT_TRUE(missing.Logged(std::string("Unable to read mandatory parameter ") + key +
                                   " from the config file.\n"))
            << missing.Log();
    }
    // A port element with the wrong attribute counts as missing. PatchServerPort at 12500 shows it
    // was read before LoginPort failed.
    ConfigLoad portWithoutAttribute(Replacing("LoginPort", "<LoginPort value=\"1\"/>"));
    EXPECT_FALSE(portWithoutAttribute.Result());
    EXPECT_EQ(portWithoutAttribute.Config().PatchServerPort, 12500);
}

// What went wrong is also told in plain words for the player, naming the file, the line or the
// setting; a port that does not wholly parse is still read as before, and warned about.
TEST(PatchClientConfig, ProblemsAreToldInPlainWordsAndOddPortsAreWarnedAbout) {
    {
        // The message names the full path and tells the player how to put the file back.
        ConfigLoad missing("", false);
        EXPECT_EQ(missing.Config().LoadProblem(), "The configuration file " + missing.FileName() +
                                                      " is missing. Reinstall the launcher, or put its "
                                                      "PatchConfig.xml back beside it.");
    }
    {
        ConfigLoad broken("<root>\n<Skin file=\"a\"/>\n<Login\n");
        EXPECT_NE(broken.Config().LoadProblem().find(" is not valid XML (line 3: XML_ERROR_"), std::string::npos)
            << broken.Config().LoadProblem();
    }
    {
        ConfigLoad wrongRoot("<settings/>");
        EXPECT_NE(wrongRoot.Config().LoadProblem().find("has no <root> element."), std::string::npos);
        // A missing mandatory key is described by the element and attribute it needs, with "..."
        // standing for the value.
        ConfigLoad lacking(Without("LoginHostname"));
        EXPECT_NE(lacking.Config().LoadProblem().find("lacks the setting <LoginHostname host=\"...\"/>"),
                  std::string::npos)
            << lacking.Config().LoadProblem();
    }
    {
        ConfigLoad good(kCompleteFile);
        EXPECT_TRUE(good.Config().LoadProblem().empty());
        EXPECT_TRUE(good.Config().LoadWarnings().empty());
    }
    // Pairs each port text with the number the launcher reads from it. Every case still loads,
    // keeps that number, and gives exactly one warning, both in the player's words and in the log.
    struct OddPort {
        const char* text;
        uint16_t read;
    };
    // "125OO" keeps its leading digits, 125, because the O's are letters. "70000" wraps to 70000 -
    // 65536 = 4464. "0" and "" read as 0, outside 1 to 65535. " 443" reads 443 but is still warned
    // about because the text does not wholly parse.
    for (OddPort odd : {OddPort{"125OO", 125}, OddPort{"abc", 0}, OddPort{"70000", 70000 - 65536},
                        OddPort{"0", 0}, OddPort{"", 0}, OddPort{" 443", 443}}) {
        SCOPED_TRACE(odd.text);
        ConfigLoad load(Replacing("LoginPort", std::string("<LoginPort port=\"") + odd.text + "\"/>"));
        EXPECT_TRUE(load.Result());
        EXPECT_EQ(load.Config().LoginPort, odd.read);
        ASSERT_EQ(load.Config().LoadWarnings().size(), 1u);
        EXPECT_NE(load.Config().LoadWarnings()[0].find(std::string("LoginPort port=\"") + odd.text +
                                                       "\" is not a whole number from 1 to 65535; the launcher "
                                                       "uses " + std::to_string(odd.read) + "."),
                  std::string::npos)
            << load.Config().LoadWarnings()[0];
        // The log quotes the text in single quotes; the player's warning uses double quotes.
        EXPECT_TRUE(load.Logged("LoginPort port '" + std::string(odd.text) + "' is not a whole number"));
    }
    // A value that would reach the terminal carries no control character.
    ConfigLoad escape(Replacing("LoginPort", "<LoginPort port=\"12&#27;]8;;x\"/>"));
    ASSERT_EQ(escape.Config().LoadWarnings().size(), 1u);
    // &#27; is the XML character reference for ESC, 0x1b. The warning shows '?' in its place and
    // keeps the rest of the value as it was.
    EXPECT_EQ(escape.Config().LoadWarnings()[0].find('\x1b'), std::string::npos);
    EXPECT_NE(escape.Config().LoadWarnings()[0].find("port=\"12?]8;;x\""), std::string::npos);
}

// Leading blanks are skipped and reading stops at the first non-digit. The number is then cut to
// 16 bits: 65536 gives 0, 70000 gives 4464, and -1 gives 65535. Text too large for an int becomes
// INT_MAX, whose low 16 bits are 65535.
TEST(PatchClientConfig, PortsTakeLeadingDigitsAndWrapAt16Bits) {
    ConfigLoad load(Replacing("LoginPort", "<LoginPort port=\"abc\"/>"));
    EXPECT_TRUE(load.Result());
    EXPECT_EQ(load.Config().LoginPort, 0);

    EXPECT_EQ(PortFromText("12000"), 12000);
    EXPECT_EQ(PortFromText(" 443xyz"), 443);
    EXPECT_EQ(PortFromText("65536"), 0);
    EXPECT_EQ(PortFromText("70000"), 70000 - 65536);
    EXPECT_EQ(PortFromText("-1"), 65535);
    EXPECT_EQ(PortFromText("99999999999999999999999"), 65535);  // beyond any integer: the largest int
    // Empty text has no digits and reads as 0.
    EXPECT_EQ(PortFromText(""), 0);
}

}  // namespace
