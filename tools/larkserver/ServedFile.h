// Files answered over HTTP: finding a request's file below a served folder without leaving it,
// and streaming an open file as an answer's body (whole, or the ranges the request names).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "OsFile.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace served {

// The canonical absolute path of `path` (symbolic links followed), or empty when it does not
// exist.
std::string RealPath(const std::string& path);

// The real path of `relative` below the folder whose real path is `realRoot`, when it names a
// regular file there. `outside` is set when the file exists but lies outside the folder (through a
// symbolic link); empty for a missing file, a folder or a file outside.
std::string RegularFileBelow(const std::string& realRoot, const std::string& relative,
                             bool& outside);

// Answers `req` with the file: its bytes, or the request's ranges cut to its length (the server
// sets 200 or 206), or 416 when a range lies wholly past its end. Answers the status meant.
int SendFile(const httplib::Request& req, httplib::Response& res, std::shared_ptr<HY_OS::File> file,
             const std::string& contentType);

}  // namespace served
