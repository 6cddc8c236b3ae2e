// The settings program's window, where the build has one (GTK); the Windows build asks on the
// console only.
#pragma once

#include <string>

#include "PanelSettings.h"
#include "TerminalPanel.h"

namespace LarkSettings {

// True when a window could be shown: a display is named (never in a build without a window).
bool PanelWindowPossible();

// Starts the toolkit, after registering the launcher window's faces from `fontFolder`; false when
// the display cannot be opened.
bool StartPanelWindow(const std::string& fontFolder, int& argc, char**& argv);

// A problem that ends the program, shown in a box in front of the player.
void ShowPanelProblem(const std::string& problem);

// Shows the window and runs until it closes.
PanelOutcome RunPanelWindow(const PlayerSettingsFiles& files, const PanelSettings& current);

}  // namespace LarkSettings
