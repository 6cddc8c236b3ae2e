/*
 * Reads and writes what the panel edits. The language comes from a file in the game root, and a
 * lock file there blocks changes to it. The transfer settings, the remembered name and the verify
 * request come from the per-user store, under the key that Open takes from PatchConfig.xml. Open
 * therefore runs before Read and Write. Read produces the "before" settings, and Write stores only
 * the fields that differ from them. The Parse functions turn terminal answers into values.
 */
#include "PanelSettings.h"

#include <algorithm>
#include <cctype>

#include "LanguageFile.h"
#include "OsFile.h"
#include "OsFileInfo.h"
#include "OsHttp.h"
#include "PatchClientConfig.h"
#include "PlayerSettings.h"
#include "UserRegistryStore.h"

namespace LarkSettings {

namespace {

constexpr const char* kConfigFile = "PatchConfig.xml";

std::string Lowered(std::string text) {
    // Lowers ASCII letters byte by byte. The cast to unsigned char keeps bytes above 127 valid
    // input for tolower.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// For example, "  12\r\n" becomes "12", and text made only of whitespace becomes empty.
std::string Trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    // The strict ">" needs at least one character before the suffix, so a file named ".lang"
    // yields no language.
    return text.size() > suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A folder of the bank's web pages is a language when it holds pages; the pages' shared style
// sheets and pictures have a folder of their own beside the languages.
bool HoldsPages(const std::string& directory) {
    std::vector<HY_OS::DirectoryEntry> entries;
    // A folder that cannot be listed counts as holding no pages.
    if (!HY_OS::ListDirectory(directory, entries)) return false;
    for (const HY_OS::DirectoryEntry& entry : entries)
        if (!entry.isDirectory && EndsWith(entry.name, ".html")) return true;
    return false;
}

}  // namespace

std::vector<std::string> ShippedLanguages(const std::string& bankDirectory,
                                          const std::string& launcherBaseName) {
    // The built-in default is always offered. The .lang names and the web folders that hold pages
    // are then added, duplicates and invalid names are dropped, and the list is sorted. For
    // example, "fr.lang" together with web/fr/ gives "fr" once.
    std::vector<std::string> languages{kDefaultLanguage};
    std::vector<HY_OS::DirectoryEntry> entries;
    if (HY_OS::ListDirectory(HY_OS::JoinPath(bankDirectory, launcherBaseName), entries)) {
        const std::string suffix = ".lang";
        for (const HY_OS::DirectoryEntry& entry : entries) {
            const std::string& name = entry.name;
            if (!entry.isDirectory && EndsWith(name, suffix))
                languages.push_back(name.substr(0, name.size() - suffix.size()));
        }
    }
    entries.clear();
    std::string web = HY_OS::JoinPath(bankDirectory, "web");
    if (HY_OS::ListDirectory(web, entries)) {
        for (const HY_OS::DirectoryEntry& entry : entries)
            if (entry.isDirectory && HoldsPages(HY_OS::JoinPath(web, entry.name)))
                languages.push_back(entry.name);
    }
    std::vector<std::string> kept;
    for (const std::string& language : languages)
        if (IsValidLanguageName(language) &&
            std::find(kept.begin(), kept.end(), language) == kept.end())
            kept.push_back(language);
    std::sort(kept.begin(), kept.end());
    return kept;
}

PlayerSettingsFiles::PlayerSettingsFiles(PanelPlaces places) : m_places(std::move(places)) {}

bool PlayerSettingsFiles::Open(std::string& problem) {
    PatchClientConfig config;
    std::string path = HY_OS::JoinPath(m_places.bankDirectory, kConfigFile);
    if (!config.LoadFile(path)) {
        problem = "The launcher's settings cannot be read: " + config.LoadProblem();
        return false;
    }
    // Read and Write use m_key for every store access, so they depend on this having run.
    m_key = config.GameSpecificRegistry;
    return true;
}

std::string PlayerSettingsFiles::GameRoot() const {
    // The launcher lives in <root>/PatchClient/<bank>; a relative folder is made whole first, so
    // that "." still finds the root two levels up.
    std::string bank = m_places.bankDirectory;
    // For example, "." in "/g/PatchClient/b" becomes "/g/PatchClient/b/.", and the loop strips it
    // to "/g/PatchClient/b". The loop repeats so that mixed endings such as "b/./" lose both
    // parts.
    if (bank.empty() || bank[0] != '/') bank = HY_OS::JoinPath(HY_OS::GetCurrentDirectory(), bank);
    for (;;) {
        if (bank.size() > 1 && bank.back() == '/')
            bank.pop_back();
        else if (bank.size() > 2 && bank.compare(bank.size() - 2, 2, "/.") == 0)
            bank.resize(bank.size() - 2);
        else
            break;
    }
    return GameRootOf(bank);
}

std::string PlayerSettingsFiles::LanguageFilePath() const {
    return HY_OS::JoinPath(GameRoot(), kLanguageFileName);
}

std::string PlayerSettingsFiles::LanguageLockPath() const {
    return HY_OS::JoinPath(GameRoot(), kNoLangChangeFileName);
}

std::string PlayerSettingsFiles::StorePath() const {
    // An empty storePath means the user's default store.
    return m_places.storePath.empty() ? UserRegistryStore::DefaultPath() : m_places.storePath;
}

PanelSettings PlayerSettingsFiles::Read(std::vector<std::string>& warnings) const {
    PanelSettings settings;
    settings.languages = ShippedLanguages(m_places.bankDirectory, m_places.launcherBaseName);
    // A language set by hand that passes IsValidLanguageName is added to the list and the list
    // sorted again. A name that fails the check is not added.
    settings.language = ReadLanguageName(LanguageFilePath());
    // A language set by hand that the launcher does not ship stays choosable as it is.
    if (IsValidLanguageName(settings.language) &&
        std::find(settings.languages.begin(), settings.languages.end(), settings.language) ==
            settings.languages.end()) {
        settings.languages.push_back(settings.language);
        std::sort(settings.languages.begin(), settings.languages.end());
    }
    settings.languageLocked = HY_OS::FileExists(LanguageLockPath());

    UserRegistryStore store(StorePath());
    StoredTransferSettings stored = ReadStoredTransferSettings(store, m_key);
    warnings.insert(warnings.end(), stored.problems.begin(), stored.problems.end());
    // A store with no limit shows 0, which means none. Implausible stored values arrive as the
    // warnings merged above.
    settings.downloadLimitKbps = stored.hasDownloadLimit ? stored.downloadLimitKbps : 0;
    settings.downloadSessions = stored.downloadSessions;
    store.ReadString(m_key, kRememberedNameValue, settings.rememberedName);
    // A name counts as remembered only when the stored string is not empty. Write forgets a name
    // by storing an empty string.
    settings.rememberName = !settings.rememberedName.empty();
    settings.verifyFiles = VerifyFilesRequested(store, m_key);
    return settings;
}

bool PlayerSettingsFiles::Write(const PanelSettings& before, const PanelSettings& after,
                                std::string& problem) const {
    // Every changed field is attempted even after an earlier one fails. The failures are then
    // joined into one message, for example "Not saved: the download limit (…); the file check
    // (…).".
    std::vector<std::string> failed;
    if (after.language != before.language) {
        // The launcher may have signed in since the panel opened.
        if (before.languageLocked || HY_OS::FileExists(LanguageLockPath()))
            failed.push_back("the language (" + std::string(kLanguageLockedText) + ")");
        else if (!WriteLanguageName(LanguageFilePath(), after.language))
            failed.push_back("the language (" + LanguageFilePath() + " cannot be written)");
    }
    UserRegistryStore store(StorePath());
    const std::string where = " (" + store.Path() + " cannot be written)";
    if (after.downloadLimitKbps != before.downloadLimitKbps &&
        !StoreDownloadLimit(store, m_key, after.downloadLimitKbps))
        failed.push_back("the download limit" + where);
    if (after.downloadSessions != before.downloadSessions &&
        !StoreDownloadSessions(store, m_key, after.downloadSessions))
        failed.push_back("the download sessions" + where);
    // Only a change from remembered to forgotten is written. No other change to rememberName is
    // stored.
    if (before.rememberName && !after.rememberName &&
        !store.WriteString(m_key, kRememberedNameValue, ""))
        failed.push_back("forgetting the account name" + where);
    if (after.verifyFiles != before.verifyFiles &&
        !StoreVerifyFilesRequest(store, m_key, after.verifyFiles))
        failed.push_back("the file check" + where);
    if (failed.empty()) return true;
    problem = "Not saved: ";
    for (size_t i = 0; i < failed.size(); ++i) problem += (i ? "; " : "") + failed[i];
    problem += ".";
    return false;
}

bool ParseDownloadLimitAnswer(const std::string& text, uint32_t& kbps) {
    uint32_t value = 0;
    // The answer is trimmed and parsed, and values above kMaxDownloadLimitKbps are refused. kbps
    // is changed only on success.
    if (!HY_OS::ParseKilobytesPerSecond(Trimmed(text), value) || value > kMaxDownloadLimitKbps)
        return false;
    kbps = value;
    return true;
}

bool ParseYesNoAnswer(const std::string& text, bool& yes) {
    // Accepts y, yes, n or no in any case with surrounding spaces, for example " YES ". Anything
    // else returns false and leaves `yes` as it was.
    std::string answer = Lowered(Trimmed(text));
    if (answer == "y" || answer == "yes") {
        yes = true;
        return true;
    }
    if (answer == "n" || answer == "no") {
        yes = false;
        return true;
    }
    return false;
}

bool ParseLanguageAnswer(const std::string& text, const std::vector<std::string>& languages,
                         std::string& language) {
    std::string answer = Trimmed(text);
    if (answer.empty()) return false;
    // One to three digits are taken as a number counted from 1, so with three languages "0" and
    // "4" fail. Three digits cannot overflow stoul. A longer string of digits such as "0002" is
    // compared as a name instead.
    if (answer.size() <= 3 &&
        std::all_of(answer.begin(), answer.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        size_t number = std::stoul(answer);
        if (number < 1 || number > languages.size()) return false;
        language = languages[number - 1];
        return true;
    }
    // Names are compared without regard to case, and the first match is returned with the list's
    // own spelling.
    for (const std::string& candidate : languages)
        if (Lowered(candidate) == Lowered(answer)) {
            language = candidate;
            return true;
        }
    return false;
}

}  // namespace LarkSettings
