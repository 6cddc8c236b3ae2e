/*
 * Tests how the download limit and session count are chosen at start-up and stored. Values are
 * written under kKey to a UserRegistryStore file in a temporary directory. ChooseTransferSettings
 * then combines them with the LARK_MAX_DOWNLOAD_KBPS and LARK_DOWNLOAD_SESSIONS environment
 * variables into an EffectiveTransferSettings that also carries warnings. The fixture clears both
 * variables around each test so the shell's values cannot steer the result. A verify-files flag
 * stored under the same key is checked as well.
 */
#include <gtest/gtest.h>

#include "OsEnv.h"
#include "PlayerSettings.h"
#include "TempDir.h"
#include "UserRegistryStore.h"

namespace {

constexpr const char* kKey = "Software\\Halcyra\\Larkspur";

// The transfer variables are unset for the test and put back afterwards.
class TransferSettingsAtStart : public ::testing::Test {
  protected:
    // Saves only the variables that are set, so TearDown can tell a value to restore from one that
    // was absent.
    void SetUp() override {
        for (const char* name : {"LARK_MAX_DOWNLOAD_KBPS", "LARK_DOWNLOAD_SESSIONS"}) {
            std::string value;
            if (HY_OS::GetEnv(name, value)) saved.emplace_back(name, value);
            HY_OS::UnsetEnv(name);
        }
    }
    // Both are unset first, so a value a test set is removed even when nothing was saved for it.
    void TearDown() override {
        HY_OS::UnsetEnv("LARK_MAX_DOWNLOAD_KBPS");
        HY_OS::UnsetEnv("LARK_DOWNLOAD_SESSIONS");
        for (const auto& [name, value] : saved) HY_OS::SetEnv(name, value);
    }

    hytest::TempDir dir;
    // Uses dir's path, so dir must be declared, and therefore built, before it.
    UserRegistryStore store{dir.Path("UserRegistry.txt")};
    std::vector<std::pair<std::string, std::string>> saved;
};

TEST_F(TransferSettingsAtStart, NothingStoredMeansNoLimitAndTheDefaultSessions) {
    EffectiveTransferSettings chosen = ChooseTransferSettings(store, kKey);
    EXPECT_FALSE(chosen.limitFromEnvironment);
    EXPECT_EQ(chosen.downloadLimitKbps, 0u);
    EXPECT_EQ(chosen.downloadSessions, kDefaultDownloadSessions);
    EXPECT_TRUE(chosen.warnings.empty());
}

TEST_F(TransferSettingsAtStart, StoredValuesAreReadBackAsWritten) {
    ASSERT_TRUE(StoreDownloadLimit(store, kKey, 256));
    ASSERT_TRUE(StoreDownloadSessions(store, kKey, 3));
    // Both 33 and 0 fall outside 1 to 32 and are refused. The stored 3 stays, as the read-back
    // below shows.
    EXPECT_FALSE(StoreDownloadSessions(store, kKey, 33));
    EXPECT_FALSE(StoreDownloadSessions(store, kKey, 0));
    // A later launcher (the relaunch from the other bank) reads the same store.
    UserRegistryStore later(store.Path());
    EffectiveTransferSettings chosen = ChooseTransferSettings(later, kKey);
    EXPECT_EQ(chosen.downloadLimitKbps, 256u);
    EXPECT_EQ(chosen.downloadSessions, 3);
    EXPECT_TRUE(chosen.warnings.empty());
    // Another key is another player's.
    EXPECT_EQ(ChooseTransferSettings(later, "Software\\Other").downloadLimitKbps, 0u);
}

// A valid environment value wins over the stored one, even the limit 0, which replaces the stored
// 256.
TEST_F(TransferSettingsAtStart, TheEnvironmentWinsWhenItHoldsAValidValue) {
    StoreDownloadLimit(store, kKey, 256);
    StoreDownloadSessions(store, kKey, 3);
    HY_OS::SetEnv("LARK_MAX_DOWNLOAD_KBPS", "0");
    HY_OS::SetEnv("LARK_DOWNLOAD_SESSIONS", "12");
    EffectiveTransferSettings chosen = ChooseTransferSettings(store, kKey);
    EXPECT_TRUE(chosen.limitFromEnvironment);
    EXPECT_EQ(chosen.downloadLimitKbps, 0u);
    EXPECT_TRUE(chosen.sessionsFromEnvironment);
    EXPECT_EQ(chosen.downloadSessions, 12);
    // A value that makes no sense falls back to the stored one, with a warning for the sessions
    // (the HTTP client reports a bad limit variable itself).
    HY_OS::SetEnv("LARK_MAX_DOWNLOAD_KBPS", "fast");
    HY_OS::SetEnv("LARK_DOWNLOAD_SESSIONS", "lots");
    chosen = ChooseTransferSettings(store, kKey);
    EXPECT_FALSE(chosen.limitFromEnvironment);
    EXPECT_EQ(chosen.downloadLimitKbps, 256u);
    EXPECT_EQ(chosen.downloadSessions, 3);
    ASSERT_EQ(chosen.warnings.size(), 1u);
    EXPECT_EQ(chosen.warnings[0],
              "Ignoring LARK_DOWNLOAD_SESSIONS 'lots': not a whole number from 1 to 32");
}

// Each stored value that does not parse is skipped on its own, with its own warning, limit first
// and then sessions. The defaults apply in its place.
TEST_F(TransferSettingsAtStart, StoredValuesThatAreNotNumbersAreIgnoredWithAWarning) {
    store.WriteString(kKey, kDownloadLimitValue, "12k");
    store.WriteString(kKey, kDownloadSessionsValue, "0");
    EffectiveTransferSettings chosen = ChooseTransferSettings(store, kKey);
    EXPECT_EQ(chosen.downloadLimitKbps, 0u);
    EXPECT_EQ(chosen.downloadSessions, kDefaultDownloadSessions);
    ASSERT_EQ(chosen.warnings.size(), 2u);
    EXPECT_EQ(
        chosen.warnings[0],
        "Ignoring the stored DownloadLimitKBps '12k': not a whole number of kilobytes per second");
    EXPECT_EQ(chosen.warnings[1],
              "Ignoring the stored DownloadSessions '0': not a whole number from 1 to 32");
}

TEST_F(TransferSettingsAtStart, TheVerifyRequestIsSetAndWithdrawn) {
    EXPECT_FALSE(VerifyFilesRequested(store, kKey));
    ASSERT_TRUE(StoreVerifyFilesRequest(store, kKey, true));
    EXPECT_TRUE(VerifyFilesRequested(store, kKey));
    ASSERT_TRUE(StoreVerifyFilesRequest(store, kKey, false));
    EXPECT_FALSE(VerifyFilesRequested(store, kKey));
    // Only the value StoreVerifyFilesRequest writes counts as a request; any other text reads as
    // not requested.
    store.WriteString(kKey, kVerifyFilesValue, "yes please");
    EXPECT_FALSE(VerifyFilesRequested(store, kKey));
}

}  // namespace
