// The launcher window's fonts for the settings window: the font files that ship in the "fonts"
// folder beside the launcher's window library, registered for this process only.
#pragma once

#include <string>

namespace LarkSettings {

// Registers every ".otf" and ".ttf" file of `folder` with fontconfig; answers how many were taken.
// A missing folder registers none, and the window falls back to the system's faces.
int RegisterFontFolder(const std::string& folder);

}  // namespace LarkSettings
