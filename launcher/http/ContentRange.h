// The Content-Range header of a partial answer ("bytes 100-199/200"), read from the raw response
// headers, for the engines that resume a download.
#pragma once

#include <cstdint>
#include <string>

struct ContentRange {
    uint64_t first = 0;
    uint64_t last = 0;
    uint64_t total = 0;
};

// Finds the Content-Range header in `rawHeaders` (CRLF-separated lines, any case of the name) and
// reads it. False when there is none, or it is not "bytes FIRST-LAST/TOTAL" with decimal numbers,
// FIRST <= LAST < TOTAL (an unknown total, "*", is refused too).
bool ParseContentRange(const std::string& rawHeaders, ContentRange& range);
