// The player's own settings, chosen in the settings program and kept in the per-user store under
// the launcher's key (the configuration's GameSpecificRegistry), beside the remembered account
// name: the download rate limit, the number of download sessions, and a request to check every
// game file on the next game patch. The launcher reads them at start-up and again when the
// settings program has ended; the environment's LARK_MAX_DOWNLOAD_KBPS and LARK_DOWNLOAD_SESSIONS
// win over the stored values when they hold valid ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DownloadSessions.h"

class UserRegistryStore;

// The value names under the launcher's key.
constexpr const char* kRememberedNameValue = "UserName";
constexpr const char* kDownloadLimitValue = "DownloadLimitKBps";
constexpr const char* kDownloadSessionsValue = "DownloadSessions";
constexpr const char* kVerifyFilesValue = "VerifyFilesOnNextPatch";

// The transfer values found in the store. A value that is there but does not make sense is left
// out and said in `problems`, in words fit for the log.
struct StoredTransferSettings {
    bool hasDownloadLimit = false;
    uint32_t downloadLimitKbps = 0;  // kilobytes per second; 0 means none
    bool hasDownloadSessions = false;
    int downloadSessions = kDefaultDownloadSessions;
    std::vector<std::string> problems;
};
StoredTransferSettings ReadStoredTransferSettings(const UserRegistryStore& store,
                                                  const std::string& key);

// Store one value; false when the store cannot be written.
bool StoreDownloadLimit(UserRegistryStore& store, const std::string& key,
                        uint32_t kilobytesPerSecond);
bool StoreDownloadSessions(UserRegistryStore& store, const std::string& key, int sessions);

// Whether the player asked for every game file to be checked on the next game patch ("1").
bool VerifyFilesRequested(const UserRegistryStore& store, const std::string& key);
// Asks for the check, or withdraws the request.
bool StoreVerifyFilesRequest(UserRegistryStore& store, const std::string& key, bool verify);

// The transfer settings a launcher runs with: each environment variable when it holds a valid
// value, else the stored value, else no limit and the default session count.
struct EffectiveTransferSettings {
    // Whether the limit comes from the environment (a stored limit then is not applied).
    bool limitFromEnvironment = false;
    uint32_t downloadLimitKbps = 0;
    bool sessionsFromEnvironment = false;
    int downloadSessions = kDefaultDownloadSessions;
    // Values ignored, environment and store alike, in words fit for the log.
    std::vector<std::string> warnings;
};
EffectiveTransferSettings ChooseTransferSettings(const UserRegistryStore& store,
                                                 const std::string& key);
