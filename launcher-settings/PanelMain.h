// The settings program's start: its command line, the choice between the window and the
// terminal, and the exit code (0 saved, 1 a failure, 2 nothing changed).
#pragma once

namespace LarkSettings {

// SetupPanel [--terminal] [--folder <launcher folder>] [--launcher <program name>]
int PanelMain(int argc, char** argv);

}  // namespace LarkSettings
