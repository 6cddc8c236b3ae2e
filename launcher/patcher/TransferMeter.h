// The speed and the time left of a download, worked out from samples of its byte counts. The
// speed is the rate at which bytes arrive from the network, smoothed over a few seconds so that
// it reads steadily; the time left is the bytes still to be done divided by that speed. Bytes
// done may jump (a file found current, a resumed file) without any network time; the time left
// follows them while the speed does not.
#pragma once

#include <cstdint>

class TransferMeter {
  public:
    // Rates are measured over intervals at least this long.
    static constexpr uint64_t kIntervalMs = 500;
    // Before the first rate is told, bytes must have been watched this long.
    static constexpr uint64_t kFirstRateMs = 1000;
    // The time constant of the smoothing: a change of speed shows two-thirds after this long.
    static constexpr double kSmoothingMs = 5000.0;
    // No byte for this long counts as a stall.
    static constexpr uint64_t kStallMs = 15000;

    // Forgets everything: the next sample starts a new measurement.
    void Reset();
    // One sample at `nowMs` (monotonic): bytes done of `bytesTotal`, and `bytesReceived`, the
    // network bytes received so far by whatever counter the caller keeps (it only has to grow).
    void Sample(uint64_t nowMs, uint64_t bytesDone, uint64_t bytesTotal, uint64_t bytesReceived);

    uint64_t BytesDone() const { return m_done; }
    uint64_t BytesTotal() const { return m_total; }
    // Bytes per second; false while not known yet.
    bool BytesPerSecond(double& rate) const;
    // Seconds until every byte is done at the present speed; false while the speed is unknown or
    // zero.
    bool SecondsLeft(double& seconds) const;
    // Milliseconds since the last byte arrived or was done (a file found current moves the bytes
    // done without the network), or since the measurement began when none has, as of the last
    // sample.
    uint64_t MsSinceLastByte() const { return m_started ? m_nowMs - m_lastByteMs : 0; }
    // Fills a record that has the fields bytesDone, bytesTotal, bytesPerSecond, secondsLeft and
    // stalledSeconds (such as the window's ByteProgress); the speed and time left are -1 while not
    // known, the stalled seconds 0 unless Stalled().
    template <typename Record>
    void Fill(Record& record) const {
        record.bytesDone = m_done;
        record.bytesTotal = m_total;
        double value = 0;
        record.bytesPerSecond = BytesPerSecond(value) ? value : -1;
        record.secondsLeft = SecondsLeft(value) ? value : -1;
        record.stalledSeconds = Stalled() ? static_cast<uint32_t>(MsSinceLastByte() / 1000) : 0;
    }
    // Whether no byte arrived for kStallMs or more.
    bool Stalled() const { return MsSinceLastByte() >= kStallMs; }

  private:
    bool m_started = false;
    uint64_t m_startMs = 0;
    uint64_t m_nowMs = 0;
    uint64_t m_done = 0;
    uint64_t m_total = 0;
    uint64_t m_startBytes = 0;
    uint64_t m_intervalStartMs = 0;
    uint64_t m_intervalStartBytes = 0;
    uint64_t m_received = 0;
    uint64_t m_lastByteMs = 0;
    bool m_rateKnown = false;
    double m_rate = 0;
};
