/*
 * Runs the host's application logic: start-up ordering, launching Windows-side commands, launch
 * feedback, error alerts and the shutdown of bottles before quitting. Launches requested before
 * start-up finishes are parked in m_gated and posted to the main loop only once
 * DidFinishLaunching's posted step opens the gate. ForkExecCommand starts each task through
 * /bin/sh and records it in m_tasks with its optional LaunchFeedbackInfo, which m_feedback and a
 * GLib timer tick until the launch notifies or ends. When the last running task ends, TaskEnded
 * asks ShouldTerminate, which either quits at once or hands the bottles to a background thread
 * whose every bottle call runs back on the main loop. m_alive is shared with posted work and task
 * callbacks so that a destroyed server is not called back.
 */
#include "PTServer.h"

#include <glib.h>
#include <thread>

#include "HomeDirectory.h"
#include "HostEnvironment.h"
#include "LogMessage.h"
#include "MainThread.h"
#include "TempUnixSocket.h"
#include "WineLoader.h"

namespace larkhost {
namespace {

constexpr const char* kCategory = "HOST";

// True when `what` occurs anywhere in `text`; used to classify a task's error output.
bool Contains(const std::string& text, const char* what) {
    return text.find(what) != std::string::npos;
}

// Builds an alert string through g_strdup_printf, always passing both strings; a format with a
// single %s uses only `a`, and `b` defaults to empty for those callers.
std::string Format(const char* format, const std::string& a, const std::string& b = "") {
    // The alerts' formats carry positional %1$s/%2$s or a single %s.
    gchar* text = g_strdup_printf(format, a.c_str(), b.c_str());
    // Copies the GLib buffer into a std::string so it can be released with g_free right away.
    std::string out = text;
    g_free(text);
    return out;
}

}  // namespace

// m_recent reads and writes through the same defaults object as the server, so recent documents
// and the first-run version share one store.
PTServer::PTServer(PTServerOptions options, HostDefaults& defaults, HostUi& ui)
    : m_options(std::move(options)),
      m_defaults(defaults),
      m_ui(ui),
      m_recent(defaults),
      m_alive(std::make_shared<bool>(true)) {
    // Sockets of a host that was killed stay behind; this host's start removes them.
    RemoveStaleTemporaryUnixSockets(m_options.feedbackDirectory, kLaunchSocketPrefix);
}

// Dropping m_alive first makes the weak references held by task callbacks fail to lock, so a task
// ending later does not reach this object; the timer is removed because its callback holds a raw
// pointer to it.
PTServer::~PTServer() {
    m_alive.reset();
    StopFeedbackTimer();
}

void PTServer::SetWineLoader(std::shared_ptr<WineLoader> loader) { m_loader = std::move(loader); }

// Before the gate opens the work is only stored; afterwards it is still posted rather than run
// inline, so it never runs inside the caller's stack.
void PTServer::QueueBehindGate(std::function<void()> work) {
    if (m_gateOpen)
        PostToMainLoop(m_alive, std::move(work));
    else
        m_gated.push_back(std::move(work));
}

// The flag is set before posting, so work queued from inside a posted item goes straight to the
// main loop instead of into the emptied list.
void PTServer::OpenGate() {
    m_gateOpen = true;
    // Moving out and then clearing leaves m_gated definitely empty; the items are posted in the
    // order they were queued.
    auto queued = std::move(m_gated);
    m_gated.clear();
    for (auto& work : queued) PostToMainLoop(m_alive, std::move(work));
}

// An OpenUrl or OpenDocument that arrived before this call has already set m_gotLaunchEvent, so
// the launcher is skipped; if it did not, the launcher is queued first, ahead of anything queued
// later.
void PTServer::DidFinishLaunching() {
    if (!m_gotLaunchEvent) LaunchWindowsExe();  // an untitled start runs the launcher
    m_menusEnabled = false;
    m_ui.SetMenusEnabled(false);
    // A missing key reads as empty, which differs from any non-empty version, so a fresh install
    // or an unreadable store shows the splash. Example: recorded "0.9", version "1.0" is an
    // upgrade; recorded "1.0B", version "1.0b" compares equal ignoring case and shows nothing.
    std::string recorded = m_defaults.GetString("FirstRunVersion").value_or("");
    if (g_ascii_strcasecmp(recorded.c_str(), m_options.version.c_str()) != 0) {
        bool upgrade = !recorded.empty();
        HY_LOG(LL_Status, kCategory, "PTServerOEM::firstRun", "first run of version %s (%s)",
               m_options.version.c_str(), upgrade ? "upgrade" : "new installation");
        m_ui.ShowFirstRunSplash();
        // The recorded version is overwritten only when it differs, so a case-only difference
        // keeps the old spelling.
        m_defaults.SetString("FirstRunVersion", m_options.version);
    }
    // After this call has returned: the helper server is ready, and every queued launch runs.
    PostToMainLoop(m_alive, [this] {
        // Set before OpenGate so the queued launches see helperServerReady as true when their
        // environment is built.
        m_helperReady = true;
        OpenGate();
    });
    m_menusEnabled = true;
    m_ui.SetMenusEnabled(true);
}

void PTServer::LaunchWindowsExe() {
    // Guards against a second launcher, and against one after a URL or document start, which set
    // m_primaryScheduled themselves.
    if (m_primaryScheduled) return;
    ShellCommand command = PrimaryCommand(m_options.porticoRoot);
    LaunchArgs args;
    args.primaryOEMapp = true;
    args.icon = m_options.applicationIcon;
    // The command and args are copied into the closure because the launch may run long after this
    // call returns.
    QueueBehindGate([this, command, args] { ForkExecCommand(command, args); });
    m_primaryScheduled = true;
}

// The launch event is recorded before the checks, so even an empty or private-scheme URL stops
// DidFinishLaunching from running the launcher while starting nothing itself.
void PTServer::OpenUrl(const std::string& url, const std::string& bottle) {
    m_gotLaunchEvent = true;
    // The scheme comparison ignores case, so "COM.…" matches the private scheme as well.
    if (url.empty() || g_ascii_strcasecmp(UrlScheme(url).c_str(),
                                          "com.tessaline.private-larkspur-app-scheme") == 0)
        return;
    ShellCommand command = UrlCommand(m_options.porticoRoot, bottle, url);
    QueueBehindGate([this, command] { ForkExecCommand(command, LaunchArgs{}); });
    m_primaryScheduled = true;  // a start by URL does not also start the launcher
}

// Marks the primary task as scheduled so the launcher does not run alongside the document.
void PTServer::OpenDocument(const std::string& path, const std::string& bottle) {
    m_gotLaunchEvent = true;
    m_primaryScheduled = true;
    QueueBehindGate([this, path, bottle] { RunClient(path, bottle); });
}

// Called from the gate, and can be called directly once start-up is done; it launches the document
// command and then records it as a recent item, with an empty bottle stored as no bottle.
void PTServer::RunClient(const std::string& path, const std::string& bottle) {
    LaunchArgs args;
    args.icon = "text-x-generic";
    args.doc = path;
    ForkExecCommand(DocumentCommand(m_options.porticoRoot, bottle, path), args);
    m_recent.Add(path, bottle.empty() ? std::nullopt : std::optional<std::string>(bottle));
    m_ui.RecentItemsChanged();
}

// The working directory falls back to the home directory; feedback is started before the
// environment is built so its socket path can be passed to the task.
void PTServer::ForkExecCommand(const ShellCommand& command, const LaunchArgs& args) {
    TaskEntry entry;
    entry.args = args;
    HostTaskSpec spec;
    spec.workingDirectory = args.workdir.empty() ? HomeDirectory() : args.workdir;
    if (!args.icon.empty()) StartLaunchNotify(entry, args.icon);
    // The command text is run by /bin/sh -c, so ShellCommand must already carry the quoting that
    // keeps paths and URLs as single arguments.
    spec.argv = {"/bin/sh", "-c", command.Text()};
    spec.shareTerminal = m_options.tasksShareTerminal;
    TaskEnvironmentInputs in;
    in.porticoRoot = m_options.porticoRoot;
    // Each input is read at launch time, so a task started before the gate opened would see the
    // helper server as not ready.
    in.helperServerReady = m_helperReady;
    in.launchNotifySocket = entry.feedback ? entry.feedback->SocketPath() : "";
    in.loaderSocket = m_loader ? m_loader->SocketPath() : "";
    in.disableWineIntegration = m_defaults.GetBool("DisableWineIntegration", false);
    spec.environment = TaskEnvironment(CurrentEnvironment(), in);

    std::string error;
    auto task = HostTask::Launch(
        spec,
        [this, alive = std::weak_ptr<bool>(m_alive)](HostTask& t, int status, const std::string&,
                                                     const std::string& errors) {
            if (alive.lock()) TaskEnded(&t, status, errors);
        },
        error);
    // On failure the feedback is taken out of m_feedback before `entry` goes out of scope, since
    // the list keeps raw pointers and the LaunchFeedbackInfo is destroyed with the entry. No task
    // is counted, so the host does not quit over it.
    if (!task) {
        HY_LOG(LL_Error, kCategory, "PTServer::forkExecCommand",
               "Exception when launching task: %s\n    for command: %s\n", error.c_str(),
               command.Text().c_str());
        if (entry.feedback) {
            m_feedback.Remove(entry.feedback.get());
        }
        m_ui.ShowAlert(
            {Format("%s could not open the document or program.", m_options.applicationName),
             "An error occurred when attempting to launch a new task.", "OK", args.icon});
        return;
    }
    ++m_runningTasks;
    // The raw pointer is taken before the move so it can serve as the map key that TaskEnded
    // receives back from the callback.
    HostTask* key = task.get();
    entry.task = std::move(task);
    m_tasks.emplace(key, std::move(entry));
}

// Start returns null when the socket cannot be set up, for instance when its path is too long; the
// launch then goes ahead with no splash.
void PTServer::StartLaunchNotify(TaskEntry& entry, const std::string& icon) {
    entry.feedback = LaunchFeedbackInfo::Start(icon, m_options.feedbackDirectory);
    if (!entry.feedback) return;  // the launch runs without feedback
    m_feedback.Add(entry.feedback.get());
    StartFeedbackTimer();
    // Ticking at once shows the splash now rather than one timer period later.
    FeedbackTick();  // fire now
}

void PTServer::StartFeedbackTimer() {
    // A non-zero id means a timer is already running; a GLib source id is never 0, so 0 marks no
    // timer.
    if (m_feedbackTimer != 0) return;
    m_feedbackTimer = g_timeout_add(
        kFeedbackTickMs,
        [](gpointer self) -> gboolean {
            static_cast<PTServer*>(self)->FeedbackTick();
            // The timer keeps running; only FeedbackTick stops it, once the list is empty.
            return G_SOURCE_CONTINUE;
        },
        this);
}

void PTServer::StopFeedbackTimer() {
    if (m_feedbackTimer != 0) g_source_remove(m_feedbackTimer);
    m_feedbackTimer = 0;
}

// Each call advances every pending launch; Tick reports whether any still draws. The launch splash
// is held back while the first-run splash is showing.
void PTServer::FeedbackTick() {
    if (m_feedback.Empty()) {
        StopFeedbackTimer();  // parked until the next launch
        m_ui.CloseSplashes();
        return;
    }
    bool draw = m_feedback.Tick();
    m_ui.ShowSplash(draw && !m_ui.FirstRunSplashShowing());
}

// An unknown task is ignored. The entry is moved out and erased before anything else, so alerts or
// quitting below see the task as gone.
void PTServer::TaskEnded(HostTask* task, int status, const std::string& errorOutput) {
    auto it = m_tasks.find(task);
    if (it == m_tasks.end()) return;
    TaskEntry entry = std::move(it->second);
    m_tasks.erase(it);
    HandleErrorOutput(entry, errorOutput);
    if (entry.feedback) {
        entry.feedback->End();
        m_feedback.Remove(entry.feedback.get());
        // Re-ticking after removal closes the splash at once when this was the last pending
        // launch.
        FeedbackTick();
    }
    --m_runningTasks;
    HY_LOG(LL_Status, kCategory, "PTServerOEM::taskTerminated", "Running tasks: %d",
           m_runningTasks);
    // Example: launcher and document both running gives 2; the first exit leaves 1 and nothing
    // happens, the second reaches 0 and asks to terminate, quitting now only when ShouldTerminate
    // says so; with bottles, ShutdownFinished quits later.
    if (m_runningTasks == 0) {
        HY_LOG(LL_Status, kCategory, "PTServerOEM::taskTerminated",
               "The primary OEM task just exited.  Time to close down.");
        if (ShouldTerminate()) m_ui.Quit();
    }
    // The task object goes with `entry`, after its callback has returned.
    PostToMainLoop(m_alive, [holder = std::make_shared<TaskEntry>(std::move(entry))] {});
}

// Only two known messages raise an alert, checked in order, so output containing both gets the
// "(error 31)" one; any other non-empty output is logged only. The title names the document when
// the launch had one.
void PTServer::HandleErrorOutput(const TaskEntry& entry, const std::string& errorOutput) {
    if (errorOutput.empty()) return;
    HY_LOG(LL_Status, kCategory, "PTServer::taskErrorOutput", "Task error output: %s\n",
           errorOutput.c_str());
    const std::string& app = m_options.applicationName;
    const std::string& doc = entry.args.doc;
    HostAlert alert;
    alert.icon = entry.args.icon;
    if (Contains(errorOutput, "(error 31)")) {
        alert.title = doc.empty() ? Format("%s was unable to open this document.", app)
                                  : Format("%1$s was unable to open %2$s.", app, doc);
        alert.text =
            "Possible reasons for this error are:\n\n"
            "\u2022 The application associated with this document has been deleted\n"
            "\u2022 The application associated with this document is not in the default bottle\n";
        m_ui.ShowAlert(alert);
    } else if (Contains(errorOutput, "No such file or directory")) {
        alert.title = doc.empty() ? Format("%s was unable to start this application.", app)
                                  : Format("%1$s was unable to start %2$s.", app, doc);
        alert.text = "Probably it has been uninstalled or its bottle has been deleted.\n";
        m_ui.ShowAlert(alert);
    }
}

// Three outcomes: already shut down answers true; a shutdown in progress answers false; without a
// bottle collection the host shuts down here, running the waiting callbacks, and answers true.
bool PTServer::ShouldTerminate() {
    if (m_shutDown) return true;
    if (m_quitting) return false;
    if (m_bottles == nullptr) {
        m_shutDown = true;
        EndLaunchFeedback();
        auto then = std::move(m_afterShutdown);
        for (auto& f : then) f();
        return true;
    }
    // With bottles, the answer is false now and ShutdownFinished later decides whether to quit.
    m_quitting = true;
    ShutDownBottles();
    return false;
}

// The bottle pointer and a weak reference are captured up front; the thread itself never touches
// bottles directly, but runs each call through RunOnMainLoop.
void PTServer::ShutDownBottles() {
    BottleCollection* bottles = m_bottles;
    std::weak_ptr<bool> alive = m_alive;
    std::thread([this, bottles, alive] {
        bool force = false;
        std::vector<std::string> names;
        // Names are collected first, so the step loop works on a fixed list.
        RunOnMainLoop([&] {
            for (const auto& b : bottles->Bottles()) names.push_back(b.name);
        });
        bool ok = true;
        // Each bottle gets pre_quit, quit and post_quit in that order before the next bottle; a
        // refusal ends the whole loop with ok false, so later steps and bottles are skipped.
        for (const auto& name : names) {
            for (const char* step : {"pre_quit", "quit", "post_quit"}) {
                bool agreed = false;
                RunOnMainLoop([&] {
                    HY_LOG(LL_Status, kCategory, "PTServer::shutDownBottles", "bottle %s: %s",
                           name.c_str(), step);
                    agreed = bottles->QuitStep(name, step, force);
                });
                if (!agreed && !force) {
                    HY_LOG(LL_Status, kCategory, "PTServer::shutDownBottles", "Canceling shutdown");
                    ok = false;
                    break;
                }
                if (!agreed)
                    HY_LOG(LL_Status, kCategory, "PTServer::shutDownBottles", "Forcing shutdown");
            }
            if (!ok) break;
        }
        if (force)
            for (const auto& name : names) RunOnMainLoop([&] { bottles->ForceQuit(name); });
        // The result is delivered on the main loop and only when the server still exists.
        RunOnMainLoop([&] {
            if (alive.lock()) ShutdownFinished(ok);
        });
    }).detach();
}

// m_quitting is cleared in both outcomes so a later terminate request can try again.
void PTServer::ShutdownFinished(bool ok) {
    m_quitting = false;
    if (!ok) return;  // a bottle refused: the host keeps running
    m_shutDown = true;
    EndLaunchFeedback();
    auto then = std::move(m_afterShutdown);
    m_afterShutdown.clear();
    for (auto& f : then) f();
    m_ui.Quit();
}

// Callbacks registered before shutdown run once, in registration order, from ShouldTerminate or
// ShutdownFinished.
void PTServer::WhenShutDown(std::function<void()> then) {
    if (m_shutDown)
        then();
    else
        m_afterShutdown.push_back(std::move(then));
}

// Removing each feedback from the list and then destroying it deletes its socket file; the final
// tick stops the timer and closes the splashes because the list is now empty.
void PTServer::EndLaunchFeedback() {
    // The process may end without this object being destroyed (Wine ends it with exit()), so the
    // sockets go now; tasks still running keep running without feedback.
    for (auto& [task, entry] : m_tasks) {
        if (!entry.feedback) continue;
        m_feedback.Remove(entry.feedback.get());
        entry.feedback.reset();
    }
    FeedbackTick();
}

// Stops the feedback timer and shuts the loader down, if one is set.
void PTServer::WillTerminate() {
    StopFeedbackTimer();
    if (m_loader) m_loader->Shutdown();
}

}  // namespace larkhost
