/*
 * Shows a start-up error in a desktop box. On Windows it uses the system message box; elsewhere it
 * runs zenity, or else xmessage, found on PATH. Both paths give up when LARK_NO_MESSAGE_BOX is
 * exactly "1" or no graphical display is found.
 */
#include "StartupMessageBox.h"

#include "OsEnv.h"
#include "OsHost.h"
#include "OsProcess.h"
#include "OsShell.h"
#include "OsSystemInfo.h"

std::vector<std::string> StartupMessageBoxCommand(const std::string& title,
                                                  const std::string& text) {
#ifdef _WIN32
    (void)title;
    (void)text;
    return {};
#else
    std::string refused;
    // Only the exact value "1" turns the box off; any other value leaves it on.
    if (HY_OS::GetEnv("LARK_NO_MESSAGE_BOX", refused) && refused == "1") return {};
    if (!HY_OS::HasGraphicalDisplay()) return {};
    std::string zenity = HY_OS::FindProgramOnPath("zenity");
    if (!zenity.empty())
        return {zenity, "--error", "--no-markup", "--title=" + title, "--text=" + text};
    std::string xmessage = HY_OS::FindProgramOnPath("xmessage");
    // "-buttons OK:0" gives a single button that exits with status 0.
    if (!xmessage.empty()) return {xmessage, "-center", "-title", title, "-buttons", "OK:0", text};
    return {};
#endif
}

bool ShowStartupMessageBox(const std::string& title, const std::string& text) {
#ifdef _WIN32
    // Windows draws the box itself; the launcher ends once the player has closed it.
    std::string refused;
    if (HY_OS::GetEnv("LARK_NO_MESSAGE_BOX", refused) && refused == "1") return false;
    if (!HY_OS::HasGraphicalDisplay()) return false;
    HY_OS::SystemMessageBox(title.c_str(), text.c_str(), HY_OS::MBB_Ok);
    return true;
#else
    std::vector<std::string> command = StartupMessageBoxCommand(title, text);
    if (command.empty()) return false;
    // command[0] is the program to run; the remaining elements become its arguments.
    std::vector<std::string> arguments(command.begin() + 1, command.end());
    // The box outlives the launcher, which ends right after; it is not waited for.
    return HY_OS::SpawnProcess(command[0], arguments, std::string()) == 0;
#endif
}
