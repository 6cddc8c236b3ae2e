// How many download sessions fetch files side by side. One session keeps one file in flight at a
// time; several fill a link whose round trips would otherwise leave it idle between files.
#pragma once

#include <string>

constexpr int kDefaultDownloadSessions = 8;
constexpr int kMaxDownloadSessions = 32;
constexpr const char* kDownloadSessionsVariable = "LARK_DOWNLOAD_SESSIONS";

// Reads a session count: a whole number from 1 to kMaxDownloadSessions, nothing else.
bool ParseDownloadSessions(const std::string& text, int& sessions);

struct DownloadSessionsSetting {
    int sessions = kDefaultDownloadSessions;
    // Set when LARK_DOWNLOAD_SESSIONS holds something that is not a session count; the default
    // is used then and the text says why, for the log.
    std::string problem;
};
// The count LARK_DOWNLOAD_SESSIONS asks for, else the default.
DownloadSessionsSetting DownloadSessionsFromEnvironment();
