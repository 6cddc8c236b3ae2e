#include "TransferMeter.h"

#include <cmath>

void TransferMeter::Reset() { *this = TransferMeter(); }

void TransferMeter::Sample(uint64_t nowMs, uint64_t bytesDone, uint64_t bytesTotal,
                           uint64_t bytesReceived) {
    // A counter that went back, or a clock that did, belongs to another measurement.
    if (m_started && (bytesReceived < m_received || nowMs < m_nowMs)) Reset();
    uint64_t doneBefore = m_done;
    m_done = bytesDone;
    m_total = bytesTotal;
    if (!m_started) {
        m_started = true;
        m_startMs = m_intervalStartMs = m_lastByteMs = m_nowMs = nowMs;
        m_startBytes = m_intervalStartBytes = m_received = bytesReceived;
        return;
    }
    m_nowMs = nowMs;
    if (bytesReceived != m_received || bytesDone != doneBefore) m_lastByteMs = nowMs;
    m_received = bytesReceived;
    if (!m_rateKnown) {
        // The first rate is the plain average since the start, once that covers long enough.
        uint64_t since = nowMs - m_startMs;
        if (since < kFirstRateMs) return;
        m_rate =
            static_cast<double>(bytesReceived - m_startBytes) * 1000.0 / static_cast<double>(since);
        m_rateKnown = true;
        m_intervalStartMs = nowMs;
        m_intervalStartBytes = bytesReceived;
        return;
    }
    uint64_t elapsed = nowMs - m_intervalStartMs;
    if (elapsed < kIntervalMs) return;
    double rate = static_cast<double>(bytesReceived - m_intervalStartBytes) * 1000.0 /
                  static_cast<double>(elapsed);
    m_intervalStartMs = nowMs;
    m_intervalStartBytes = bytesReceived;
    // Each interval is blended in by how long it lasted, so that samples at uneven spacing weigh
    // what their time is worth.
    double weight = 1.0 - std::exp(-static_cast<double>(elapsed) / kSmoothingMs);
    m_rate += (rate - m_rate) * weight;
}

bool TransferMeter::BytesPerSecond(double& rate) const {
    if (!m_rateKnown) return false;
    rate = m_rate;
    return true;
}

bool TransferMeter::SecondsLeft(double& seconds) const {
    double rate = 0;
    // Below one byte a second the figure would mean nothing (and a zero would divide by zero).
    if (!BytesPerSecond(rate) || !(rate >= 1.0)) return false;
    uint64_t left = m_total > m_done ? m_total - m_done : 0;
    seconds = static_cast<double>(left) / rate;
    return true;
}
