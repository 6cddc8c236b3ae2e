/*
 * Lists a folder and adds its ".otf" and ".ttf" files to fontconfig's current configuration as
 * application fonts, counting each file that fontconfig accepts.
 */
#include "PanelFonts.h"

#include <fontconfig/fontconfig.h>

#include <vector>

#include "OsFile.h"
#include "OsFileInfo.h"

namespace LarkSettings {

int RegisterFontFolder(const std::string& folder) {
    std::vector<HY_OS::DirectoryEntry> entries;
    // A folder that cannot be listed registers nothing and returns 0.
    if (!HY_OS::ListDirectory(folder, entries)) return 0;
    int registered = 0;
    for (const HY_OS::DirectoryEntry& entry : entries) {
        const std::string& name = entry.name;
        // Five characters is the shortest name with a four-character suffix, so a file named just
        // ".ttf" is skipped. The suffix match is case-sensitive, so "A.TTF" is skipped too.
        if (entry.isDirectory || name.size() < 5) continue;
        std::string suffix = name.substr(name.size() - 4);
        if (suffix != ".otf" && suffix != ".ttf") continue;
        std::string path = HY_OS::JoinPath(folder, name);
        if (FcConfigAppFontAddFile(FcConfigGetCurrent(),
                                   reinterpret_cast<const FcChar8*>(path.c_str())))
            ++registered;
    }
    return registered;
}

}  // namespace LarkSettings
