// The player's language, chosen by the settings program and kept in "Lang.txt" in the game root.
#pragma once

#include <string>

constexpr const char* kDefaultLanguage = "English";
// Longest language name taken from the file; the name only selects a language file.
constexpr size_t kMaxLanguageNameLength = 255;

// The game root of a launcher living in <root>/PatchClient/<bank>: the directory with its last
// two components dropped (each only when a separator stands after its first character).
std::string GameRootOf(const std::string& launcherDirectory);

// The language name in the file `path`: its content up to the first byte below 0x20 or above
// 0x7F, at most kMaxLanguageNameLength characters. An empty file gives an empty name; a missing
// or unreadable file gives kDefaultLanguage.
std::string ReadLanguageName(const std::string& path);

// The language file's name in the game root, and the marker beside it that the launcher keeps
// while it is signed in or patching: a language chosen then would not match the files being
// fetched, so the settings program does not change the language while the marker exists.
constexpr const char* kLanguageFileName = "Lang.txt";
constexpr const char* kNoLangChangeFileName = "NoLangChange.txt";

// Whether `name` can be kept in the language file and read back whole: 1 to
// kMaxLanguageNameLength printable ASCII characters, usable as a folder and file name (no path
// separator, not "." or "..").
bool IsValidLanguageName(const std::string& name);

// Writes `name` to the file `path` (replacing it whole, so a reader sees the old name or the new
// one). False, and nothing written, when the name is not valid or the file cannot be written.
bool WriteLanguageName(const std::string& path, const std::string& name);
