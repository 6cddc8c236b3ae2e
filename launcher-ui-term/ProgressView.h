// The two progress bars of the terminal front-end: the file bar (overlay text and percent) and the
// total bar (overlay and percent), with the download's bytes, speed and time left below them as
// the launcher reports them. A launcher that reports percentages only gets a speed and time left
// worked out from how fast the percent grows. On a terminal the bars are drawn in the status area;
// elsewhere each change is one plain line ("File: ...", "Total: ...", and every few seconds
// "Bytes: ...").
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <thread>
#include <utility>

#include "TermOutput.h"
#include "WindowLibraryExports.h"

namespace LarkTerm {

// Percent per second over the last `kWindowMs` of samples; the time left follows from it.
class RateEstimator {
  public:
    static constexpr uint64_t kWindowMs = 20000;

    // A sample of `percent` at `nowMs`. A percent lower than the last one starts over.
    void Add(uint64_t nowMs, unsigned percent);
    void Reset() { m_samples.clear(); }
    // Percent per second; false while there is not enough to say.
    bool PercentPerSecond(double& rate) const;
    // Seconds until 100 percent; false while the rate is unknown or zero.
    bool SecondsLeft(double& seconds) const;

  private:
    std::deque<std::pair<uint64_t, unsigned>> m_samples;
};

// "[#####-----]" `width` characters inside the brackets, filled to `percent` (at most 100).
std::string BarText(unsigned percent, size_t width);
// "1:05" (minutes and seconds) or "1:02:05" with hours.
std::string DurationText(double seconds);

class ProgressView {
  public:
    static constexpr size_t kBarWidth = 24;
    // On a terminal, bar movements closer together than this are drawn together: the launcher
    // may report progress far more often than anyone can read it.
    static constexpr uint64_t kRedrawMs = 100;
    // Without a terminal, the bytes line is written at most this often (and when it ends).
    static constexpr uint64_t kPlainBytesMs = 5000;

    // `clock` answers monotonic milliseconds. The view made last on a thread is that thread's
    // Active() view until it is destroyed.
    explicit ProgressView(TermOutput& output, uint64_t (*clock)() = nullptr);
    ~ProgressView();
    ProgressView(const ProgressView&) = delete;
    ProgressView& operator=(const ProgressView&) = delete;

    // The view the launcher's byte reports go to: the one made last, when asked from its thread.
    static ProgressView* Active();

    // Both bars at 0 with their current file overlay; shown at once and on every change after.
    void Reset(const std::string& totalOverlay);
    // Not drawn any more (the login mode has no bars); changes are kept for the next Reset.
    void Conceal() {
        m_shown = false;
        m_held = false;
    }
    void SetFile(const std::string& overlay, unsigned percent);
    void SetFileOverlay(const std::string& overlay);
    void SetTotal(unsigned percent, uint64_t nowMs);
    void SetTotalOverlay(const std::string& overlay);
    // The download's bytes, speed and time left; a zero total takes the line away.
    void SetBytes(const ByteProgress& progress);

    // Milliseconds until a held-back redraw is due (0: now); -1 when none is waiting.
    int RedrawDueInMs() const;
    // Draws a held-back redraw when its time has come.
    void RedrawIfDue();

    // The lines as a terminal shows them (for tests and the redraw).
    std::string FileLine() const;
    std::string TotalLine() const;
    // The bytes line below the bars; empty while there is none.
    std::string BytesLine() const;

  private:
    enum Changed { CH_File = 1, CH_Total = 2, CH_Bytes = 4 };
    void Show(int changed, bool force = true);
    void Draw();

    TermOutput& m_output;
    std::string m_fileOverlay;
    unsigned m_filePercent = 0;
    std::string m_totalOverlay;
    unsigned m_totalPercent = 0;
    uint64_t (*m_clock)();
    bool m_shown = false;
    bool m_held = false;
    uint64_t m_drawnAtMs = 0;
    RateEstimator m_rate;
    std::string m_lastFilePlain, m_lastTotalPlain;
    // The launcher's byte text (printable); once it has reported bytes, the estimate from the
    // percent is not shown.
    std::string m_bytesText;
    bool m_bytesReported = false;
    bool m_bytesLineDue = false;  // the next plain bytes line is due at once
    bool m_stalled = false;
    uint64_t m_plainBytesAtMs = 0;
    std::string m_lastBytesPlain;
    std::thread::id m_thread;
};

}  // namespace LarkTerm
