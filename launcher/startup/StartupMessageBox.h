// A start-up problem found before any window exists, shown on the desktop as well: a message box
// drawn by the desktop's own dialog program, so the launcher links nothing more for it.
#pragma once

#include <string>
#include <vector>

// The command that shows `text` in a box titled `title`: zenity, else xmessage, as found on PATH.
// Empty when there is no display (neither DISPLAY nor WAYLAND_DISPLAY set), when
// LARK_NO_MESSAGE_BOX=1 asks for none (tests, scripted runs), when neither program is installed,
// and on Windows, which draws the box itself (see below).
std::vector<std::string> StartupMessageBoxCommand(const std::string& title,
                                                  const std::string& text);

// Starts that command without waiting for the player to close the box; true when a box was started.
// On Windows the system's own box, shown until the player closes it, under the same conditions
// (a display, LARK_NO_MESSAGE_BOX not 1).
bool ShowStartupMessageBox(const std::string& title, const std::string& text);
