// What the settings program shows and changes: the language (the game root's "Lang.txt"), the
// download rate limit and session count, whether the account name stays remembered, and a request
// to check every game file on the next update (the per-user store, under the key the launcher's
// configuration names). The program runs in the launcher's folder, as the launcher starts it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DownloadSessions.h"

namespace LarkSettings {

// The highest download limit offered, in kilobytes per second (4 GiB/s, as the launcher's
// "/limit" takes).
constexpr uint32_t kMaxDownloadLimitKbps = 4194303;

// Shown instead of the language choice while the launcher keeps "NoLangChange.txt".
constexpr const char* kLanguageLockedText =
    "The language cannot be changed now: the launcher is signed in or updating the game. Close "
    "the launcher, start it again and change the language before you sign in.";

// Where the settings live.
struct PanelPlaces {
    std::string bankDirectory = ".";                // the launcher's own folder
    std::string launcherBaseName = "LarkLauncher";  // its program name: "<name>/<language>.lang"
    std::string storePath;                          // the per-user store (empty: the user's own)
};

struct PanelSettings {
    std::vector<std::string> languages;  // the languages the launcher ships, sorted
    std::string language;
    bool languageLocked = false;
    uint32_t downloadLimitKbps = 0;  // 0: none
    int downloadSessions = kDefaultDownloadSessions;
    std::string rememberedName;  // the account name the launcher remembers, if any
    bool rememberName = false;   // only ever cleared by the panel: a name is kept by the launcher
    bool verifyFiles = false;
};

// The languages the launcher in `bankDirectory` ships: one per "<launcher>/<language>.lang" file
// and per "web/<language>/" folder that holds pages (".html"), and the built-in English; names the
// language file could not keep are left out.
std::vector<std::string> ShippedLanguages(const std::string& bankDirectory,
                                          const std::string& launcherBaseName);

class PlayerSettingsFiles {
  public:
    explicit PlayerSettingsFiles(PanelPlaces places);

    // Reads the launcher's configuration for the player's key. False with the reason in plain
    // words when it cannot be read.
    bool Open(std::string& problem);
    // The settings as they stand now; values in the store that make no sense are reported in
    // `warnings` and shown as their defaults.
    PanelSettings Read(std::vector<std::string>& warnings) const;
    // Writes what differs between `before` (as Read gave it) and `after`. False with the reason
    // when something could not be written (what could be, is).
    bool Write(const PanelSettings& before, const PanelSettings& after, std::string& problem) const;

    std::string GameRoot() const;
    std::string LanguageFilePath() const;
    std::string LanguageLockPath() const;
    const std::string& PlayerKey() const { return m_key; }
    std::string StorePath() const;

  private:
    PanelPlaces m_places;
    std::string m_key;
};

// Answers typed in the terminal; false for anything else.
bool ParseDownloadLimitAnswer(const std::string& text, uint32_t& kbps);
bool ParseYesNoAnswer(const std::string& text, bool& yes);
// A language by its number in `languages` (from 1) or its name (any case).
bool ParseLanguageAnswer(const std::string& text, const std::vector<std::string>& languages,
                         std::string& language);

}  // namespace LarkSettings
