#include "ServedFile.h"

#include <httplib.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>

namespace served {

namespace {

// Cuts every range to a file of `length` bytes; false when one lies wholly outside it.
bool FitRanges(httplib::Ranges& ranges, int64_t length) {
    for (auto& [first, last] : ranges) {
        if (first < 0) {  // the last `last` bytes
            if (last <= 0 || length == 0) return false;
            last = std::min<ssize_t>(last, length);
        } else {
            if (first >= length || (last >= 0 && last < first)) return false;
            if (last < 0 || last >= length) last = length - 1;
        }
    }
    return true;
}

}  // namespace

std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::string RegularFileBelow(const std::string& realRoot, const std::string& relative,
                             bool& outside) {
    outside = false;
    if (realRoot.empty()) return {};
    std::string real = RealPath(realRoot + "/" + relative);
    if (real.empty()) return {};
    outside = real.compare(0, realRoot.size() + 1, realRoot + "/") != 0;
    if (outside || HY_OS::IsDirectory(real)) return {};
    return real;
}

int SendFile(const httplib::Request& req, httplib::Response& res, std::shared_ptr<HY_OS::File> file,
             const std::string& contentType) {
    int64_t length = file->Length();
    // The ranges are applied to the answer after the handler returns, without checking them
    // against its length: ranges that end past the file are cut to it here, and a range that
    // starts past the end is refused.
    httplib::Ranges& ranges = const_cast<httplib::Ranges&>(req.ranges);
    if (length < 0 || !FitRanges(ranges, length)) {
        ranges.clear();
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(std::max<int64_t>(length, 0)));
        return res.status;
    }
    // The status stays for the server to set: 200, or 206 when it applies the ranges.
    res.set_content_provider(static_cast<size_t>(length), contentType.c_str(),
                             [file](size_t offset, size_t size, httplib::DataSink& sink) {
                                 char block[65536];
                                 size_t n = std::min(size, sizeof block);
                                 int64_t got = file->ReadAt(block, n, static_cast<int64_t>(offset));
                                 return got > 0 && sink.write(block, static_cast<size_t>(got));
                             });
    return req.ranges.empty() ? 200 : 206;
}

}  // namespace served
