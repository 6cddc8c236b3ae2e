// Windows: the settings program is a console program and asks on its console.
#include "PanelWindow.h"

namespace LarkSettings {

bool PanelWindowPossible() { return false; }

bool StartPanelWindow(const std::string&, int&, char**&) { return false; }

void ShowPanelProblem(const std::string&) {}

PanelOutcome RunPanelWindow(const PlayerSettingsFiles&, const PanelSettings&) { return PO_Failed; }

}  // namespace LarkSettings
