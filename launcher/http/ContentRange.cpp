/*
 * Finds and parses the first Content-Range header line in a raw header block, checking the numbers
 * for order and overflow before storing them.
 */
#include "ContentRange.h"

#include <cctype>

namespace {

// Reads a decimal number at `at`, moving past it; false without a digit or past 2^63.
bool ReadNumber(const std::string& text, size_t& at, uint64_t& value) {
    size_t start = at;
    value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        // Stops before value * 10 + digit could leave 64 bits. The largest value accepted before
        // another digit is (2^63 - 1) / 10.
        if (value > (UINT64_MAX >> 1) / 10) return false;
        value = value * 10 + static_cast<uint64_t>(text[at] - '0');
        ++at;
    }
    return at > start;
}

// Whether `text` at `at` starts with `lower` (lower case), in any case.
bool StartsWithNoCase(const std::string& text, size_t at, const char* lower, size_t length) {
    // The caller passes an offset within text, so the subtraction does not wrap.
    if (text.size() - at < length) return false;
    for (size_t i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != lower[i]) return false;
    return true;
}

}  // namespace

bool ParseContentRange(const std::string& rawHeaders, ContentRange& range) {
    constexpr const char kName[] = "content-range:";
    constexpr size_t kNameLength = sizeof kName - 1;
    size_t line = 0;
    while (line < rawHeaders.size()) {
        size_t end = rawHeaders.find('\n', line);
        if (end == std::string::npos) end = rawHeaders.size();
        // The line must be longer than the name, so a bare "content-range:" line is skipped.
        if (end - line > kNameLength && StartsWithNoCase(rawHeaders, line, kName, kNameLength)) {
            std::string value = rawHeaders.substr(line + kNameLength, end - line - kNameLength);
            // Trailing CR, spaces and tabs are cut. Example: "Content-Range: bytes 100-199/200\r"
            // leaves " bytes 100-199/200", which is read as first 100, last 199 and total 200.
            while (!value.empty() &&
                   (value.back() == '\r' || value.back() == ' ' || value.back() == '\t'))
                value.pop_back();
            size_t at = value.find_first_not_of(" \t");
            // The unit is matched case-sensitively. The first matching header decides the result,
            // and a malformed one ends the search without looking for another.
            if (at == std::string::npos || value.compare(at, 6, "bytes ") != 0) return false;
            at += 6;
            ContentRange read;
            if (!ReadNumber(value, at, read.first) || at >= value.size() || value[at++] != '-')
                return false;
            if (!ReadNumber(value, at, read.last) || at >= value.size() || value[at++] != '/')
                return false;
            if (!ReadNumber(value, at, read.total) || at != value.size()) return false;
            if (read.first > read.last || read.last >= read.total) return false;
            range = read;
            return true;
        }
        line = end + 1;
    }
    return false;
}
