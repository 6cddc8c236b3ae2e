/*
 * Drives PTServer against fake scripts in a temporary root: bin/launcher writes its environment to
 * launcher.env and bin/ptstart writes its arguments to ptstart.args, one per line, and both echo
 * FAKE_STDERR to standard error when it is set. RecordingUi counts splashes, alerts and quits, and
 * PumpUntil runs the main loop until a condition holds, so each test waits for a real task to end.
 * FakeBottles records each quit step and the thread it ran on. The tests cover start-up gating,
 * first-run detection, the task environment, URL and document quoting, error alerts, launch
 * failure and bottle shutdown.
 */
#include "PTServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "HostTestSupport.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "WineLoader.h"

namespace larkhost {
namespace {

using test::PumpUntil;
using test::ReadFile;

// Two bottles answer in order "One", "Two"; QuitStep refuses only the "quit" step of refuseBottle
// and clears onMainThread if any call comes from a thread other than the one that built it.
class FakeBottles : public BottleCollection {
  public:
    std::vector<BottleInfo> Bottles() override {
        return {{"One", "One", true, true}, {"Two", "Two", false, true}};
    }
    std::string DefaultBottle() override { return "One"; }
    bool QuitStep(const std::string& bottle, const std::string& step, bool force) override {
        onMainThread = onMainThread && std::this_thread::get_id() == mainThread;
        steps.push_back(bottle + ":" + step);
        return !(bottle == refuseBottle && step == "quit");
    }
    void ForceQuit(const std::string& bottle) override { steps.push_back(bottle + ":force"); }

    std::vector<std::string> steps;
    std::string refuseBottle;
    std::thread::id mainThread = std::this_thread::get_id();
    bool onMainThread = true;
};

class PTServerTest : public ::testing::Test {
  protected:
    // PYTHONPATH is set so the tests can check it is not passed to tasks; FAKE_STDERR and the
    // loader variable are cleared so nothing from the outside environment reaches the scripts.
    void SetUp() override {
        std::filesystem::create_directories(root.Path("bin"));
        // The fake scripts record their environment, arguments and any error output asked for.
        test::WriteScript(root.Path("bin/launcher"),
                          "env > \"$(dirname \"$0\")/../launcher.env\"\n"
                          "[ -n \"$FAKE_STDERR\" ] && printf '%s\\n' \"$FAKE_STDERR\" >&2\n"
                          "exit 0\n");
        test::WriteScript(root.Path("bin/ptstart"),
                          "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/../ptstart.args\"\n"
                          "[ -n \"$FAKE_STDERR\" ] && printf '%s\\n' \"$FAKE_STDERR\" >&2\n"
                          "exit 0\n");
        setenv("PYTHONPATH", "/somewhere", 1);
        unsetenv("FAKE_STDERR");
        unsetenv("PT_WINEWRAPPER_ALT_LOADER_SOCKET");
        options.porticoRoot = root.Path();
        options.version = "1.0";
        options.feedbackDirectory = feedback.Path();
    }
    // Work still posted by the test's server is pumped here so it runs inside this test.
    void TearDown() override {
        unsetenv("PYTHONPATH");
        unsetenv("FAKE_STDERR");
        unsetenv("PT_WINEWRAPPER_ALT_LOADER_SOCKET");
        test::PumpPending();
    }

    bool Exists(const std::string& name) { return std::filesystem::exists(root.Path(name)); }

    hytest::TempDir root;
    hytest::TempDir config;
    hytest::TempDir feedback;
    // Declared after `config`, so the folder exists before the defaults object is built from its
    // path.
    HostDefaults defaults{config.Path("larkhost.conf")};
    test::RecordingUi ui;
    PTServerOptions options;
};

TEST_F(PTServerTest, StartUpRunsThePrimaryTaskBehindTheGateWithItsEnvironmentAndQuitsAfterIt) {
    WineLoaderOptions loaderOptions;
    loaderOptions.porticoRoot = root.Path();
    auto loader = WineLoader::Create(loaderOptions);
    ASSERT_TRUE(loader);
    PTServer server(options, defaults, ui);
    server.SetWineLoader(loader);
    hytest::ScopedLogCapture log;

    // With no recorded version this is a new installation, so the first-run splash shows and 1.0
    // is recorded.
    server.DidFinishLaunching();
    // Nothing runs before start-up has returned: the gate opens from the main loop.
    EXPECT_FALSE(server.GateOpen());
    EXPECT_FALSE(server.HelperServerReady());
    EXPECT_EQ(server.RunningTasks(), 0);
    EXPECT_TRUE(server.PrimaryTaskScheduled());
    EXPECT_EQ(ui.firstRunShown, 1);
    EXPECT_EQ(defaults.GetString("FirstRunVersion"), std::optional<std::string>("1.0"));

    // The launcher exits at once; with no bottles its end leads straight to Quit.
    ASSERT_TRUE(PumpUntil([&] { return ui.quits == 1; }));
    std::string env = ReadFile(root.Path("launcher.env"));
    EXPECT_NE(env.find("PT_ROOT=" + root.Path() + "\n"), std::string::npos);
    EXPECT_EQ(env.find("PYTHONPATH="), std::string::npos);
    EXPECT_NE(env.find("PT_LAUNCH_NOTIFY_SOCKET=/"), std::string::npos);
    EXPECT_NE(env.find("PT_WINEWRAPPER_ALT_LOADER_SOCKET=" + loader->SocketPath() + "\n"),
              std::string::npos);
    EXPECT_EQ(log->Count("Running tasks: 0"), 1);
    EXPECT_EQ(log->Count("The primary OEM task just exited.  Time to close down."), 1);
    EXPECT_EQ(server.PendingLaunches(), 0u);
    EXPECT_GE(ui.splashShown, 1);
    EXPECT_FALSE(ui.splashVisible);
    EXPECT_TRUE(ui.alerts.empty());
}

// The process can end without the server being destroyed (Wine ends it with exit() once the host
// has shut down): the launch sockets go when the host shuts down, even with the task still running.
TEST_F(PTServerTest, ShuttingDownRemovesTheLaunchSocketsOfTasksStillRunning) {
    // This launcher keeps running until the stop file exists, so the task is still alive at
    // shutdown.
    std::string stop = root.Path("stop");
    test::WriteScript(root.Path("bin/launcher"),
                      "while [ ! -f '" + stop + "' ]; do sleep 0.05; done\n");
    auto sockets = [&] {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(feedback.Path()))
            count += entry.path().filename().string().rfind("larkhost-launch-", 0) == 0;
        return count;
    };
    PTServer server(options, defaults, ui);
    server.DidFinishLaunching();
    ASSERT_TRUE(PumpUntil([&] { return server.RunningTasks() == 1; }));
    EXPECT_EQ(sockets(), 1);
    bool shutDown = false;
    server.WhenShutDown([&] { shutDown = true; });
    // Shutdown removes the socket even though RunningTasks stays at 1; creating the stop file then
    // lets the task end.
    EXPECT_TRUE(server.ShouldTerminate());  // no bottles: at once
    EXPECT_TRUE(shutDown);
    EXPECT_EQ(sockets(), 0);
    EXPECT_EQ(server.PendingLaunches(), 0u);
    EXPECT_EQ(server.RunningTasks(), 1);
    std::ofstream(stop) << "";
    ASSERT_TRUE(PumpUntil([&] { return server.RunningTasks() == 0; }));
}

TEST_F(PTServerTest, TheLaunchSplashStaysHiddenWhileTheFirstRunSplashShowsAndBothCloseAtTheEnd) {
    defaults.SetString("FirstRunVersion", "0.9");
    // The first-run splash stays up, so every feedback tick keeps the launch splash hidden.
    ui.firstRunShowing = true;
    PTServer server(options, defaults, ui);
    server.DidFinishLaunching();
    EXPECT_EQ(ui.firstRunShown, 1);
    ASSERT_TRUE(PumpUntil([&] { return ui.quits == 1; }));
    EXPECT_EQ(ui.splashShown, 0);  // the start-up test shows the splash when this one is not up
    EXPECT_GE(ui.splashesClosed, 1);
    EXPECT_FALSE(ui.firstRunShowing);
    EXPECT_EQ(defaults.GetString("FirstRunVersion"), std::optional<std::string>("1.0"));
}

TEST_F(PTServerTest, TheFirstRunSplashComesOnlyWhenTheRecordedVersionDiffersIgnoringCase) {
    options.version = "1.0b";
    // Version and record differ only in case, so there is no splash and the recorded "1.0B" is
    // kept.
    defaults.SetString("FirstRunVersion", "1.0B");
    {
        PTServer server(options, defaults, ui);
        server.DidFinishLaunching();
        ASSERT_TRUE(PumpUntil([&] { return ui.quits == 1; }));
    }
    EXPECT_EQ(ui.firstRunShown, 0);
    EXPECT_EQ(defaults.GetString("FirstRunVersion"), std::optional<std::string>("1.0B"));
    options.version = "1.1";
    PTServer server(options, defaults, ui);
    server.DidFinishLaunching();
    ASSERT_TRUE(PumpUntil([&] { return ui.quits == 2; }));
    EXPECT_EQ(ui.firstRunShown, 1);
    EXPECT_EQ(defaults.GetString("FirstRunVersion"), std::optional<std::string>("1.1"));
}

TEST_F(PTServerTest, AKeyFileThatCannotBeReadOrWrittenStillStartsWithTheFirstRunSplash) {
    // A folder at the key file's path can be neither read nor written, yet start-up and quitting
    // still proceed and the folder is left as it was.
    std::filesystem::create_directories(config.Path("unusable.conf"));  // a folder, not a file
    HostDefaults unusable(config.Path("unusable.conf"));
    unusable.RegisterHostDefaults("/b");
    PTServer server(options, unusable, ui);
    server.DidFinishLaunching();
    EXPECT_EQ(ui.firstRunShown, 1);
    ASSERT_TRUE(PumpUntil([&] { return ui.quits == 1; }));
    EXPECT_TRUE(std::filesystem::is_directory(config.Path("unusable.conf")));
}

TEST_F(PTServerTest, DisableWineIntegrationRemovesTheLoaderSocketVariable) {
    WineLoaderOptions loaderOptions;
    loaderOptions.porticoRoot = root.Path();
    auto loader = WineLoader::Create(loaderOptions);
    ASSERT_TRUE(loader);
    // The variable is set in the host's own environment, so its absence in launcher.env shows the
    // task environment drops it when integration is disabled.
    setenv("PT_WINEWRAPPER_ALT_LOADER_SOCKET", "/stale/socket", 1);  // even an inherited one goes
    defaults.SetBool("DisableWineIntegration", true);
    PTServer server(options, defaults, ui);
    server.SetWineLoader(loader);
    server.DidFinishLaunching();
    ASSERT_TRUE(PumpUntil([&] { return ui.quits == 1; }));
    std::string env = ReadFile(root.Path("launcher.env"));
    EXPECT_NE(env.find("PT_ROOT="), std::string::npos);
    EXPECT_EQ(env.find("PT_WINEWRAPPER_ALT_LOADER_SOCKET"), std::string::npos);
}

TEST_F(PTServerTest, AUrlStartRunsOnlyTheUrlCommandWithTheUrlIntact) {
    PTServer server(options, defaults, ui);
    // Quotes and $HOME test that the command's quoting keeps the URL as one literal argument.
    const std::string url = "larkspur://play?name='o''brien'&x=$HOME";
    server.OpenUrl(url, "");
    server.DidFinishLaunching();
    ASSERT_TRUE(PumpUntil([&] { return ui.quits == 1; }));
    // An empty bottle reaches ptstart as "default".
    EXPECT_EQ(ReadFile(root.Path("ptstart.args")),
              "--bottle\ndefault\n--wait-children\n--enable-alt-loader\nmacdrv\n--\n" + url + "\n");
    EXPECT_FALSE(Exists("launcher.env"));  // never the launcher
}

TEST_F(PTServerTest, ThePrivateSchemeStartsNothing) {
    PTServer server(options, defaults, ui);
    // The upper-case scheme still matches; the host opens the gate but never starts a task, so
    // nothing ends and no quit is expected.
    server.OpenUrl("COM.tessaline.private-larkspur-app-scheme:activate", "");
    server.DidFinishLaunching();
    ASSERT_TRUE(PumpUntil([&] { return server.GateOpen(); }));
    test::PumpPending();
    EXPECT_EQ(server.RunningTasks(), 0);
    EXPECT_FALSE(Exists("ptstart.args"));
    EXPECT_FALSE(Exists("launcher.env"));
}

TEST_F(PTServerTest, ADocumentPathHoldingASingleQuoteReachesTheScriptIntact) {
    PTServer server(options, defaults, ui);
    // Quotes, a space and $x in the path and a space in the bottle must arrive as single
    // arguments.
    std::string doc = root.Path("it's a \"doc\" $x.txt");
    server.OpenDocument(doc, "Bottle A");
    server.DidFinishLaunching();
    ASSERT_TRUE(PumpUntil([&] { return ui.quits == 1; }));
    EXPECT_EQ(ReadFile(root.Path("ptstart.args")),
              "--bottle\nBottle A\n--wait-children\n--enable-alt-loader\nmacdrv\n--untrusted\n" +
                  doc + "\n");
    EXPECT_FALSE(Exists("launcher.env"));
    // The document file does not exist, so it is not remembered; an existing one is.
    EXPECT_TRUE(RecentItems(defaults).Load().empty());
    std::ofstream(doc) << "x";
    // The gate is open by now, so RunClient launches directly and records the now existing file
    // with its bottle.
    server.RunClient(doc, "Bottle A");
    auto recent = RecentItems(defaults).Load();
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0].bottle, std::optional<std::string>("Bottle A"));
}

TEST_F(PTServerTest, ErrorOutputIsLoggedAndKnownFailuresRaiseTheirAlerts) {
    struct Case {
        std::string stderrText;
        std::string doc;
        std::string title;
        std::string text;
    };
    const std::string reasons =
        "Possible reasons for this error are:\n\n\u2022 The application associated with this "
        "document has been "
        "deleted\n\u2022 The application associated with this document is not in the default "
        "bottle\n";
    const std::string uninstalled =
        "Probably it has been uninstalled or its bottle has been deleted.\n";
    std::string doc = root.Path("doc.txt");
    // Each case sets FAKE_STDERR; cases with a document queue it before start-up so only ptstart
    // runs, the others run the launcher. The last case is logged but raises no alert.
    for (const Case& c :
         {Case{"wine: failed (error 31)", "", "Larkspur was unable to open this document.",
               reasons},
          Case{"wine: failed (error 31)", doc, "Larkspur was unable to open " + doc + ".", reasons},
          Case{"x.exe: No such file or directory", "",
               "Larkspur was unable to start this application.", uninstalled},
          Case{"x.exe: No such file or directory", doc, "Larkspur was unable to start " + doc + ".",
               uninstalled},
          Case{"some other complaint", "", "", ""}}) {
        SCOPED_TRACE(c.stderrText + " / " + c.doc);
        test::RecordingUi localUi;
        PTServer server(options, defaults, localUi);
        setenv("FAKE_STDERR", c.stderrText.c_str(), 1);
        hytest::ScopedLogCapture log;
        if (c.doc.empty())
            server.DidFinishLaunching();
        else {
            server.OpenDocument(c.doc, "");
            server.DidFinishLaunching();
        }
        ASSERT_TRUE(PumpUntil([&] { return localUi.quits == 1; }));
        // The log line ends in two newlines: one from the script's printf and one from the log
        // format.
        EXPECT_EQ(log->Count("Task error output: " + c.stderrText + "\n\n"), 1);
        if (c.title.empty()) {
            EXPECT_TRUE(localUi.alerts.empty());
        } else {
            ASSERT_EQ(localUi.alerts.size(), 1u);
            EXPECT_EQ(localUi.alerts[0].title, c.title);
            EXPECT_EQ(localUi.alerts[0].text, c.text);
            EXPECT_EQ(localUi.alerts[0].button, "OK");
        }
    }
}

TEST_F(PTServerTest, ATaskThatCannotStartRaisesTheLaunchAlertAndTheHostKeepsRunning) {
    PTServer server(options, defaults, ui);
    hytest::ScopedLogCapture log;
    LaunchArgs args;
    // A missing working directory makes the task fail to start, so no task is counted and the host
    // does not quit.
    args.workdir = root.Path("missing-folder");
    server.ForkExecCommand(PrimaryCommand(root.Path()), args);
    EXPECT_EQ(log->CountPrefix("Exception when launching task: "), 1);
    ASSERT_EQ(ui.alerts.size(), 1u);
    EXPECT_EQ(ui.alerts[0].title, "Larkspur could not open the document or program.");
    EXPECT_EQ(ui.alerts[0].text, "An error occurred when attempting to launch a new task.");
    EXPECT_EQ(server.RunningTasks(), 0);
    EXPECT_EQ(ui.quits, 0);
}

TEST_F(PTServerTest, QuittingShutsEveryBottleDownOnTheMainThreadBeforeTheHostEnds) {
    FakeBottles bottles;
    PTServer server(options, defaults, ui);
    server.SetBottleCollection(&bottles);
    bool shutDown = false;
    server.WhenShutDown([&] { shutDown = true; });
    server.DidFinishLaunching();
    ASSERT_TRUE(PumpUntil([&] { return ui.quits == 1; }));
    EXPECT_TRUE(shutDown);
    // Every step of bottle One runs before any step of bottle Two.
    EXPECT_EQ(bottles.steps,
              (std::vector<std::string>{"One:pre_quit", "One:quit", "One:post_quit", "Two:pre_quit",
                                        "Two:quit", "Two:post_quit"}));
    EXPECT_TRUE(bottles.onMainThread);
    // Once shut down, every later terminate request answers at once.
    EXPECT_TRUE(server.ShouldTerminate());  // shut down: now
}

TEST_F(PTServerTest, ABottleThatRefusesCancelsTheShutdownAndTheHostStays) {
    FakeBottles bottles;
    bottles.refuseBottle = "One";
    PTServer server(options, defaults, ui);
    server.SetBottleCollection(&bottles);
    hytest::ScopedLogCapture log;
    // The first request starts the bottle thread; the second finds it still quitting and answers
    // later again.
    EXPECT_FALSE(server.ShouldTerminate());  // later
    EXPECT_FALSE(server.ShouldTerminate());  // still later while quitting
    ASSERT_TRUE(
        PumpUntil([&] { return log->Count("Canceling shutdown") == 1 && !server.Quitting(); }));
    // The refusal at One:quit stops all further steps, so Two is never asked and the host does not
    // quit.
    EXPECT_EQ(bottles.steps, (std::vector<std::string>{"One:pre_quit", "One:quit"}));
    EXPECT_EQ(ui.quits, 0);
}

}  // namespace
}  // namespace larkhost
