/*
 * Keeps the state of two progress bars and a bytes line, and renders it either as a redrawn status
 * area on a terminal or as plain lines elsewhere. Every setter stores its value and calls Show,
 * which on a terminal draws when forced or once kRedrawMs have passed, and otherwise only marks a
 * redraw as held; the owner's loop must call RedrawIfDue, timed by RedrawDueInMs, to draw it.
 * Total percentages also feed a RateEstimator whose speed and time left are shown until byte
 * figures arrive.
 */
#include "ProgressView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ByteProgressText.h"
#include "OsTime.h"

namespace LarkTerm {

namespace {

// The view constructed last, read by Active(); being one pointer, only one view is reachable at a
// time.
ProgressView* g_active = nullptr;

}  // namespace

void RateEstimator::Add(uint64_t nowMs, unsigned percent) {
    // Samples stay in non-decreasing percent order, which keeps the subtraction in
    // PercentPerSecond from wrapping.
    if (!m_samples.empty() && percent < m_samples.back().second) m_samples.clear();
    m_samples.emplace_back(nowMs, percent);
    // At least two samples are always kept. Example: (0 ms, 10), (10000, 20), then adding (25000,
    // 30) drops the first, which is 25000 ms old.
    while (m_samples.size() > 2 && nowMs - m_samples.front().first > kWindowMs)
        m_samples.pop_front();
}

bool RateEstimator::PercentPerSecond(double& rate) const {
    if (m_samples.size() < 2) return false;
    uint64_t elapsed = m_samples.back().first - m_samples.front().first;
    if (elapsed == 0) return false;
    // With (10000, 20) and (25000, 30): 10 * 1000 / 15000, about 0.67 percent per second, and
    // SecondsLeft then gives 70 / 0.67, about 105 seconds.
    rate = (m_samples.back().second - m_samples.front().second) * 1000.0 / elapsed;
    return true;
}

bool RateEstimator::SecondsLeft(double& seconds) const {
    double rate = 0;
    if (!PercentPerSecond(rate) || rate <= 0) return false;
    unsigned last = std::min(m_samples.back().second, 100u);
    seconds = (100 - last) / rate;
    return true;
}

std::string BarText(unsigned percent, size_t width) {
    // Integer division rounds the fill down: 50 percent of 24 gives 12 '#', 99 percent gives 23.
    size_t filled = std::min<unsigned>(percent, 100) * width / 100;
    return "[" + std::string(filled, '#') + std::string(width - filled, '-') + "]";
}

std::string DurationText(double seconds) {
    // Clamped to 0..359999 seconds so the text never exceeds 99:59:59. Example: 3725 gives
    // "1:02:05", 65 gives "1:05".
    long total = std::lround(std::max(0.0, std::min(seconds, 359999.0)));
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                      total % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    }
    return text;
}

std::string ProgressView::FileLine() const {
    char percent[8];
    // The percent is capped at 999 so "%3u%%" fits the buffer; the bar itself stops at 100.
    std::snprintf(percent, sizeof percent, "%3u%%", std::min(m_filePercent, 999u));
    return "File  " + BarText(m_filePercent, kBarWidth) + " " + percent + "  " + m_fileOverlay;
}

std::string ProgressView::TotalLine() const {
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3u%%", std::min(m_totalPercent, 999u));
    std::string line =
        "Total " + BarText(m_totalPercent, kBarWidth) + " " + percent + "  " + m_totalOverlay;
    double rate = 0, left = 0;
    // Nothing is added at 100 percent or once the launcher has sent byte figures, whose own line
    // carries speed and time left.
    if (!m_bytesReported && m_totalPercent < 100 && m_rate.PercentPerSecond(rate)) {
        char speed[32];
        std::snprintf(speed, sizeof speed, "  %.1f %%/s", rate);
        line += speed;
        if (m_rate.SecondsLeft(left)) line += "  " + DurationText(left) + " left";
    }
    return line;
}

std::string ProgressView::BytesLine() const {
    // Six spaces put the bytes text under the bars, past "File  " and "Total ".
    return m_bytesText.empty() ? std::string() : std::string(6, ' ') + m_bytesText;
}

ProgressView::ProgressView(TermOutput& output, uint64_t (*clock)())
    : m_output(output),
      m_clock(clock ? clock : &HY_OS::GetMonotonicMs),
      m_thread(std::this_thread::get_id()) {
    g_active = this;
}

ProgressView::~ProgressView() {
    if (g_active == this) g_active = nullptr;
}

ProgressView* ProgressView::Active() {
    // Calls from any thread other than the constructing one get null, so byte reports made there
    // are dropped.
    return g_active != nullptr && g_active->m_thread == std::this_thread::get_id() ? g_active
                                                                                   : nullptr;
}

void ProgressView::Draw() {
    m_held = false;
    m_drawnAtMs = m_clock();
    if (m_bytesText.empty())
        m_output.Status({FileLine(), TotalLine()});
    else
        m_output.Status({FileLine(), TotalLine(), BytesLine()});
}

int ProgressView::RedrawDueInMs() const {
    if (!m_held) return -1;
    uint64_t now = m_clock();
    // Example: drawn at 1000 ms and asked at 1040 ms, the answer is 60.
    return now >= m_drawnAtMs + kRedrawMs ? 0 : static_cast<int>(m_drawnAtMs + kRedrawMs - now);
}

void ProgressView::RedrawIfDue() {
    if (m_held && m_shown && RedrawDueInMs() == 0) Draw();
}

void ProgressView::Show(int changed, bool force) {
    if (!m_shown) return;
    if (m_output.Terminal()) {
        // On a terminal each draw repaints every line, whatever `changed` names.
        if (force || m_clock() >= m_drawnAtMs + kRedrawMs) {
            Draw();
        } else {
            m_held = true;
        }
        return;
    }
    // One plain line per change, and only when the line itself differs.
    char text[16];
    if (changed & CH_File) {
        std::snprintf(text, sizeof text, " %u%%", m_filePercent);
        std::string line = "File: " + m_fileOverlay + text;
        if (line != m_lastFilePlain) m_output.Line(m_lastFilePlain = line);
    }
    if (changed & CH_Total) {
        std::snprintf(text, sizeof text, " %u%%", m_totalPercent);
        std::string line = "Total: " + m_totalOverlay + text;
        if (line != m_lastTotalPlain) m_output.Line(m_lastTotalPlain = line);
    }
    if ((changed & CH_Bytes) && !m_bytesText.empty()) {
        uint64_t now = m_clock();
        // A plain bytes line is written when it is the first, when kPlainBytesMs have passed since
        // the last, or when SetBytes marked it due, and only if it differs from the last one
        // written.
        bool due =
            m_lastBytesPlain.empty() || now >= m_plainBytesAtMs + kPlainBytesMs || m_bytesLineDue;
        std::string line = "Bytes: " + m_bytesText;
        if (due && line != m_lastBytesPlain) {
            m_output.Line(m_lastBytesPlain = line);
            m_plainBytesAtMs = now;
        }
    }
}

void ProgressView::Reset(const std::string& totalOverlay) {
    m_filePercent = m_totalPercent = 0;
    m_totalOverlay = totalOverlay;
    m_rate.Reset();
    m_held = false;
    m_lastFilePlain.clear();
    m_lastTotalPlain.clear();
    m_bytesText.clear();
    m_bytesReported = m_bytesLineDue = m_stalled = false;
    m_lastBytesPlain.clear();
    m_output.CloseStatus();
    // Reset is what makes a concealed view visible again; the file overlay is kept as it was.
    m_shown = true;
    Show(CH_File | CH_Total);
}

void ProgressView::SetFile(const std::string& overlay, unsigned percent) {
    // A new file is drawn at once; the bar moving along within one file may wait.
    bool newText = overlay != m_fileOverlay;
    m_fileOverlay = overlay;
    m_filePercent = percent;
    Show(CH_File, newText);
}

void ProgressView::SetFileOverlay(const std::string& overlay) {
    m_fileOverlay = overlay;
    Show(CH_File);
}

void ProgressView::SetTotal(unsigned percent, uint64_t nowMs) {
    m_totalPercent = percent;
    m_rate.Add(nowMs, percent);
    Show(CH_Total, percent >= 100);
}

void ProgressView::SetTotalOverlay(const std::string& overlay) {
    m_totalOverlay = overlay;
    Show(CH_Total);
}

void ProgressView::SetBytes(const ByteProgress& progress) {
    std::string text = Printable(LarkUi::ByteProgressText(progress));
    if (text == m_bytesText) return;
    // The line coming or going changes the area's height: drawn at once.
    bool newLine = text.empty() != m_bytesText.empty();
    m_bytesText = std::move(text);
    // Once set this stays until Reset, so the estimate from the percent does not come back during
    // the download.
    if (progress.bytesTotal != 0) m_bytesReported = true;
    // The end of the download, and a stall beginning or ending, are written at once.
    bool stalled = progress.stalledSeconds != 0;
    m_bytesLineDue = (progress.bytesTotal != 0 && progress.bytesDone >= progress.bytesTotal) ||
                     stalled != m_stalled;
    m_stalled = stalled;
    // Forgetting the last plain line makes the next non-empty text due at once.
    if (m_bytesText.empty()) m_lastBytesPlain.clear();
    Show(CH_Bytes, newLine || m_bytesLineDue);
}

}  // namespace LarkTerm
