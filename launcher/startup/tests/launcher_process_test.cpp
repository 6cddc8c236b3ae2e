// The launcher as a process, run from a copy in a temporary game root.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "OsEnv.h"
#include "OsFile.h"
#include "launcher_test_support.h"

namespace {

using launcher_test::ChildProcess;
using launcher_test::FakeWindowEnvironment;
using launcher_test::GameRoot;
using launcher_test::ProcessResult;
using launcher_test::ReadFile;
using launcher_test::RunLauncher;
using launcher_test::WaitForText;
using launcher_test::WriteFile;

// Reports whether `part` occurs anywhere in `text`, so each expectation below reads as a plain yes
// or no.
bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Counts matches that may overlap, because each new search starts one character after the last
// match rather than after its end; for example "aa" is counted twice in "aaa".
size_t CountOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The last line of a log, without its line break.
std::string LastLine(const std::string& log) {
    // Works on a copy so that trailing line breaks, including a CRLF pair, can be stripped first;
    // otherwise an ending "\n" would make the last line empty.
    std::string text = log;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // When no line break is left, find_last_of gives npos and npos + 1 wraps to 0, so the whole
    // text is returned; for example "a\nb\r\n" gives "b" and "b\n" gives "b".
    return text.substr(text.find_last_of('\n') + 1);
}

// Waits up to 30 seconds for `part` to appear `count` times in the file.
bool WaitForCount(const std::string& path, const std::string& part, size_t count) {
    // Makes 3000 polls 10 ms apart, and reading the file adds to each step, so the real wait can
    // exceed 30 seconds; reaching at least `count` counts as success, so extra occurrences also
    // pass.
    for (int waited = 0; waited < 30000; waited += 10) {
        if (CountOf(ReadFile(path), part) >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Three runs in one root, each ending with exit code 1 and an empty window record: no
// configuration file, a file that is not XML, and XML that lacks a mandatory setting.
TEST(LauncherProcess, AMissingOrBrokenConfigurationEndsWithoutAWindow) {
    GameRoot root;
    std::string record = root.Root() + "/window.txt";
    // The stale line is in place before the first run, so its absence afterwards shows the log was
    // replaced rather than appended to.
    WriteFile(root.InBank("LarkLauncher.Log.txt"), "left over from an earlier run\n");

    ProcessResult missing = RunLauncher(root, {"-r"}, FakeWindowEnvironment(record));
    EXPECT_EQ(missing.exitCode, 1);
    std::string log = root.ReadLog();
    EXPECT_FALSE(Has(log, "left over")) << "the log starts afresh at each launch";
    EXPECT_TRUE(Has(log, "[ERRO] CORE_PATCH_CLNT PatchClientConfig.cpp")) << log;
    EXPECT_TRUE(Has(log, "Error loading config file: PatchConfig.xml.\n"));
    EXPECT_TRUE(Has(log, "[ERRO] HYPatchClient   PatchClientUI.cpp")) << log;
    EXPECT_TRUE(Has(log, "Configuration file read error.\n"));
    // Start-up ends there: nothing torn down afterwards (the bridge's download sessions) writes
    // to the log any more.
    EXPECT_TRUE(Has(LastLine(log), "Configuration file read error.")) << log;
    EXPECT_FALSE(Has(log, "Downloaded: ")) << log;
    EXPECT_EQ(ReadFile(record), "");  // the window library was never called
    // Said on screen too, with the file's full path and what to do.
    EXPECT_TRUE(Has(missing.standardError, "LarkLauncher: The configuration file " +
                                               root.InBank("PatchConfig.xml") + " is missing. Reinstall"))
        << missing.standardError;

    std::string garbage;
    // Fixed, repeatable filler bytes; the run only relies on them not parsing as XML, which the
    // standard error text checked below confirms.
    for (int i = 0; i < 100000; ++i) garbage.push_back(static_cast<char>((i * 7919) >> 3));
    WriteFile(root.InBank("PatchConfig.xml"), garbage);
    ProcessResult broken = RunLauncher(root, {"-r"}, FakeWindowEnvironment(record));
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_TRUE(Has(root.ReadLog(), "Configuration file read error.\n"));
    EXPECT_EQ(ReadFile(record), "");
    EXPECT_TRUE(Has(broken.standardError, " is not valid XML (line ")) << broken.standardError;

    WriteFile(root.InBank("PatchConfig.xml"), "<root><PatchServerHostname host=\"h\"/></root>");
    // Started without "-r", yet the configuration check still ends the run before any window call.
    ProcessResult incomplete = RunLauncher(root, {}, FakeWindowEnvironment(record));
    EXPECT_EQ(incomplete.exitCode, 1);
    log = root.ReadLog();
    EXPECT_TRUE(Has(log, "Unable to read mandatory parameter LoginHostname from the config file.\n"));
    EXPECT_TRUE(Has(incomplete.standardError, "lacks the setting <LoginHostname host=\"...\"/>"))
        << incomplete.standardError;
    EXPECT_TRUE(Has(log, "Configuration file read error.\n"));
    EXPECT_EQ(ReadFile(record), "");
}

// Each way the configuration can fail is told on standard error and, with a display, in the
// desktop's message box (here a stand-in "zenity" first on PATH that records its arguments).
TEST(LauncherProcess, AConfigurationProblemIsToldOnStandardErrorAndInAMessageBox) {
    GameRoot root;
    std::string boxes = root.Root() + "/tools";
    HY_OS::CreateDirectories(boxes);
    std::string record = root.Root() + "/box.txt";
    WriteFile(boxes + "/zenity",
              "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done >> '" + record + "'\n");
    ::chmod((boxes + "/zenity").c_str(), 0755);
    std::string path;
    HY_OS::GetEnv("PATH", path);
    std::map<std::string, std::string> desktop = FakeWindowEnvironment(root.Root() + "/window.txt");
    desktop["PATH"] = boxes + ":" + path;
    desktop["DISPLAY"] = ":77";
    // An empty value removes the variable in the child, so only the made-up DISPLAY tells the
    // launcher a desktop exists.
    desktop["WAYLAND_DISPLAY"] = "";
    // Keeping this key with an empty value stops RunLauncher's emplace from adding "1", and the
    // child then receives no such variable, so message boxes are allowed.
    desktop["LARK_NO_MESSAGE_BOX"] = "";

    // The problems are tried in order in the same root; a null `content` deletes the configuration
    // file instead of writing it.
    const struct {
        const char* content;  // nullptr: no file
        const char* said;
    } problems[] = {
        {nullptr, " is missing. Reinstall"},
        {"<root><PatchServerHostname host=\"h\"", " is not valid XML (line "},
        {"<settings/>", "has no <root> element."},
        {"<root><PatchServerHostname host=\"h\"/></root>",
         "lacks the setting <LoginHostname host=\"...\"/>"},
    };
    for (const auto& problem : problems) {
        SCOPED_TRACE(problem.said);
        // The record is cleared before each run so the wait below can only be satisfied by this
        // run's box.
        HY_OS::DeleteFile(record);
        if (problem.content == nullptr)
            HY_OS::DeleteFile(root.InBank("PatchConfig.xml"));
        else
            WriteFile(root.InBank("PatchConfig.xml"), problem.content);
        ProcessResult result = RunLauncher(root, {"-r"}, desktop);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(Has(result.standardError, "LarkLauncher: ")) << result.standardError;
        EXPECT_TRUE(Has(result.standardError, problem.said)) << result.standardError;
        EXPECT_TRUE(Has(result.standardError, root.InBank("PatchConfig.xml")))
            << result.standardError;
        // The box is not waited for: the stand-in may still be writing when the launcher ends.
        ASSERT_TRUE(WaitForText(record, problem.said, 10000)) << ReadFile(record);
        EXPECT_TRUE(Has(ReadFile(record), "--error\n")) << ReadFile(record);
    }
    // Asked for none, or without a display, standard error alone says it.
    HY_OS::DeleteFile(record);
    // Any non-empty value turns the box off; the configuration left from the last table entry
    // still lacks LoginHostname.
    desktop["LARK_NO_MESSAGE_BOX"] = "1";
    EXPECT_TRUE(Has(RunLauncher(root, {"-r"}, desktop).standardError, "lacks the setting"));
    desktop["LARK_NO_MESSAGE_BOX"] = "";
    // With DISPLAY removed as well as WAYLAND_DISPLAY, the child has no display variable at all.
    desktop["DISPLAY"] = "";
    EXPECT_TRUE(Has(RunLauncher(root, {"-r"}, desktop).standardError, "lacks the setting"));
    // Gives a box that was wrongly started time to write its record before its absence is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(HY_OS::FileExists(record)) << ReadFile(record);
}

TEST(LauncherProcess, AFullStartHandsTheWindowItsSettings) {
    GameRoot root;
    root.WriteConfig();
    // Only the first line of the language file is used, and its CR is dropped, so the window is
    // initialised with "French".
    WriteFile(root.Root() + "/Lang.txt", "French\r\nignored");
    // Present before the run and checked below to be gone afterwards.
    WriteFile(root.Root() + "/NoLangChange.txt", "");
    std::string record = root.Root() + "/window.txt";

    // "-x" is not a known option; start-up must report it and still reach the window.
    ProcessResult result = RunLauncher(root, {"-r", "-x"}, FakeWindowEnvironment(record));
    EXPECT_EQ(result.exitCode, 1);
    // An unknown option is reported and start-up goes on.
    EXPECT_TRUE(Has(result.standardError, "Illegal argument: <x>.  Legal arguments are:\n"));
    EXPECT_FALSE(HY_OS::FileExists(root.Root() + "/NoLangChange.txt"));
    std::string calls = ReadFile(record);
    // Each window library call is recorded as one line of fields separated by "|".
    EXPECT_TRUE(Has(calls, "|Initialize|" + root.LauncherName() + "|French\n")) << calls;
    EXPECT_TRUE(Has(calls, "|ShowUI|Larkspur.skf|0|0|Software\\Halcyra\\Larkspur|"
                           "http://127.0.0.1:8080/eula.html\n"))
        << calls;
    EXPECT_TRUE(Has(calls, "|Delegate|1|0\n")) << calls;
    EXPECT_TRUE(Has(calls, "|Closed\n"));
    EXPECT_FALSE(Has(calls, "AlreadyRunning"));
    EXPECT_TRUE(HY_OS::FileExists(root.InBank("LarkLauncher.Log.txt")));
    EXPECT_FALSE(Has(root.ReadLog(), "[ERRO]")) << root.ReadLog();
}

TEST(LauncherProcess, BadLanguageFilesAndOverlongArguments) {
    GameRoot root;
    root.WriteConfig();
    HY_OS::CreateDirectories(root.Root() + "/Lang.txt");  // exists, but cannot be read as a file
    std::string record = root.Root() + "/window.txt";
    // A 100000-character "-p" value and a 5000-digit "-u" value must not stop start-up; with the
    // language file unreadable, the language falls back to English.
    ProcessResult result = RunLauncher(
        root, {"-r", "-p:" + std::string(100000, 'k'), "-u:" + std::string(5000, '9'), "-n"},
        FakeWindowEnvironment(record));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(Has(ReadFile(record), "|Initialize|" + root.LauncherName() + "|English\n"));
}

TEST(LauncherProcess, ASecondCopyStopsUnlessAUserIdIsHandedOver) {
    GameRoot root;
    root.WriteConfig();
    std::string record = root.Root() + "/window.txt";
    std::string hold = root.Root() + "/close-window";
    // Until the hold file exists, the recording window stays open, which keeps the first copy
    // running.
    auto environment = FakeWindowEnvironment(record, hold);

    ChildProcess first(root.Launcher(), {"-r"}, environment, root.Bank());
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(WaitForText(record, "|ShowUI|"));  // the first copy's window is open

    ChildProcess second(root.Launcher(), {"-r"}, environment, root.Bank());
    // The second copy has no user id to hand over, so it is expected to stop by itself within 20
    // seconds.
    ProcessResult secondResult = second.Wait(20000);
    EXPECT_EQ(secondResult.exitCode, 1);
    std::string calls = ReadFile(record);
    EXPECT_TRUE(Has(calls, "|AlreadyRunning\n")) << calls;
    EXPECT_EQ(CountOf(calls, "|Initialize|"), 1u) << "only the first copy opens a window";

    // Handing over "-u" and "-p" lets this copy pass the single-instance check while the first
    // copy still holds its window.
    ChildProcess relaunched(root.Launcher(), {"-r", "-u:5", "-p:key"}, environment, root.Bank());
    // The relaunched copy passes the check and opens its window beside the first.
    EXPECT_TRUE(WaitForCount(record, "|ShowUI|", 2)) << ReadFile(record);

    // Both copies share the same environment, so one hold file releases both windows.
    WriteFile(hold, "");
    EXPECT_EQ(first.Wait(30000).exitCode, 1);
    EXPECT_EQ(relaunched.Wait(30000).exitCode, 1);
    calls = ReadFile(record);
    // Still a single AlreadyRunning record, which shows the relaunched copy never reported one.
    EXPECT_EQ(CountOf(calls, "AlreadyRunning"), 1u);
    EXPECT_EQ(CountOf(calls, "|Closed\n"), 2u);
}

}  // namespace

namespace {

TEST(LauncherProcess, TheWindowLibraryBesideTheProgramIsFound) {
    GameRoot root;
    root.WriteConfig();
    std::string record = root.Root() + "/window.txt";
    WriteFile(root.InBank("libLarkLauncherUI.so"), ReadFile(FAKE_WINDOW_LIBRARY));
    // No LD_LIBRARY_PATH is given here, so the recording library can only be found beside the
    // launcher copy in the bank.
    ProcessResult result = RunLauncher(root, {"-r"}, {{"LARK_FAKE_UI_RECORD", record}});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(Has(ReadFile(record), "|ShowUI|Larkspur.skf|")) << result.standardError;
}

}  // namespace
