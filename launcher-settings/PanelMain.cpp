/*
 * Reads the command line, chooses the window or the terminal, opens and reads the launcher's
 * settings, and returns the chosen panel's outcome as the exit code. Any failure before a panel
 * runs returns PO_Failed.
 */
#include "PanelMain.h"

#include <cstdio>
#include <string>

#include "OsFile.h"
#include "PanelSettings.h"
#include "PanelWindow.h"
#include "TerminalPanel.h"

namespace LarkSettings {

namespace {

constexpr const char* kUsage =
    "Usage: SetupPanel [--terminal] [--folder <launcher folder>] [--launcher <program name>]\n"
    "  --terminal   ask on the terminal even where a display is available\n"
    "  --folder     the launcher's folder (default: the current folder, where the launcher starts "
    "it)\n"
    "  --launcher   the launcher's program name; its folder holds the .lang files (default: "
    "LarkLauncher)\n";

}  // namespace

int PanelMain(int argc, char** argv) {
    bool terminal = false;
    PanelPlaces places;
    // An option that takes a value consumes the next argument. An option given last with no value
    // falls through to the unknown-argument branch and fails.
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--terminal") {
            terminal = true;
        } else if (argument == "--folder" && i + 1 < argc) {
            places.bankDirectory = argv[++i];
        } else if (argument == "--launcher" && i + 1 < argc) {
            places.launcherBaseName = argv[++i];
        } else if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            // Help is the success exit code, as if something had been saved.
            return PO_Saved;
        } else {
            std::fprintf(stderr, "SetupPanel: unknown argument '%s'.\n%s", argument.c_str(),
                         kUsage);
            return PO_Failed;
        }
    }

    // A display that is possible but cannot be opened falls back to the terminal rather than
    // failing. The font folder is "<bank folder>/fonts".
    bool window = !terminal && PanelWindowPossible();
    // The launcher window's faces come from where its library ships them.
    if (window && !StartPanelWindow(HY_OS::JoinPath(places.bankDirectory, "fonts"), argc, argv)) {
        std::fputs("SetupPanel: the display cannot be opened; asking on the terminal instead.\n",
                   stderr);
        window = false;
    }

    PlayerSettingsFiles files(places);
    std::string problem;
    // Open must succeed before Read, because it loads the player key that Read and Write use. In
    // window mode the reason is shown in a window as well as on stderr.
    if (!files.Open(problem)) {
        std::fprintf(stderr, "SetupPanel: %s\n", problem.c_str());
        if (window) ShowPanelProblem(problem);
        return PO_Failed;
    }
    std::vector<std::string> warnings;
    PanelSettings current = files.Read(warnings);
    // Warnings go to stderr only. The panel still starts, showing defaults for the values the
    // warnings name.
    for (const std::string& warning : warnings)
        std::fprintf(stderr, "SetupPanel: warning: %s\n", warning.c_str());

    if (!window) return RunTerminalPanel(stdin, stdout, files, current);
    return RunPanelWindow(files, current);
}

}  // namespace LarkSettings
