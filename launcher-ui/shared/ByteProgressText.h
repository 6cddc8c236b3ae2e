// The text that tells a download's bytes, speed and time left, as every front-end shows it:
// "312 / 480 MB · 5.2 MB/s · 32 s left". One unit throughout: 1 MB is 10^6 bytes.
#pragma once

#include <string>

#include "WindowLibraryExports.h"

namespace LarkUi {

// The text for `progress` (UTF-8); empty when no download runs (a zero total). The speed and the
// time left appear once they are known; while the download is stalled, "Waiting for the server…"
// and the seconds waited take their place.
std::string ByteProgressText(const ByteProgress& progress);

// "312 MB", "4.5 MB", "0.38 MB": a byte count in MB with the digits that matter at its size.
std::string MegabytesText(double bytes);
// "32 s", "4 min 05 s", "1 h 02 min": a duration rounded to the second (to the minute past an
// hour).
std::string DurationText(double seconds);

}  // namespace LarkUi
