/*
 * Builds the settings window from a copy of the current settings, runs a nested GTK main loop
 * until Save succeeds or the window is cancelled or closed, and reports how it ended. Build
 * creates every widget from m_current. Chosen reads the widgets back into a copy of m_current.
 * Save hands both to PlayerSettingsFiles::Write. Close records the outcome and quits the loop only
 * while Run has one going. The constructor builds the window, Run shows it and blocks, and the
 * destructor alone destroys it.
 */
#include "GtkPanel.h"

#include <algorithm>

namespace LarkSettings {

namespace {

// The launcher window's look: parchment, dark ink, the fancy face for the title and the bold
// rounded face of the fields (with the system's fallbacks when those are not installed).
constexpr const char* kStyle = R"css(
window.lark-settings { background-color: #efe1bd; color: #3b2410; }
window.lark-settings * { font-family: "Comic Neue", "Comic Sans MS", sans-serif; font-weight: bold; }
window.lark-settings .lark-title { font-family: "Lark Fancy", serif; font-weight: normal; font-size: 20pt; color: #5a3412; }
window.lark-settings .lark-note { font-weight: normal; font-style: italic; color: #7a2e12; }
.lark-status { color: #a01010; }
button { background-image: none; background-color: #dcc48e; border-color: #8a6a34; color: #3b2410; }
button:hover { background-color: #e7d3a3; }
button:disabled { background-color: #e9dfc6; border-color: #c4b08a; color: #a08c6a; }
label:disabled { color: #a08c6a; }
)css";

// Left-aligns a row caption so that every caption in the grid's first column starts at the same
// edge.
GtkWidget* RowLabel(const char* text) {
    GtkWidget* label = gtk_label_new(text);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    return label;
}

// Attaches a CSS class so that kStyle's class selectors (lark-settings, lark-title, lark-note,
// lark-status) reach this widget.
void AddClass(GtkWidget* widget, const char* name) {
    gtk_style_context_add_class(gtk_widget_get_style_context(widget), name);
}

}  // namespace

// Builds every widget at once, so the accessors return live widgets before Run is ever called.
// m_files is a reference and must outlive the window.
SettingsWindow::SettingsWindow(const PlayerSettingsFiles& files, const PanelSettings& current)
    : m_files(files), m_current(current) {
    Build();
}

// m_window is the toplevel, so destroying it also destroys every widget Build put inside it.
SettingsWindow::~SettingsWindow() {
    if (m_window != nullptr) gtk_widget_destroy(m_window);
}

void SettingsWindow::Build() {
    // The provider is added for the whole default screen at application priority, so it overrides
    // the theme's rules. The screen keeps its own reference, so the unref below drops only the one
    // created here.
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kStyle, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);

    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(m_window), "Larkspur Settings");
    gtk_window_set_resizable(GTK_WINDOW(m_window), FALSE);
    gtk_window_set_position(GTK_WINDOW(m_window), GTK_WIN_POS_CENTER);
    AddClass(m_window, "lark-settings");
    // Returning TRUE stops GTK from destroying the window, so the close box acts like Cancel and
    // the destructor stays the only place that destroys it. The unary plus turns the capture-less
    // lambda into a plain function pointer for G_CALLBACK.
    g_signal_connect(m_window, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         static_cast<SettingsWindow*>(self)->Close(PO_Unchanged);
                         return TRUE;
                     }),
                     this);

    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 10);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 16);
    gtk_container_set_border_width(GTK_CONTAINER(grid), 20);
    gtk_container_add(GTK_CONTAINER(m_window), grid);
    // Each attach below that finishes a row advances this counter, so the rows stack in the order
    // they are built.
    int row = 0;

    GtkWidget* title = gtk_label_new("Larkspur Settings");
    gtk_label_set_xalign(GTK_LABEL(title), 0.0f);
    AddClass(title, "lark-title");
    gtk_grid_attach(GTK_GRID(grid), title, 0, row++, 2, 1);

    gtk_grid_attach(GTK_GRID(grid), RowLabel("Language"), 0, row, 1, 1);
    m_language = gtk_combo_box_text_new();
    // The id and the text are both the language name, so the language can be selected by name. If
    // m_current.language is not among the entries, nothing is selected, and Chosen then keeps the
    // old language.
    for (const std::string& language : m_current.languages)
        gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(m_language), language.c_str(),
                                  language.c_str());
    gtk_combo_box_set_active_id(GTK_COMBO_BOX(m_language), m_current.language.c_str());
    gtk_grid_attach(GTK_GRID(grid), m_language, 1, row++, 1, 1);
    m_languageNote = gtk_label_new(m_current.languageLocked ? kLanguageLockedText : "");
    gtk_label_set_line_wrap(GTK_LABEL(m_languageNote), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(m_languageNote), 48);
    gtk_label_set_xalign(GTK_LABEL(m_languageNote), 0.0f);
    AddClass(m_languageNote, "lark-note");
    gtk_grid_attach(GTK_GRID(grid), m_languageNote, 0, row++, 2, 1);
    // While the language is locked, the box cannot be used and the note explains why. While it is
    // unlocked, no_show_all keeps the empty note hidden from the gtk_widget_show_all call at the
    // end of Build.
    gtk_widget_set_sensitive(m_language, !m_current.languageLocked);
    gtk_widget_set_no_show_all(m_languageNote, !m_current.languageLocked);

    gtk_grid_attach(GTK_GRID(grid), RowLabel("Download limit (KB/s, 0 = none)"), 0, row, 1, 1);
    // Range 0..kMaxDownloadLimitKbps with arrow steps of 64. Zero is the "none" value that Read
    // gives when the store holds no limit.
    m_limit = gtk_spin_button_new_with_range(0, kMaxDownloadLimitKbps, 64);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(m_limit), m_current.downloadLimitKbps);
    gtk_grid_attach(GTK_GRID(grid), m_limit, 1, row++, 1, 1);

    gtk_grid_attach(GTK_GRID(grid), RowLabel("Download sessions (from the next start)"), 0, row, 1,
                    1);
    // At least one session. The upper bound comes from kMaxDownloadSessions.
    m_sessions = gtk_spin_button_new_with_range(1, kMaxDownloadSessions, 1);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(m_sessions), m_current.downloadSessions);
    gtk_grid_attach(GTK_GRID(grid), m_sessions, 1, row++, 1, 1);

    std::string remember = m_current.rememberName
                               ? "Remember the account name \"" + m_current.rememberedName + "\""
                               : "Remember the account name (none is remembered now)";
    m_remember = gtk_check_button_new_with_label(remember.c_str());
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(m_remember), m_current.rememberName);
    // With no name remembered, the box is unticked and cannot be used. It can only untick a name
    // that is already kept.
    gtk_widget_set_sensitive(m_remember, m_current.rememberName);
    // A name is kept by ticking "Remember Username" in the launcher; here it can only be forgotten.
    gtk_widget_set_tooltip_text(m_remember,
                                "Tick \"Remember Username\" in the launcher to keep a name.");
    gtk_grid_attach(GTK_GRID(grid), m_remember, 0, row++, 2, 1);

    m_verify =
        gtk_check_button_new_with_label("Verify files: check every game file on the next update");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(m_verify), m_current.verifyFiles);
    gtk_grid_attach(GTK_GRID(grid), m_verify, 0, row++, 2, 1);

    m_status = gtk_label_new("");
    gtk_label_set_line_wrap(GTK_LABEL(m_status), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(m_status), 48);
    gtk_label_set_xalign(GTK_LABEL(m_status), 0.0f);
    AddClass(m_status, "lark-status");
    gtk_grid_attach(GTK_GRID(grid), m_status, 0, row++, 2, 1);

    GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
    gtk_box_set_spacing(GTK_BOX(buttons), 10);
    m_cancel = gtk_button_new_with_label("Cancel");
    m_save = gtk_button_new_with_label("Save");
    gtk_container_add(GTK_CONTAINER(buttons), m_cancel);
    gtk_container_add(GTK_CONTAINER(buttons), m_save);
    gtk_grid_attach(GTK_GRID(grid), buttons, 0, row++, 2, 1);
    g_signal_connect(m_cancel, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                         static_cast<SettingsWindow*>(self)->Close(PO_Unchanged);
                     }),
                     this);
    g_signal_connect(m_save, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                         auto* window = static_cast<SettingsWindow*>(self);
                         if (window->Save()) window->Close(PO_Saved);
                     }),
                     this);
    // Makes Save the window's default widget.
    gtk_widget_set_can_default(m_save, TRUE);
    gtk_window_set_default(GTK_WINDOW(m_window), m_save);
    // Shows only the grid's contents, which skips the hidden note. The window itself appears when
    // Run shows it.
    gtk_widget_show_all(grid);
}

// Starts from m_current so that the fields no control edits (languages, languageLocked,
// rememberedName) carry through unchanged.
PanelSettings SettingsWindow::Chosen() const {
    PanelSettings chosen = m_current;
    const char* language = gtk_combo_box_get_active_id(GTK_COMBO_BOX(m_language));
    // A locked language never changes, even if the box was changed some other way.
    if (language != nullptr && !m_current.languageLocked) chosen.language = language;
    // Commits text typed into the spin buttons but not yet applied, so a value typed without
    // pressing Enter still counts.
    gtk_spin_button_update(GTK_SPIN_BUTTON(m_limit));
    gtk_spin_button_update(GTK_SPIN_BUTTON(m_sessions));
    chosen.downloadLimitKbps =
        static_cast<uint32_t>(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(m_limit)));
    chosen.downloadSessions = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(m_sessions));
    // True only if a name was remembered before and the box is still ticked. The panel can forget
    // a name but never start remembering one.
    chosen.rememberName =
        m_current.rememberName && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(m_remember));
    chosen.verifyFiles = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(m_verify));
    return chosen;
}

bool SettingsWindow::Save() {
    std::string problem;
    // On success the outcome is left alone, and the Save handler then closes with PO_Saved. On
    // failure the status label shows Write's message and the window stays open. A later Cancel or
    // close box replaces PO_Failed through Close.
    if (m_files.Write(m_current, Chosen(), problem)) return true;
    gtk_label_set_text(GTK_LABEL(m_status), problem.c_str());
    m_outcome = PO_Failed;
    return false;
}

void SettingsWindow::Close(PanelOutcome outcome) {
    m_outcome = outcome;
    // m_running is set only by Run, so a Close that arrives outside Run just records the outcome
    // and never calls gtk_main_quit without a loop running.
    if (m_running) {
        m_running = false;
        gtk_main_quit();
    }
}

// Blocks in gtk_main until Close quits it. The window is hidden, not destroyed, so Chosen and the
// accessors still work afterwards.
PanelOutcome SettingsWindow::Run() {
    gtk_widget_show(m_window);
    m_running = true;
    gtk_main();
    gtk_widget_hide(m_window);
    return m_outcome;
}

}  // namespace LarkSettings
