/*
 * Builds and runs the GTK launcher window. CreateControls makes the widgets in a fixed container,
 * and ApplyTextScale lays them out from template rectangles and a generated style sheet. RunModal
 * then runs OnInitDialog and a main loop until PostQuit. The window moves between EULA, login and
 * progress modes; each shows its own controls and relabels the two buttons, and m_mode decides
 * what the buttons and keys do. Clicks, keys and close requests become string commands on the
 * CommandSink. m_rememberedName follows the check box and the name field, and UserNameStore saves
 * it at login and when the loop ends.
 */
#include "PatchClientUIDlg.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ByteProgressText.h"
#include "FontFiles.h"
#include "InterfaceStrings.h"
#include "OsFile.h"
#include "TextConvert.h"
#include "TickSource.h"
#include "UiHooks.h"
#include "UserNameStore.h"

namespace LarkUi {

namespace {

constexpr const char* kTemplateCaption = "Larkspur Launcher - Halcyra";

// The three fonts. The character heights of the Windows fonts (20 and 18 pixels) are cell
// heights; the em sizes below give the same cells. They, the fields' padding, the bars' height
// and the check box grow with the desktop's text scale, as the controls' places do.
std::string StyleSheet(double scale) {
    // px turns a template pixel count into a CSS length at the desktop's scale, so every size in
    // the sheet grows with the same factor as the control rectangles.
    auto px = [scale](int pixels) { return std::to_string(ScaledPixels(pixels, scale)) + "px"; };
    // Each rule selects a control by the name Place gave it, so the sheet and the widgets must
    // both go through ControlName.
    auto rule = [](ControlId id, const std::string& body) {
        return "#" + ControlName(id) + " " + body + "\n";
    };
    std::string fancy = std::string("font-family: \"") + kButtonFace + "\"; ";
    std::string field = std::string("font-family: \"") + kFieldFace + "\"; ";
    std::string fieldBody = "{ " + field + "font-size: " + px(16) +
                            "; font-weight: 700; min-height: 0; padding: 0 " + px(4) + "; }";
    return rule(IDC_LOGIN,
                "{ " + fancy + "font-size: " + px(16) + "; font-weight: 400; padding: 0; }") +
           rule(IDC_SETTINGS, "{ padding: 0; }") + rule(IDC_USERNAME, fieldBody) +
           rule(IDC_PASSWORD, fieldBody) +
           rule(IDC_FILE_PROGRESS,
                "{ " + field + "font-size: " + px(16) + "; font-weight: 700; }") +
           rule(IDC_TOTAL_PROGRESS,
                "{ " + field + "font-size: " + px(16) + "; font-weight: 700; }") +
           "progressbar trough, progressbar progress { min-height: " + px(26) + "; }\n" +
           rule(IDC_REMEMBER, "check { min-width: " + px(14) + "; min-height: " + px(14) + "; }") +
           rule(IDC_REMEMBER_LABEL,
                "label { " + field + "font-size: " + px(13) + "; font-weight: 700; }");
}

// Puts a control into the window under its name; ApplyTextScale gives it its place and size.
GtkWidget* Place(GtkWidget* fixed, GtkWidget* widget, ControlId id) {
    // ApplyTextScale finds the control again only by this name, reading the number after its "ctl"
    // prefix; a widget added without such a name is never moved or sized.
    gtk_widget_set_name(widget, ControlName(id).c_str());
    // Every control starts at the origin; its real position comes from gtk_fixed_move in
    // ApplyTextScale.
    gtk_fixed_put(GTK_FIXED(fixed), widget, 0, 0);
    return widget;
}

}  // namespace

CPatchClientUIDlg::CPatchClientUIDlg(DialogArgs args, CommandSink& commands)
    : m_args(std::move(args)), m_commands(commands), m_navigator(*this, commands) {}

CPatchClientUIDlg::~CPatchClientUIDlg() {
    // The browser's navigator pointer is cleared before the browser is freed, so it holds no
    // pointer into this object while it is torn down.
    if (m_browser) m_browser->SetNavigator(nullptr);
    m_browser.reset();
    // Removes the notify::resolution handler bound to this object; without it a later scale change
    // would call ApplyTextScale on a freed dialog.
    if (GdkScreen* screen = gdk_screen_get_default())
        g_signal_handlers_disconnect_by_data(screen, this);
    if (m_window) gtk_widget_destroy(m_window);
    if (m_css) {
        gtk_style_context_remove_provider_for_screen(gdk_screen_get_default(),
                                                     GTK_STYLE_PROVIDER(m_css));
        g_object_unref(m_css);
    }
    if (m_loop) g_main_loop_unref(m_loop);
}

void CPatchClientUIDlg::CreateControls() {
    // The provider applies to the whole screen at application priority, so its rules win over the
    // theme; it stays empty until ApplyTextScale loads the sheet.
    m_css = gtk_css_provider_new();
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(m_css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(m_window, "CPatchClientUIDlg");
    gtk_window_set_title(GTK_WINDOW(m_window), kTemplateCaption);
    gtk_window_set_resizable(GTK_WINDOW(m_window), FALSE);
    gtk_window_set_position(GTK_WINDOW(m_window), GTK_WIN_POS_CENTER);
    std::string icon =
        HY_OS::JoinPath(HY_OS::JoinPath(LibraryDirectory(), "resources"), "icon.png");
    // When the icon file is missing or unreadable, the themed icon name is used instead.
    if (!gtk_window_set_icon_from_file(GTK_WINDOW(m_window), icon.c_str(), nullptr))
        gtk_window_set_icon_name(GTK_WINDOW(m_window), "applications-games");
    // OnDelete never lets GTK destroy the window; closing only asks the launcher.
    g_signal_connect(m_window, "delete-event", G_CALLBACK(&CPatchClientUIDlg::OnDelete), this);
    GtkWidget* fixed = gtk_fixed_new();
    m_fixed = fixed;
    gtk_container_add(GTK_CONTAINER(m_window), fixed);

    // Later children are drawn over earlier ones: the label lies under the web view, which
    // covers it once shown.
    m_loading = Place(fixed, gtk_label_new("Loading..."), IDC_LOADING);
    gtk_label_set_xalign(GTK_LABEL(m_loading), 0.5f);
    gtk_label_set_yalign(GTK_LABEL(m_loading), 0.0f);
    m_browser = std::make_unique<Browser>(m_args.webRoot);
    m_browser->SetNavigator(&m_navigator);
    Place(fixed, m_browser->Widget(), IDC_BROWSER);

    // Each entry is wrapped in an EditWithOverlay; the second argument is true only for the
    // password field.
    m_userName =
        std::make_unique<EditWithOverlay>(Place(fixed, gtk_entry_new(), IDC_USERNAME), false);
    m_password =
        std::make_unique<EditWithOverlay>(Place(fixed, gtk_entry_new(), IDC_PASSWORD), true);
    for (GtkWidget* entry : {m_userName->Widget(), m_password->Widget()}) {
        // One character of natural width lets the size request from ApplyTextScale, not the
        // entry's default character count, decide the field's width.
        gtk_entry_set_width_chars(GTK_ENTRY(entry), 1);
        gtk_entry_set_has_frame(GTK_ENTRY(entry), TRUE);
    }
    m_fileBar =
        std::make_unique<BarWithOverlay>(Place(fixed, gtk_progress_bar_new(), IDC_FILE_PROGRESS));
    m_totalBar =
        std::make_unique<BarWithOverlay>(Place(fixed, gtk_progress_bar_new(), IDC_TOTAL_PROGRESS));
    m_settings = Place(fixed, gtk_button_new_with_label("Settings"), IDC_SETTINGS);
    m_login = Place(fixed, gtk_button_new_with_label("Login"), IDC_LOGIN);
    m_remember = Place(fixed, gtk_check_button_new(), IDC_REMEMBER);
    GtkWidget* label = gtk_label_new("Remember Username");
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    // The label sits in an event box without a window of its own, so it can take button presses
    // without drawing a background; OnRememberLabelClicked then toggles the check box.
    m_rememberLabel = Place(fixed, gtk_event_box_new(), IDC_REMEMBER_LABEL);
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(m_rememberLabel), FALSE);
    gtk_container_add(GTK_CONTAINER(m_rememberLabel), label);
    // Without the press mask the event box would not receive the button-press-event connected
    // below.
    gtk_widget_add_events(m_rememberLabel, GDK_BUTTON_PRESS_MASK);

    g_signal_connect(m_login, "clicked", G_CALLBACK(&CPatchClientUIDlg::OnLoginClicked), this);
    g_signal_connect(m_settings, "clicked", G_CALLBACK(&CPatchClientUIDlg::OnSettingsClicked),
                     this);
    g_signal_connect(m_remember, "toggled", G_CALLBACK(&CPatchClientUIDlg::OnRememberToggled),
                     this);
    g_signal_connect(m_rememberLabel, "button-press-event",
                     G_CALLBACK(&CPatchClientUIDlg::OnRememberLabelClicked), this);

    // The keyboard walks the controls in the order the eye reads them.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GList* chain = nullptr;
    // g_list_prepend reverses the order, so the chain runs user name, password, check box, Login;
    // Settings and the web view are not in it.
    for (GtkWidget* widget : {m_login, m_remember, m_password->Widget(), m_userName->Widget()})
        chain = g_list_prepend(chain, widget);
    gtk_container_set_focus_chain(GTK_CONTAINER(fixed), chain);
    g_list_free(chain);
    G_GNUC_END_IGNORE_DEPRECATIONS

    // Places, sizes and fonts follow the desktop's text scale, now and whenever it changes.
    ApplyTextScale();
    // The unary plus turns the capture-less lambda into a plain function pointer for G_CALLBACK;
    // each change of the screen's resolution reloads the sheet and moves every control again.
    g_signal_connect_swapped(gdk_screen_get_default(), "notify::resolution",
                             G_CALLBACK(+[](CPatchClientUIDlg* self) { self->ApplyTextScale(); }),
                             this);

    // Only the container's children are shown; the top-level window stays hidden until RunModal,
    // so OnInitDialog can still hide controls or quit before anything appears.
    gtk_widget_show_all(fixed);
    gtk_widget_hide(m_browser->Widget());  // hidden until the first page has loaded
}

void CPatchClientUIDlg::ApplyTextScale() {
    double scale = TextScale();
    // Loading replaces the provider's previous rules, so repeated scale changes do not pile up
    // rules.
    gtk_css_provider_load_from_data(m_css, StyleSheet(scale).c_str(), -1, nullptr);
    // The units come from the button font at the template's point size and the scale, so every
    // template rectangle grows with the font.
    DialogUnits units = DialogUnits::ForFont(kButtonFace, kTemplatePoints, scale);
    DialogRect size = units.ToPixels(kDialogSize);
    gtk_widget_set_size_request(m_fixed, size.width, size.height);
    GList* children = gtk_container_get_children(GTK_CONTAINER(m_fixed));
    for (GList* item = children; item; item = item->next) {
        GtkWidget* child = GTK_WIDGET(item->data);
        const char* name = gtk_widget_get_name(child);
        // Children whose name lacks the "ctl" prefix keep their place and size.
        if (std::strncmp(name, "ctl", 3) != 0) continue;
        // The digits after "ctl" are the ControlId: for a name "ctl12", atoi gives 12, and that
        // id's template rectangle is converted to pixels.
        DialogRect place =
            units.ToPixels(TemplateRect(static_cast<ControlId>(std::atoi(name + 3))));
        gtk_widget_set_size_request(child, place.width, place.height);
        gtk_fixed_move(GTK_FIXED(m_fixed), child, place.x, place.y);
    }
    g_list_free(children);
    // Before the first show the window has no place to keep; after it, the new size is recentred
    // on the old centre.
    if (gtk_widget_get_mapped(m_window)) KeepOnScreen(size.width, size.height);
}

void CPatchClientUIDlg::KeepOnScreen(int width, int height) {
    // The window keeps its centre where it was, as far as its monitor's work area allows.
    GdkWindow* gdk = gtk_widget_get_window(m_window);
    GdkMonitor* monitor =
        gdk ? gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk) : nullptr;
    if (monitor == nullptr) return;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int x = 0, y = 0, oldWidth = 0, oldHeight = 0;
    gtk_window_get_position(GTK_WINDOW(m_window), &x, &y);
    gtk_window_get_size(GTK_WINDOW(m_window), &oldWidth, &oldHeight);
    // fit clamps a start so that the span lies inside the area; a span longer than the area gets
    // areaStart, keeping its left or top edge visible.
    auto fit = [](int start, int length, int areaStart, int areaLength) {
        return std::max(areaStart, std::min(start, areaStart + areaLength - length));
    };
    // Example: the width grows from 600 to 720 at x 100, so the start is 100 + (600 − 720) / 2 =
    // 40; on an area at 0 that is 1920 wide, min(40, 1200) = 40 and max(0, 40) = 40.
    gtk_window_move(GTK_WINDOW(m_window),
                    fit(x + (oldWidth - width) / 2, width, area.x, area.width),
                    fit(y + (oldHeight - height) / 2, height, area.y, area.height));
}

void CPatchClientUIDlg::SetText(GtkWidget* widget, int stringId) {
    std::u16string text;
    // When the table has no string for the id, the widget keeps the text it was built with.
    if (!LanguageTable::Instance().Lookup(stringId, text)) return;
    std::string utf8 = Utf16ToUtf8(text);
    if (GTK_IS_BUTTON(widget)) {
        gtk_button_set_label(GTK_BUTTON(widget), utf8.c_str());
    } else if (GTK_IS_LABEL(widget)) {
        gtk_label_set_text(GTK_LABEL(widget), utf8.c_str());
    } else if (GTK_IS_BIN(widget)) {
        // A single-child container passes the id on to its child; that is how the label inside
        // m_rememberLabel gets its text.
        SetText(gtk_bin_get_child(GTK_BIN(widget)), stringId);
    }
}

bool CPatchClientUIDlg::RememberTicked() const {
    return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(m_remember));
}

void CPatchClientUIDlg::OnInitDialog() {
    m_commands.Send("PreInitDialog");
    // The stored name is loaded before any text is applied, so the field shows it from the start.
    m_rememberedName = UserNameStore(m_args.registryKey, m_commands).Load();
    m_userName->SetText(m_rememberedName);
    // The texts are applied in every case, so a first start (no key yet) shows the cues too.
    m_userName->SetCue(LanguageTable::Instance().Text(IDS_USERNAME_CUE));
    m_password->SetCue(LanguageTable::Instance().Text(IDS_PASSWORD_CUE));
    SetText(m_loading, IDS_LOADING);
    SetText(m_rememberLabel, IDS_REMEMBER_USERNAME);
    std::u16string total;
    if (LanguageTable::Instance().Lookup(IDS_TOTAL_PROGRESS, total)) m_totalBar->SetOverlay(total);
    gtk_window_set_title(GTK_WINDOW(m_window), "Larkspur");
    // The field already holds the name when the box is ticked, so the toggled handler copies that
    // name into m_rememberedName instead of an empty text.
    if (!m_rememberedName.empty())
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(m_remember), TRUE);

    // With a EULA address the login controls wait behind it, and this method does not send
    // InitDialog.
    if (!m_args.eulaUrl.empty()) {
        ShowEula();
    } else {
        ShowLoginControls();
        m_navigator.SetStaticTried();
        m_commands.Send("InitDialog");
    }
}

void CPatchClientUIDlg::RunModal() {
    // The loop exists before OnInitDialog, so a PostQuit from a command there finds it not
    // running; only m_quitPosted is set, and the check below then skips both the show and the
    // loop.
    m_loop = g_main_loop_new(nullptr, FALSE);
    CreateControls();
    OnInitDialog();
    // Every GDK event passes through OnEvent while the dialog runs, for PreTranslate's key
    // handling and the tick after input.
    gdk_event_handler_set(&CPatchClientUIDlg::OnEvent, this, nullptr);
    if (!m_quitPosted) {
        gtk_widget_show(m_window);
        gtk_window_present(GTK_WINDOW(m_window));
        g_main_loop_run(m_loop);
    }
    // Restores plain dispatch, so no event reaches this object after RunModal returns.
    gdk_event_handler_set([](GdkEvent* event, gpointer) { gtk_main_do_event(event); }, nullptr,
                          nullptr);
    // The window's destruction saves the remembered name.
    SaveUserName();
}

void CPatchClientUIDlg::PostQuit() {
    m_quitPosted = true;
    // A loop that is not running is left alone; m_quitPosted covers the time before RunModal
    // reaches g_main_loop_run.
    if (m_loop && g_main_loop_is_running(m_loop)) g_main_loop_quit(m_loop);
}

void CPatchClientUIDlg::ShowEula() {
    // ModeEula makes Settings act as Decline in SettingsAction.
    m_mode = ModeEula;
    gtk_widget_show(m_loading);
    for (GtkWidget* w : {m_fileBar->Widget(), m_totalBar->Widget(), m_userName->Widget(),
                         m_password->Widget(), m_rememberLabel, m_remember})
        gtk_widget_hide(w);
    gtk_widget_show(m_login);
    gtk_widget_show(m_settings);
    SetText(m_login, IDS_ACCEPT);
    SetText(m_settings, IDS_DECLINE);
    if (!m_args.eulaUrl.empty()) m_navigator.GotoPage(m_args.eulaUrl, false);
}

void CPatchClientUIDlg::ShowLoginFields(bool show) {
    for (GtkWidget* field : {m_userName->Widget(), m_password->Widget()}) {
        gtk_widget_set_visible(field, show);
        // Hidden fields are also made insensitive, so they cannot take focus or input.
        gtk_widget_set_sensitive(field, show);
    }
    gtk_widget_set_visible(m_remember, show);
    gtk_widget_set_visible(m_rememberLabel, show);
}

void CPatchClientUIDlg::ShowLoginControls() {
    m_mode = ModeLogin;
    gtk_widget_show(m_loading);
    gtk_widget_hide(m_fileBar->Widget());
    gtk_widget_hide(m_totalBar->Widget());
    gtk_widget_show(m_login);
    gtk_widget_show(m_settings);
    // With the box unticked the field is cleared, so a name typed earlier but not remembered does
    // not come back on a return to login.
    m_userName->SetText(RememberTicked() ? m_rememberedName : u"");
    ShowLoginFields(true);
    m_password->SetText(u"");
    SetText(m_login, IDS_LOGIN);
    SetText(m_settings, IDS_SETTINGS);
    gtk_widget_set_sensitive(m_login, TRUE);
    gtk_widget_set_sensitive(m_remember, TRUE);
    // Focus goes to the password when a remembered name fills the user field, else to the user
    // field.
    bool toPassword = RememberTicked() && !m_userName->Text().empty();
    gtk_widget_grab_focus(toPassword ? m_password->Widget() : m_userName->Widget());
}

void CPatchClientUIDlg::ShowProgressControls() {
    // Repeated calls return here, so the bars are not reset to 0 and the remembered name is not
    // taken again.
    if (m_mode == ModeProgress) return;
    m_mode = ModeProgress;
    gtk_widget_hide(m_loading);
    ShowLoginFields(false);
    gtk_widget_set_sensitive(m_remember, FALSE);
    // The name is taken now, while the field still holds the one used to log in.
    m_rememberedName = RememberTicked() ? m_userName->Text() : u"";
    SetText(m_login, IDS_PLAY);
    SetText(m_settings, IDS_SETTINGS);
    // Play stays disabled until ReadyToPlay.
    gtk_widget_set_sensitive(m_login, FALSE);
    gtk_widget_show(m_login);
    for (BarWithOverlay* bar : {m_fileBar.get(), m_totalBar.get()}) {
        bar->SetPosition(0);
        gtk_widget_show(bar->Widget());
    }
}

void CPatchClientUIDlg::GetUserNameAndPassword(std::u16string& userName, std::u16string& password) {
    std::u16string name = m_userName->Text();
    std::u16string secret = m_password->Text();
    // The launcher reserves the room it accepts; longer texts are cut to it.
    userName = name.substr(0, userName.capacity());
    m_rememberedName = RememberTicked() ? name : u"";
    password = secret.substr(0, password.capacity());
    // The name is stored at once, not only when the loop ends.
    SaveUserName();
}

void CPatchClientUIDlg::SaveUserName() {
    // Recomputed from the box and the field at the time of saving; an unticked box stores an empty
    // name.
    m_rememberedName = RememberTicked() ? m_userName->Text() : u"";
    UserNameStore(m_args.registryKey, m_commands).Save(m_rememberedName);
}

void CPatchClientUIDlg::ReportFileProgress(const char* fileName, unsigned percent, bool done) {
    // done chooses the scanning text and otherwise the patching text; the overlay joins that
    // prefix with the file name.
    std::u16string prefix = LanguageTable::Instance().Text(done ? IDS_SCANNING : IDS_PATCHING);
    m_fileBar->SetOverlay(FileProgressText(prefix, AnsiToUtf16(fileName ? fileName : "")));
    m_fileBar->SetPosition(percent);
}

void CPatchClientUIDlg::ReportTotalProgress(unsigned percent) { m_totalBar->SetPosition(percent); }

void CPatchClientUIDlg::ReportByteProgress(const ByteProgress& progress) {
    m_totalBar->SetDetail(ByteProgressText(progress));
}

void CPatchClientUIDlg::SetFileOverlay(int stringId) {
    m_fileBar->SetOverlay(LanguageTable::Instance().Text(stringId));
}
void CPatchClientUIDlg::SetTotalOverlay(int stringId) {
    m_totalBar->SetOverlay(LanguageTable::Instance().Text(stringId));
}
void CPatchClientUIDlg::ClearFileOverlay() { m_fileBar->SetOverlay(u""); }

void CPatchClientUIDlg::ReadyToPlay() {
    gtk_widget_set_sensitive(m_login, TRUE);
    m_playReady = true;
}

void CPatchClientUIDlg::HideWindow() {
    GList* windows = gtk_window_list_toplevels();
    // Hides every top-level window of the process, not only this dialog, before lowering this
    // one's GDK window.
    for (GList* item = windows; item; item = item->next) gtk_widget_hide(GTK_WIDGET(item->data));
    g_list_free(windows);
    if (GdkWindow* window = gtk_widget_get_window(m_window)) gdk_window_lower(window);
}

void CPatchClientUIDlg::Navigate(const std::string& address) { m_browser->Navigate(address); }
void CPatchClientUIDlg::Refresh() { m_browser->Refresh(); }

void CPatchClientUIDlg::ShowBrowser() {
    gtk_widget_show(m_browser->Widget());
    gtk_widget_hide(m_loading);
}

void CPatchClientUIDlg::FillLoginFields(const std::u16string& account,
                                        const std::u16string& password) {
    m_userName->SetText(account);
    m_password->SetText(password);
}

bool CPatchClientUIDlg::OpenExternally(const std::string& address) {
    // A hook set by a test host replaces xdg-open entirely, and its answer is returned as it is.
    if (Hooks().openUrl) return Hooks().openUrl(address.c_str(), Hooks().openUrlContext);
    // The handler's failure is known only after the web view has had its answer: the page then
    // opens as it does when no handler can be started at all.
    return OpenWithSystemBrowser(address.c_str(), m_browser->OwnWindowOpener());
}

void CPatchClientUIDlg::LoginAction() {
    // PressLoginButton decides from the mode and play-readiness what the button does; the two
    // callbacks let it reset the navigator's fallback and return to the login controls.
    PressLoginButton(
        m_mode, m_playReady, m_commands, [this] { m_navigator.ResetFallback(); },
        [this] { ShowLoginControls(); });
}

void CPatchClientUIDlg::SettingsAction() {
    if (m_mode == ModeEula) {
        PostQuit();  // Decline: the window ends without a command
    } else if (m_mode == ModeLogin || m_mode == ModeProgress) {
        // In the initial mode Settings does nothing.
        m_commands.Send("ClickConfig");
    }
}

// Returning false drops the event; true lets GTK handle it.
bool CPatchClientUIDlg::PreTranslate(GdkEvent* event) {
    // Scroll events in this window are always dropped.
    if (event->type == GDK_SCROLL) return false;
    if (event->type != GDK_KEY_PRESS && event->type != GDK_KEY_RELEASE) return true;
    guint key = event->key.keyval;
    bool press = event->type == GDK_KEY_PRESS;
    // Escape and both Alt keys, pressed or released, are dropped.
    if (key == GDK_KEY_Escape || key == GDK_KEY_Alt_L || key == GDK_KEY_Alt_R) return false;
    // Once Play is ready, a space press triggers it wherever the focus is; the event is still
    // passed on.
    if (key == GDK_KEY_space && m_playReady && press) LoginAction();
    // Every Enter key is consumed; on press it acts as Login when the focus is in a field or on an
    // enabled Login button, or once Play is ready.
    if (key == GDK_KEY_Return || key == GDK_KEY_KP_Enter || key == GDK_KEY_ISO_Enter) {
        if (press) {
            GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(m_window));
            bool inField = focus == m_userName->Widget() || focus == m_password->Widget();
            bool onLogin = focus == m_login && gtk_widget_is_sensitive(m_login);
            if (inField || onLogin || m_playReady) LoginAction();
        }
        return false;
    }
    return true;
}

void CPatchClientUIDlg::OnEvent(GdkEvent* event, gpointer self) {
    auto* dialog = static_cast<CPatchClientUIDlg*>(self);
    GdkWindow* window = event->any.window;
    GdkWindow* own = dialog->m_window ? gtk_widget_get_window(dialog->m_window) : nullptr;
    // Only events whose top-level GDK window is this dialog's go through PreTranslate; other
    // windows' events go straight to GTK.
    bool ours = window && own && gdk_window_get_toplevel(window) == own;
    if (ours && !dialog->PreTranslate(event)) return;
    gtk_main_do_event(event);
    // After a key press or button release the tick source is asked for an early tick, so the
    // launcher gets a Tick right after input.
    if (event->type == GDK_KEY_PRESS || event->type == GDK_BUTTON_RELEASE)
        TickSource::Instance().TickSoon();
}

gboolean CPatchClientUIDlg::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* dialog = static_cast<CPatchClientUIDlg*>(self);
    // The launcher decides: it normally leaves the window open and ends it later.
    bool handled = dialog->m_commands.Send("OnClose");
    if (handled) dialog->PostQuit();
    // TRUE stops GTK from destroying the window; it ends only through PostQuit, and here only when
    // the launcher marks OnClose handled.
    return TRUE;
}

void CPatchClientUIDlg::OnLoginClicked(GtkButton*, gpointer self) {
    static_cast<CPatchClientUIDlg*>(self)->LoginAction();
}
void CPatchClientUIDlg::OnSettingsClicked(GtkButton*, gpointer self) {
    static_cast<CPatchClientUIDlg*>(self)->SettingsAction();
}

void CPatchClientUIDlg::OnRememberToggled(GtkToggleButton*, gpointer self) {
    auto* dialog = static_cast<CPatchClientUIDlg*>(self);
    // Ticking copies the field's current text; unticking clears the remembered name.
    dialog->m_rememberedName = dialog->RememberTicked() ? dialog->m_userName->Text() : u"";
}

gboolean CPatchClientUIDlg::OnRememberLabelClicked(GtkWidget*, GdkEventButton* event,
                                                   gpointer self) {
    auto* dialog = static_cast<CPatchClientUIDlg*>(self);
    // Double and triple clicks arrive with other event types and are ignored, as are clicks while
    // the box is insensitive, as in progress mode.
    if (event->type != GDK_BUTTON_PRESS || !gtk_widget_is_sensitive(dialog->m_remember))
        return FALSE;
    // Setting the state emits toggled, so OnRememberToggled updates m_rememberedName.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(dialog->m_remember), !dialog->RememberTicked());
    return TRUE;
}

}  // namespace LarkUi
