#include "ByteProgressText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace LarkUi {

namespace {

constexpr double kMegabyte = 1e6;
constexpr const char* kSeparator = " \xC2\xB7 ";  // " · "
constexpr const char* kWaiting = "Waiting for the server\xE2\x80\xA6";

// The number of MB without its unit.
std::string MegabytesNumber(double bytes) {
    double megabytes = std::max(0.0, bytes) / kMegabyte;
    char text[32];
    if (megabytes >= 10 || megabytes == 0)
        std::snprintf(text, sizeof text, "%.0f", megabytes);
    else if (megabytes >= 1)
        std::snprintf(text, sizeof text, "%.1f", megabytes);
    else
        std::snprintf(text, sizeof text, "%.2f", megabytes);
    return text;
}

}  // namespace

std::string MegabytesText(double bytes) { return MegabytesNumber(bytes) + " MB"; }

std::string DurationText(double seconds) {
    // Past 100 days the figure says nothing more.
    long total = std::lround(std::max(0.0, std::min(seconds, 8640000.0)));
    char text[48];
    if (total < 60) {
        std::snprintf(text, sizeof text, "%ld s", total);
    } else if (total < 3600) {
        std::snprintf(text, sizeof text, "%ld min %02ld s", total / 60, total % 60);
    } else {
        long minutes = (total + 30) / 60;
        std::snprintf(text, sizeof text, "%ld h %02ld min", minutes / 60, minutes % 60);
    }
    return text;
}

std::string ByteProgressText(const ByteProgress& progress) {
    if (progress.bytesTotal == 0) return {};
    // A server's extra bytes never show as more done than there is.
    double total = static_cast<double>(progress.bytesTotal);
    double done = std::min(static_cast<double>(progress.bytesDone), total);
    std::string text = MegabytesNumber(done) + " / " + MegabytesText(total);
    // Waiting, a speed and a time left would be stale: the seconds waited say more.
    if (progress.stalledSeconds != 0)
        return text + kSeparator + kWaiting + " " + std::to_string(progress.stalledSeconds) + " s";
    // What is not a finite figure is not known.
    if (!std::isfinite(progress.bytesPerSecond) || progress.bytesPerSecond < 0) return text;
    text += kSeparator + MegabytesText(progress.bytesPerSecond) + "/s";
    if (std::isfinite(progress.secondsLeft) && progress.secondsLeft >= 0 && done < total)
        text += kSeparator + DurationText(progress.secondsLeft) + " left";
    return text;
}

}  // namespace LarkUi
