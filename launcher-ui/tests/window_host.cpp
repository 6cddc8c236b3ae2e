/*
 * Implements the test host. It loads the UI shared library with dlopen, binds each export by
 * symbol name, and hands the library a delegate and URL-opener hooks that record what the window
 * sends. RunWindow queues the test body as a one-shot idle callback and then enters ShowUI, so the
 * body runs inside the window's loop and ends by posting the quit message. The free helpers pump
 * the GTK main loop against a deadline, find widgets by name ("ctl" plus the control id), read
 * their state, save and compare screenshots, and drive real pointer and key input on the X display
 * through xdotool.
 */
#include "window_host.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace uitest {

namespace {

template <typename F>
void Bind(void* handle, F*& function, const char* symbol) {
    // The dlsym result is cast to the export's function-pointer type. A missing symbol leaves the
    // pointer null and records a non-fatal failure, so the remaining exports are still bound.
    function = reinterpret_cast<F*>(dlsym(handle, symbol));
    if (function == nullptr) ADD_FAILURE() << "export missing: " << symbol;
}

void CollectByName(GtkWidget* widget, const std::string& name, GtkWidget*& found) {
    // found is shared across the whole recursion, so once a match is set every later branch
    // returns at once; the first match depth-first wins.
    if (found) return;
    if (name == gtk_widget_get_name(widget)) {
        found = widget;
        return;
    }
    if (GTK_IS_CONTAINER(widget)) {
        // gtk_container_get_children returns a new list that the caller frees; the widgets in it
        // are not owned.
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* item = children; item; item = item->next)
            CollectByName(GTK_WIDGET(item->data), name, found);
        g_list_free(children);
    }
}

GtkWidget* FindByName(const std::string& name) {
    GtkWidget* found = nullptr;
    // Searches every top-level window in list order; the first widget with that name in any window
    // wins.
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next)
        CollectByName(GTK_WIDGET(item->data), name, found);
    g_list_free(windows);
    return found;
}

void Run(const std::string& command) {
    // system gives 0 only when the shell ran the command and it exited with status 0.
    int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << command;
}

}  // namespace

bool WindowHost::HaveDisplay() {
    // Caches the gtk_init_check result for the process: -1 means not tried, 0 means no display, 1
    // means ready. GTK initialisation is attempted only once.
    static int state = -1;
    if (state < 0) {
        // Software drawing: the display is a virtual frame buffer without GPU.
        setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        state = gtk_init_check(nullptr, nullptr) ? 1 : 0;
    }
    return state == 1;
}

WindowHost& WindowHost::Get() {
    // A function-local static, so the library is opened on the first Get and kept for the rest of
    // the test program.
    static WindowHost host;
    return host;
}

WindowHost::WindowHost() {
    // RTLD_NOW resolves every symbol at load, so missing dependencies fail here. RTLD_LOCAL keeps
    // the library's symbols out of the global scope, so they are reached only through dlsym on
    // this handle.
    m_handle = dlopen(LARK_UI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (m_handle == nullptr) {
        ADD_FAILURE() << "cannot load " << LARK_UI_LIBRARY << ": " << dlerror();
        // On failure, every export pointer stays null and the delegate is not set.
        return;
    }
    using namespace WindowExportSymbols;
    Bind(m_handle, AlreadyRunning, kAlreadyRunning);
    Bind(m_handle, Initialize, kInitialize);
    Bind(m_handle, ShowUI, kShowUI);
    Bind(m_handle, GotoPage, kGotoPage);
    Bind(m_handle, GetUserNameAndPassword, kGetUserNameAndPassword);
    Bind(m_handle, ShowLoginControls, kShowLoginControls);
    Bind(m_handle, ShowProgressControls, kShowProgressControls);
    Bind(m_handle, ReportFileProgress, kReportFileProgress);
    Bind(m_handle, ReportTotalProgress, kReportTotalProgress);
    Bind(m_handle, ConnectToLogin, kConnectToLogin);
    Bind(m_handle, PatchingPatchClient, kPatchingPatchClient);
    Bind(m_handle, LaunchingNewPatchClient, kLaunchingNewPatchClient);
    Bind(m_handle, LaunchingGameClient, kLaunchingGameClient);
    Bind(m_handle, ReadyToPlay, kReadyToPlay);
    Bind(m_handle, HideWindow, kHideWindow);
    Bind(m_handle, PostQuitMessage, kPostQuitMessage);
    Bind(m_handle, HomeButtonFocus, kHomeButtonFocus);
    Bind(m_handle, SetTickWaitSource, kSetTickWaitSource);
    Bind(m_handle, ReportByteProgress, kReportByteProgress);
    Bind(m_handle, SetHooks, "LarkUiSetHooks");
    // The library calls back through this delegate, passing object as self to the static
    // OnCommand.
    m_delegate.object = this;
    m_delegate.function = &WindowHost::OnCommand;
    // By default, addresses meant for the system's browser are recorded in opened instead of being
    // opened.
    UseSystemOpener(false);
}

void WindowHost::UseSystemOpener(bool yes) {
    if (SetHooks == nullptr) return;
    LarkUi::UiHooks hooks;
    // A null openUrl leaves the library to use its own opener. The context pointer gives OnOpen
    // this host.
    hooks.openUrl = yes ? nullptr : &WindowHost::OnOpen;
    hooks.openUrlContext = this;
    // The navigation tests rely on this 3000 ms page time-out for a page that never finishes.
    hooks.pageTimeoutMs = 3000;
    SetHooks(&hooks);
}

void WindowHost::OnCommand(void* self, ExeParams& params) {
    auto* host = static_cast<WindowHost*>(self);
    std::string command = params.command;
    // Tick is only counted, never recorded, and params.handled is left as the library set it.
    if (command == "Tick") {
        // As the launcher does, one millisecond of sleep per Tick.
        ++host->ticks;
        g_usleep(1000);
        return;
    }
    host->commands.push_back(command);
    auto answer = host->handled.find(command);
    // An entry in handled wins. Otherwise every command is answered true except "OnClose".
    // Example: handled["BrowseStaticError"] = false makes only that command answer false.
    params.handled = answer != host->handled.end() ? answer->second : command != "OnClose";
    // Runs after recording and after the answer is set, so a callback that calls exports such as
    // GotoPage already sees this command in commands.
    if (host->onCommand) host->onCommand(command);
}

bool WindowHost::OnOpen(const char* address, void* self) {
    auto* host = static_cast<WindowHost*>(self);
    host->opened.push_back(address);
    // The answer tells the library whether opening the address succeeded; tests flip openSucceeds
    // to take the failure path.
    return host->openSucceeds;
}

bool WindowHost::Received(const std::string& command) const {
    for (const std::string& c : commands)
        if (c == command) return true;
    return false;
}

void WindowHost::RunWindow(const std::string& eulaUrl, const std::function<void()>& body,
                           const std::string& registryKey) {
    // Script lives in this frame and the idle source gets no destroy function, so nothing is
    // freed. The source returns G_SOURCE_REMOVE, so the body runs only once, when ShowUI's loop
    // first goes idle.
    struct Script {
        WindowHost* host;
        const std::function<void()>* body;
    } script{this, &body};
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* s = static_cast<Script*>(data);
            (*s->body)();
            // Posting the quit message after the body ends the window's loop, letting ShowUI
            // return.
            s->host->PostQuitMessage();
            return G_SOURCE_REMOVE;
        },
        &script, nullptr);
    ShowUI("skin.xml", 0, false, registryKey, eulaUrl, &m_delegate);
}

std::vector<std::string> WindowHost::Actions() const {
    std::vector<std::string> out;
    for (const std::string& c : commands)
        if (c.rfind("Log|", 0) != 0) out.push_back(c);
    return out;
}

bool PumpUntil(const std::function<bool()>& done, int limitMs) {
    // The deadline uses the steady clock, so changes to the wall clock do not stretch or cut it.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done() && std::chrono::steady_clock::now() < end) {
        // Never block for good: a short timer wakes the loop to look at the clock again.
        guint timer = 0;
        // g_main_context_iteration with TRUE can block until an event arrives. This 20 ms timer
        // guarantees a wake-up, and its callback zeroes timer to mark that it fired.
        timer = g_timeout_add(
            20,
            [](gpointer p) -> gboolean {
                *static_cast<guint*>(p) = 0;
                return G_SOURCE_REMOVE;
            },
            &timer);
        g_main_context_iteration(nullptr, TRUE);
        // When another event woke the loop first, the timer is still pending and is removed here,
        // so timers never pile up across rounds.
        if (timer) g_source_remove(timer);
    }
    // done is checked once more, so a condition that became true at the deadline still counts.
    return done();
}

void PumpFor(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The limit of ms + 1000 leaves a margin, so the elapsed-time condition, not the limit, ends
    // the pump.
    PumpUntil([&] { return std::chrono::steady_clock::now() >= end; }, ms + 1000);
}

GtkWidget* MainWindow() { return FindByName("CPatchClientUIDlg"); }
GtkWidget* Control(int id) { return FindByName("ctl" + std::to_string(id)); }

std::string EntryText(int id) {
    GtkWidget* w = Control(id);
    return w ? gtk_entry_get_text(GTK_ENTRY(w)) : "<none>";
}

std::string ButtonText(int id) {
    GtkWidget* w = Control(id);
    return w ? gtk_button_get_label(GTK_BUTTON(w)) : "<none>";
}

bool Visible(int id) {
    GtkWidget* w = Control(id);
    // gtk_widget_get_visible reports the widget's own flag, not whether its parents are shown.
    return w && gtk_widget_get_visible(w);
}

bool Sensitive(int id) {
    GtkWidget* w = Control(id);
    return w && gtk_widget_is_sensitive(w);
}

std::string BarOverlay(int id) {
    GtkWidget* w = Control(id);
    // The overlay text is read from the accessible description. The result is empty when the
    // widget or the description is missing.
    const char* text = w ? atk_object_get_description(gtk_widget_get_accessible(w)) : nullptr;
    return text ? text : "";
}

int BarPercent(int id) {
    GtkWidget* w = Control(id);
    // Turns the fraction into a percent, rounded half up: 0.375 gives 37.5 + 0.5, which truncates
    // to 38. A missing bar answers -1.
    return w ? static_cast<int>(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(w)) * 100 + 0.5)
             : -1;
}

std::vector<GtkWidget*> OtherWindows() {
    std::vector<GtkWidget*> found;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        GtkWidget* window = GTK_WIDGET(item->data);
        // Leaves out the main window, hidden windows and any window not of type
        // GTK_WINDOW_TOPLEVEL.
        if (window != MainWindow() && gtk_widget_get_visible(window) &&
            gtk_window_get_window_type(GTK_WINDOW(window)) == GTK_WINDOW_TOPLEVEL)
            found.push_back(window);
    }
    g_list_free(windows);
    return found;
}

std::string SaveScreenshot(const std::string& name, GtkWidget* window) {
    PumpFor(400);  // let drawing settle
    if (window == nullptr) window = MainWindow();
    // Answers an empty path when there is no window or it has no GdkWindow yet.
    if (window == nullptr || gtk_widget_get_window(window) == nullptr) return {};
    GdkWindow* gdk = gtk_widget_get_window(window);
    // Captures the whole GdkWindow from its own origin; null means the capture failed.
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk, 0, 0, gdk_window_get_width(gdk),
                                                 gdk_window_get_height(gdk));
    if (shot == nullptr) return {};
    std::filesystem::create_directories(SCREENSHOT_DIR);
    std::string path = std::string(SCREENSHOT_DIR) + "/" + name + ".png";
    // A failed save is not checked; the path is returned either way.
    gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(shot);
    return path;
}

// Fraction of pixels that differ by more than a small amount in any channel.
double Difference(const std::string& a, const std::string& b, std::string& why) {
    GdkPixbuf* x = gdk_pixbuf_new_from_file(a.c_str(), nullptr);
    GdkPixbuf* y = gdk_pixbuf_new_from_file(b.c_str(), nullptr);
    // Stays 1.0 when a file cannot be read or the sizes differ; `why` then names the cause.
    double result = 1.0;
    if (!x || !y) {
        why = "cannot read " + std::string(!x ? a : b);
    } else if (gdk_pixbuf_get_width(x) != gdk_pixbuf_get_width(y) ||
               gdk_pixbuf_get_height(x) != gdk_pixbuf_get_height(y)) {
        why = "sizes differ";
    } else {
        int w = gdk_pixbuf_get_width(x), h = gdk_pixbuf_get_height(x),
            n = gdk_pixbuf_get_n_channels(x);
        int m = gdk_pixbuf_get_n_channels(y);
        long differing = 0;
        for (int r = 0; r < h; ++r) {
            const guchar* p = gdk_pixbuf_get_pixels(x) + r * gdk_pixbuf_get_rowstride(x);
            const guchar* q = gdk_pixbuf_get_pixels(y) + r * gdk_pixbuf_get_rowstride(y);
            for (int c = 0; c < w; ++c)
                for (int k = 0; k < 3; ++k)
                    if (std::abs(p[c * n + k] - q[c * m + k]) > 40) {
                        ++differing;
                        break;
                    }
        }
        result = static_cast<double>(differing) / (w * h);
    }
    if (x) g_object_unref(x);
    if (y) g_object_unref(y);
    return result;
}

void ClickWidget(GtkWidget* widget, int x, int y) {
    // Pumps first so pending layout and allocation are in place before positions are read.
    PumpFor(100);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    int ox = 0, oy = 0;
    gdk_window_get_origin(gdk, &ox, &oy);
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    // A widget without its own GdkWindow draws in its parent's, so its allocation offset is added
    // to that window's screen origin.
    if (!gtk_widget_get_has_window(widget)) {
        ox += a.x;
        oy += a.y;
    }
    // A negative coordinate means the centre. Example: a 200 by 100 widget at screen origin (10,
    // 20) with x = y = -1 is clicked at (110, 70).
    int px = ox + (x >= 0 ? x : a.width / 2);
    int py = oy + (y >= 0 ? y : a.height / 2);
    // "--sync" waits for the pointer to move: where it is there already, that wait would last
    // until xdotool's time-out.
    int cx = -1, cy = -1;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    // Reads where the pointer is now, in screen coordinates, to decide whether "--sync" can be
    // used.
    gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &cx, &cy);
    std::string sync = cx == px && cy == py ? "" : "--sync ";
    Run("xdotool mousemove " + sync + std::to_string(px) + " " + std::to_string(py) + " click 1");
    PumpFor(150);
}

void TypeText(const std::string& text) {
    // The text is put in single quotes for the shell, and xdotool waits 20 ms between keys.
    Run("xdotool type --delay 20 '" + text + "'");
    PumpFor(150);
}

void PressKey(const std::string& key) {
    // The key is given in xdotool's key-name syntax. The pump afterwards lets the window handle
    // it.
    Run("xdotool key " + key);
    PumpFor(150);
}

}  // namespace uitest
