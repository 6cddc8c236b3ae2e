/*
 * Reads, checks and writes the player's transfer settings and file-check request in a
 * UserRegistryStore, then merges them with environment variables into the settings a launcher runs
 * with. Stored text is parsed with HY_OS::ParseKilobytesPerSecond and ParseDownloadSessions. Text
 * that fails to parse leaves that value out and adds a sentence for the log.
 * ChooseTransferSettings reads the store first, then lets each environment variable replace its
 * own value when that variable is valid.
 */
#include "PlayerSettings.h"

#include "OsEnv.h"
#include "OsHttp.h"
#include "UserRegistryStore.h"

namespace {

// Example: Ignoring("DownloadSessions", "abc", what) gives "Ignoring the stored DownloadSessions
// 'abc': " followed by `what`.
std::string Ignoring(const char* name, const std::string& text, const char* what) {
    return std::string("Ignoring the stored ") + name + " '" + text + "': " + what;
}

}  // namespace

StoredTransferSettings ReadStoredTransferSettings(const UserRegistryStore& store,
                                                  const std::string& key) {
    StoredTransferSettings settings;
    std::string text;
    // A value missing from the store adds no problem; only present but unparsable text does.
    if (store.ReadString(key, kDownloadLimitValue, text)) {
        if (HY_OS::ParseKilobytesPerSecond(text, settings.downloadLimitKbps))
            settings.hasDownloadLimit = true;
        else
            settings.problems.push_back(
                Ignoring(kDownloadLimitValue, text, "not a whole number of kilobytes per second"));
    }
    if (store.ReadString(key, kDownloadSessionsValue, text)) {
        if (ParseDownloadSessions(text, settings.downloadSessions)) {
            settings.hasDownloadSessions = true;
        } else {
            // Set back to the default after a failed parse, so the field reads the same as when
            // the value is absent.
            settings.downloadSessions = kDefaultDownloadSessions;
            settings.problems.push_back(Ignoring(
                kDownloadSessionsValue, text,
                ("not a whole number from 1 to " + std::to_string(kMaxDownloadSessions)).c_str()));
        }
    }
    return settings;
}

bool StoreDownloadLimit(UserRegistryStore& store, const std::string& key,
                        uint32_t kilobytesPerSecond) {
    return store.WriteString(key, kDownloadLimitValue, std::to_string(kilobytesPerSecond));
}

bool StoreDownloadSessions(UserRegistryStore& store, const std::string& key, int sessions) {
    // Counts outside 1 to kMaxDownloadSessions are refused, and nothing is written.
    if (sessions < 1 || sessions > kMaxDownloadSessions) return false;
    return store.WriteString(key, kDownloadSessionsValue, std::to_string(sessions));
}

bool VerifyFilesRequested(const UserRegistryStore& store, const std::string& key) {
    std::string text;
    // Only the exact text "1" counts as a request; "0", "true" or a missing value all mean none.
    return store.ReadString(key, kVerifyFilesValue, text) && text == "1";
}

bool StoreVerifyFilesRequest(UserRegistryStore& store, const std::string& key, bool verify) {
    return store.WriteString(key, kVerifyFilesValue, verify ? "1" : "0");
}

EffectiveTransferSettings ChooseTransferSettings(const UserRegistryStore& store,
                                                 const std::string& key) {
    EffectiveTransferSettings chosen;
    StoredTransferSettings stored = ReadStoredTransferSettings(store, key);
    chosen.warnings = stored.problems;

    HY_OS::RateLimitSetting rate = HY_OS::ReadRateLimitEnvironment();
    // A rate variable that is absent or invalid falls through to the stored limit, and adds no
    // warning here. With neither source, the limit stays 0 (none).
    if (rate.present && rate.valid) {
        chosen.limitFromEnvironment = true;
        chosen.downloadLimitKbps = rate.kilobytesPerSecond;
    } else if (stored.hasDownloadLimit) {
        chosen.downloadLimitKbps = stored.downloadLimitKbps;
    }

    std::string text;
    int sessions = 0;
    // The count is parsed into a local variable, so a failed parse never touches `chosen`.
    if (HY_OS::GetEnv(kDownloadSessionsVariable, text) && ParseDownloadSessions(text, sessions)) {
        chosen.sessionsFromEnvironment = true;
        chosen.downloadSessions = sessions;
    } else {
        // GetEnv is asked again to tell a missing variable from an invalid one; only a set but
        // invalid variable adds a warning.
        if (HY_OS::GetEnv(kDownloadSessionsVariable, text))
            chosen.warnings.push_back(std::string("Ignoring ") + kDownloadSessionsVariable + " '" +
                                      text + "': not a whole number from 1 to " +
                                      std::to_string(kMaxDownloadSessions));
        if (stored.hasDownloadSessions) chosen.downloadSessions = stored.downloadSessions;
    }
    return chosen;
}
