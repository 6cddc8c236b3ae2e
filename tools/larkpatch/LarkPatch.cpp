/*
 * Runs one batch patch for the parsed options on the calling thread and prints its progress.
 * PrintingBatch overrides the BatchPatcher callbacks: each file and package event prints a tagged
 * line and bumps the counters that feed the final summary. On a terminal, a bytes line built by
 * TransferMeter is kept under the file lines by erasing it before each line and redrawing it
 * after. RunLarkPatch starts the launcher log, loads the message modules, picks the session count,
 * then initializes and starts the batch. It pumps the thread's event loop until the batch reports
 * an end or the stop limit runs out, and derives the exit code from stopped, failure or success.
 */
#include "LarkPatch.h"

#include <cstdio>
#include <ostream>
#include <string>

#include "BatchPatcher.h"
#include "ByteProgressText.h"
#include "DownloadSessions.h"
#include "HYThread.h"
#include "HYTimer.h"
#include "LauncherLog.h"
#include "MessageManager.h"
#include "OsSysCalls.h"
#include "StopRequestEvent.h"
#include "TransferMeter.h"

namespace {

// How long a stopped batch may take to end before larkpatch ends without it.
constexpr uint32_t kStopLimitMs = 5000;

// The batch patcher with a line for every file and package.
class PrintingBatch : public BatchPatcher {
public:
    // downloadSessions goes to BatchPatcher unchanged.
    PrintingBatch(std::ostream& out, bool terminal, int downloadSessions)
        : BatchPatcher(downloadSessions), m_out(out), m_terminal(terminal) {}

    // Takes the bytes line away (before the summary).
    void EndStatus() {
        // "\r\033[K" returns to the start of the line and clears it, removing the drawn bytes
        // line.
        if (!m_statusShown) return;
        m_out << "\r\033[K" << std::flush;
        m_statusShown = false;
    }

    // Every end callback sets done, and RunLarkPatch's loop waits on it; the counters below feed
    // the summary line.
    bool done = false;
    int failure = 0;
    bool stopped = false;
    uint32_t checked = 0;
    uint32_t fetched = 0;
    uint64_t bytesDownloaded = 0;

protected:
    // Success sets only done: failure stays 0 and stopped stays false, which gives exit 0.
    void OnBatchPatchSuccessful(uint32_t) override { done = true; }
    void OnBatchPatchFailed(int code) override {
        // A failure reported as code 0 is turned into PF_FileDownloadFailed, so a failed batch
        // never ends with exit status 0.
        failure = code == 0 ? PF_FileDownloadFailed : code;
        done = true;
    }
    void OnBatchStopped() override {
        stopped = true;
        done = true;
    }
    void OnPackageStarted(const std::string& package) override { Line("package", package); }
    // The status text is emptied as well as erased, so no bytes line is redrawn after the package
    // line; this line flushes itself instead of going through DrawStatus.
    void OnPackageCompleted(const std::string& package, uint32_t altered, uint64_t downloaded, uint64_t) override {
        bytesDownloaded += downloaded;
        m_status.clear();
        ClearStatus();
        m_out << "done      " << package << " (" << altered << " files changed)\n" << std::flush;
    }
    void OnPackageFailed(const std::string& package, int code, uint64_t downloaded, uint64_t) override {
        bytesDownloaded += downloaded;
        m_status.clear();
        ClearStatus();
        m_out << "failed    " << package << " (" << PatchFailureName(code) << ", " << code << ")\n" << std::flush;
    }
    void OnFileUnchanged(const std::string& path) override {
        // checked counts unchanged and changed files alike, while fetched counts only changed
        // ones: a second run of the test reports "3 files checked, 0 fetched".
        ++checked;
        Line("current", path);
    }
    void OnFileChanged(const std::string& path) override {
        ++checked;
        ++fetched;
        Line("fetched", path);
    }
    void OnFileRetried(const std::string& path, uint32_t failures) override {
        ClearStatus();
        // The retry line is not flushed here; DrawStatus decides that.
        m_out << "retry     " << path << " (" << failures << ")\n";
        DrawStatus();
    }
    void OnByteProgress(uint64_t bytesDone, uint64_t bytesTotal, uint64_t bytesReceived) override {
        // Only a terminal gets the bytes line, so on a file or a pipe the meter is never sampled.
        if (!m_terminal) return;
        m_meter.Sample(HY_OS::SysCalls().MonotonicMs(), bytesDone, bytesTotal, bytesReceived);
        ByteProgress progress;
        m_meter.Fill(progress);
        m_status = LarkUi::ByteProgressText(progress);
        ClearStatus();
        DrawStatus();
    }

private:
    // "%-9s " pads the tag to nine characters plus a space: "fetched" becomes "fetched   " and
    // "package" becomes "package   ", the prefixes the tests look for.
    void Line(const char* what, const std::string& text) {
        char tag[16];
        std::snprintf(tag, sizeof tag, "%-9s ", what);
        ClearStatus();
        m_out << tag << text << '\n';
        DrawStatus();
    }
    // The bytes line stays below the file lines: taken away before a file line, drawn after it.
    void ClearStatus() {
        // Erases only when a bytes line is actually on screen, so file and pipe output never
        // receives escape codes.
        if (m_statusShown) m_out << "\r\033[K";
        m_statusShown = false;
    }
    // A terminal sees every line at once; a file or a pipe gets them in blocks at least every
    // quarter second, as one write per file line would cost more than checking a small file.
    void DrawStatus() {
        // The status is written without a newline, so the next ClearStatus can erase it in place.
        if (m_terminal && !m_status.empty()) {
            m_out << m_status;
            m_statusShown = true;
        }
        uint64_t now = HY_OS::SysCalls().MonotonicMs();
        // On a file or a pipe, lines stay buffered until 250 ms have passed since the last flush;
        // m_lastFlushMs starts at 0, so the first call flushes once the monotonic clock reads 250
        // ms or more.
        if (m_terminal || now - m_lastFlushMs >= kPipeFlushMs) {
            m_out << std::flush;
            m_lastFlushMs = now;
        }
    }

    std::ostream& m_out;
    const bool m_terminal;
    TransferMeter m_meter;
    std::string m_status;
    bool m_statusShown = false;
    static constexpr uint64_t kPipeFlushMs = 250;
    uint64_t m_lastFlushMs = 0;
};

}  // namespace

int RunLarkPatch(const LarkPatchOptions& options, std::ostream& out, std::ostream& err) {
    // A log that cannot be opened ends the run with LPE_Setup before anything else is set up.
    if (HYLog::StartLauncherLog(options.log) != 0) {
        err << "larkpatch: cannot open the log file " << options.log << "\n";
        return LPE_Setup;
    }
    // Stays LPE_Setup when the message modules or the cache folder fail.
    int exitCode = LPE_Setup;
    {
        // The inner block destroys the batch, timer and stop watcher before StopLogging runs.
        MessageManager& messages = MessageManager::GetSingleton();
        bool loaded = true;
        // The && stops at the first module that fails; later modules are not tried.
        for (const char* module : {"BaseMessages", "ExtendedBaseMessages", "PatchMessages"})
            loaded = loaded && messages.LoadMessageModule(options.data, module);
        HYThread* thread = HYThread::Current();
        DownloadSessionsSetting sessions = DownloadSessionsFromEnvironment();
        // A nonzero --sessions replaces the environment's setting along with any problem it
        // reported; a problem is printed only as a warning.
        if (options.sessions != 0) sessions = {options.sessions, {}};
        if (!sessions.problem.empty()) err << "larkpatch: " << sessions.problem << "\n";
        PrintingBatch batch(out, options.terminal, sessions.sessions);
        batch.SetLocale(options.locale);
        batch.SetVerifyAll(options.verify);
        if (!loaded) {
            err << "larkpatch: the message modules could not be loaded from " << options.data << "\n";
        } else if (!batch.Initialize(options.install, options.data, options.cache, options.host, options.port,
                                     false)) {
            err << "larkpatch: cannot create the folder " << options.cache << "\n";
        } else {
            for (const std::string& package : options.packages) batch.AddPackage(package, 1, true);
            uint64_t started = HY_OS::SysCalls().MonotonicMs();
            // A stop (Ctrl-C, SIGTERM) asks the batch to stop; a batch that has not ended a few
            // seconds later is left as it stands, so that a stop always ends the run.
            bool stopAsked = false;
            bool gaveUp = false;
            // Fires only once started by a stop request, and only marks gaveUp for the loop below.
            CallbackTimer stopLimit([&] { gaveUp = true; }, "larkpatch stop limit", __FILE__, __LINE__);
            StopRequestEvent stopRequest([&] {
                // Later stop requests are ignored, so the limit still counts from the first one.
                if (stopAsked) return;
                stopAsked = true;
                err << "larkpatch: stopping\n" << std::flush;
                batch.Stop();
                stopLimit.StartTimer(kStopLimitMs);
            });
            batch.Start();
            while (!batch.done && !gaveUp) thread->RunOnce(true, true);
            // Stops the limit timer so it cannot fire after the loop has ended.
            stopLimit.Stop();
            // The bytes line is erased before the summary, so the summary never shares its line;
            // the terminal test checks for no "\033[K" after it.
            batch.EndStatus();
            double seconds = static_cast<double>(HY_OS::SysCalls().MonotonicMs() - started) / 1000.0;
            char summary[160];
            std::snprintf(summary, sizeof summary,
                          "larkpatch: %u files checked, %u fetched, %llu bytes downloaded in %.2f s\n", batch.checked,
                          batch.fetched, static_cast<unsigned long long>(batch.bytesDownloaded), seconds);
            out << summary << std::flush;
            // A stop wins over a failure: a stopped batch or one given up on always exits 130.
            if (batch.stopped || gaveUp) {
                err << "larkpatch: stopped\n";
                exitCode = 130;
            } else if (batch.failure != 0) {
                err << "larkpatch: patch failed: " << PatchFailureName(batch.failure) << " (" << batch.failure << ")\n";
                exitCode = batch.failure;
            } else {
                exitCode = LPE_Success;
            }
        }
        // A few passes let the closing session and the download threads finish.
        for (int i = 0; i < 5; ++i) thread->RunOnce(false, true);
    }
    HYLog::StopLogging();
    return exitCode;
}
