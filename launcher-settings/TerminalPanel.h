// The settings program on a terminal: one plain question per setting, the current value in
// brackets (Enter keeps it). An answer that makes no sense says why and asks again; the end of
// the input (Ctrl-D) leaves every setting as it was.
#pragma once

#include <cstdio>

#include "PanelSettings.h"

namespace LarkSettings {

enum PanelOutcome { PO_Saved = 0, PO_Failed = 1, PO_Unchanged = 2 };

// Asks through `in` and `out`, then writes the answers through `files`.
PanelOutcome RunTerminalPanel(std::FILE* in, std::FILE* out, const PlayerSettingsFiles& files,
                              const PanelSettings& current);

}  // namespace LarkSettings
