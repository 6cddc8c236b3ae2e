// The settings program as a small GTK window in the launcher's look: the language, the download
// limit and sessions, whether the account name stays remembered, and "Verify files". "Save"
// writes what changed and closes the window; "Cancel" and the close box change nothing.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "PanelSettings.h"
#include "TerminalPanel.h"

namespace LarkSettings {

class SettingsWindow {
  public:
    SettingsWindow(const PlayerSettingsFiles& files, const PanelSettings& current);
    ~SettingsWindow();
    SettingsWindow(const SettingsWindow&) = delete;
    SettingsWindow& operator=(const SettingsWindow&) = delete;

    // Shows the window and runs until it closes.
    PanelOutcome Run();

    // The settings as the controls show them now.
    PanelSettings Chosen() const;
    // Writes what changed; on failure the window stays open and says why.
    bool Save();

    // The controls, for the tests.
    GtkWidget* Window() const { return m_window; }
    GtkWidget* LanguageBox() const { return m_language; }
    GtkWidget* LanguageNote() const { return m_languageNote; }
    GtkWidget* LimitSpin() const { return m_limit; }
    GtkWidget* SessionsSpin() const { return m_sessions; }
    GtkWidget* RememberCheck() const { return m_remember; }
    GtkWidget* VerifyCheck() const { return m_verify; }
    GtkWidget* SaveButton() const { return m_save; }
    GtkWidget* CancelButton() const { return m_cancel; }
    GtkWidget* StatusLabel() const { return m_status; }
    PanelOutcome Outcome() const { return m_outcome; }

  private:
    void Build();
    void Close(PanelOutcome outcome);

    const PlayerSettingsFiles& m_files;
    PanelSettings m_current;
    PanelOutcome m_outcome = PO_Unchanged;
    bool m_running = false;
    GtkWidget* m_window = nullptr;
    GtkWidget* m_language = nullptr;
    GtkWidget* m_languageNote = nullptr;
    GtkWidget* m_limit = nullptr;
    GtkWidget* m_sessions = nullptr;
    GtkWidget* m_remember = nullptr;
    GtkWidget* m_verify = nullptr;
    GtkWidget* m_save = nullptr;
    GtkWidget* m_cancel = nullptr;
    GtkWidget* m_status = nullptr;
};

}  // namespace LarkSettings
