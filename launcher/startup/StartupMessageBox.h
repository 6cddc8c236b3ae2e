// A start-up problem found before any window exists, shown on the desktop as well: a message box
// drawn by the desktop's own dialog program, so the launcher links nothing more for it.
#pragma once

#include <string>
#include <vector>

// The command that shows `text` in a box titled `title`: zenity, else xmessage, as found on PATH.
// Empty when there is no display (neither DISPLAY nor WAYLAND_DISPLAY set), when
// LARK_NO_MESSAGE_BOX=1 asks for none (tests, scripted runs), when neither program is installed,
// and on Windows, where the problem stays on standard error.
std::vector<std::string> StartupMessageBoxCommand(const std::string& title,
                                                  const std::string& text);

// Starts that command without waiting for the player to close the box; true when a box was started.
bool ShowStartupMessageBox(const std::string& title, const std::string& text);
