/*
 * Thin entry points between the settings program and GTK: a display check, toolkit start-up after
 * the launcher's faces are registered, a modal error box, and a run of the settings window that
 * hands back its outcome.
 */
#include "PanelWindow.h"

#include <gtk/gtk.h>

#include "GtkPanel.h"
#include "OsHost.h"
#include "PanelFonts.h"

namespace LarkSettings {

bool PanelWindowPossible() { return HY_OS::HasGraphicalDisplay(); }

bool StartPanelWindow(const std::string& fontFolder, int& argc, char**& argv) {
    // The faces are known before the toolkit starts.
    RegisterFontFolder(fontFolder);
    // gtk_init_check returns false instead of ending the process when no display opens, so the
    // caller can fall back to the terminal.
    return gtk_init_check(&argc, &argv);
}

void ShowPanelProblem(const std::string& problem) {
    GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                            GTK_BUTTONS_OK, "%s", problem.c_str());
    gtk_window_set_title(GTK_WINDOW(box), "Larkspur Settings");
    // gtk_dialog_run blocks until the box is answered; only then is it destroyed.
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
}

PanelOutcome RunPanelWindow(const PlayerSettingsFiles& files, const PanelSettings& current) {
    SettingsWindow settings(files, current);
    return settings.Run();
}

}  // namespace LarkSettings
