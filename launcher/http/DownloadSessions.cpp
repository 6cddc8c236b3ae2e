/*
 * Turns the text of LARK_DOWNLOAD_SESSIONS into a session count. ParseDownloadSessions accepts
 * only one to three decimal digits whose value lies from 1 to kMaxDownloadSessions.
 * DownloadSessionsFromEnvironment keeps the default when the variable is unset or rejected, and in
 * the rejected case fills in the reason for the log.
 */
#include "DownloadSessions.h"

#include "OsEnv.h"

bool ParseDownloadSessions(const std::string& text, int& sessions) {
    // Three digits at most, so the value cannot overflow before the range check. For example "007"
    // is read as 7, while "0" and "33" are refused, and `sessions` is left untouched on every
    // false.
    if (text.empty() || text.size() > 3) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > kMaxDownloadSessions) return false;
    sessions = value;
    return true;
}

DownloadSessionsSetting DownloadSessionsFromEnvironment() {
    DownloadSessionsSetting setting;
    std::string text;
    if (!HY_OS::GetEnv(kDownloadSessionsVariable, text)) return setting;
    if (!ParseDownloadSessions(text, setting.sessions))
        setting.problem = std::string("Ignoring ") + kDownloadSessionsVariable + " '" + text +
                          "': not a whole number from 1 to " +
                          std::to_string(kMaxDownloadSessions) + "; using " +
                          std::to_string(kDefaultDownloadSessions) + " download sessions";
    return setting;
}
