// The bridge's part in the player's settings: what the settings program and the window's
// "SetDownloadLimit" keep in the per-user store, read back while the launcher runs.
#include "LogMessage.h"
#include "OsHttp.h"
#include "PatchClientConfig.h"
#include "PatchInterface.h"
#include "PlayerSettings.h"
#include "UserRegistryStore.h"

namespace {

constexpr const char* kCategory = "PATCH_CLIENT";

const std::string& PlayerKey() { return PatchClientConfig::Get()->GameSpecificRegistry; }

}  // namespace

void CPatchInterface::KeepDownloadLimit(uint32_t kbps) {
    // Kept for the next start too, the relaunch from the other bank included; a limit the
    // environment sets still wins there.
    UserRegistryStore store(RegistryStorePath());
    if (!StoreDownloadLimit(store, PlayerKey(), kbps))
        HY_LOG(LL_Warning, kCategory, "CPatchInterface::Execute",
               "The download rate limit is not kept for the next start: %s cannot be written",
               store.Path().c_str());
}

void CPatchInterface::ReloadPlayerSettings() {
    UserRegistryStore store(RegistryStorePath());
    EffectiveTransferSettings chosen = ChooseTransferSettings(store, PlayerKey());
    for (const std::string& warning : chosen.warnings)
        HY_LOG(LL_Warning, kCategory, "CPatchInterface::Tick", "%s", warning.c_str());
    if (!chosen.limitFromEnvironment && chosen.downloadLimitKbps != HY_OS::DownloadRateLimit()) {
        HY_OS::SetDownloadRateLimit(chosen.downloadLimitKbps);
        if (chosen.downloadLimitKbps == 0)
            HY_LOG(LL_Status, kCategory, "CPatchInterface::Tick", "Download rate limit removed");
        else
            HY_LOG(LL_Status, kCategory, "CPatchInterface::Tick",
                   "Download rate limit set to %u KB/s", chosen.downloadLimitKbps);
    }
    // The sessions are made with the patcher; another count takes effect at the next start.
    if (chosen.downloadSessions != SessionCount())
        HY_LOG(LL_Status, kCategory, "CPatchInterface::Tick",
               "Download sessions: %d from the next start (%d now)", chosen.downloadSessions,
               SessionCount());
}

void CPatchInterface::TakeVerifyFilesRequest() {
    UserRegistryStore store(RegistryStorePath());
    bool verify = VerifyFilesRequested(store, PlayerKey());
    SetVerifyAll(verify);
    if (verify)
        HY_LOG(LL_Status, kCategory, "CPatchInterface::OnPCPrepareGamePatch",
               "Checking every game file: the player asked for it in the settings");
}

void CPatchInterface::RequestVerifyFiles() {
    UserRegistryStore store(RegistryStorePath());
    if (!StoreVerifyFilesRequest(store, PlayerKey(), true)) {
        HY_LOG(LL_Warning, kCategory, "CPatchInterface::Execute",
               "The request to check every file is not kept: %s cannot be written", store.Path().c_str());
        return;
    }
    HY_LOG(LL_Status, kCategory, "CPatchInterface::Execute",
           "Every game file will be checked at the next game patch: the player asked for it");
}

void CPatchInterface::OnPCGamePatched() {
    // The request is withdrawn only once a game patch has run with it to the end, so a patch that
    // fails or is stopped checks everything again next time.
    if (!VerifyAll()) return;
    SetVerifyAll(false);
    UserRegistryStore store(RegistryStorePath());
    if (!StoreVerifyFilesRequest(store, PlayerKey(), false))
        HY_LOG(LL_Warning, kCategory, "CPatchInterface::OnPCGamePatched",
               "The request to check every file stays: %s cannot be written", store.Path().c_str());
}
