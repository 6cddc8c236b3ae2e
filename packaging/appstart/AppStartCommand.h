// The command in a game root's AppStart.dat, as the game's starter reads it before running it:
// "./" and a path inside the game root (the launcher in its current bank), then the launcher's
// options, separated by blanks ("./PatchClient/BankB/LarkLauncher.exe -r -1 -s"). The file is
// written by the launcher but lies in a folder the player can write to, so the starter runs only
// what has this form: a path that leaves the game root, a drive or an absolute path, and
// anything but plain options are refused.
#pragma once

#include <string>
#include <vector>

namespace appstart {

struct AppStartCommand {
    std::string program;               // relative to the game root, '/' between its parts
    std::vector<std::string> options;  // "-r", "-1", "-s", ...
};

// Reads the text of AppStart.dat (line ends are ignored). False, with `reason` in plain words,
// when the text is empty or not of the form above.
bool ParseAppStartCommand(const std::string& text, AppStartCommand& command, std::string& reason);

// The program's path with '\\' between its parts, for Windows.
std::string WindowsPath(const std::string& program);

}  // namespace appstart
