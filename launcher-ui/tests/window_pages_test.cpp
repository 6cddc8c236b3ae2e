// The game's own pages in the launcher window, served by larkserver's web role from the build's
// copy of the repository's web/ folder, at the desktop's normal and at a larger text scale; and
// the launcher's local error page when every server is down. Each is saved as a screenshot and
// compared with the empty window that shows only "Loading...".
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "DialogTemplate.h"
#include "TempDir.h"
#include "server_process_support.h"
#include "window_host.h"

namespace uitest {

using namespace LarkUi;

namespace {

// A page screenshot must differ from the empty window in at least this fraction of its pixels:
// the page area is most of the window, and an empty or failed page leaves it grey.
constexpr double kPageDifference = 0.25;

// The desktop's text scale as a desktop sets it: GDK_DPI_SCALE over the "gtk-xft-dpi" setting,
// or the setting itself (the desktop's, or Xft.dpi) at a higher resolution. Both are restored
// when the object ends.
class DesktopTextScale {
  public:
    enum Route { ByDpiScale, ByXftDpi };
    explicit DesktopTextScale(double scale, Route route = ByDpiScale) {
        if (const char* old = std::getenv("GDK_DPI_SCALE")) m_oldScale = old;
        g_object_get(gtk_settings_get_default(), "gtk-xft-dpi", &m_oldDpi, nullptr);
        int dpi = m_oldDpi > 0 ? m_oldDpi : 96 * 1024;
        if (route == ByDpiScale) {
            setenv("GDK_DPI_SCALE", std::to_string(scale).c_str(), 1);
            Apply(dpi);
        } else {
            unsetenv("GDK_DPI_SCALE");
            Apply(static_cast<int>(dpi * scale));
        }
    }
    ~DesktopTextScale() {
        if (m_oldScale)
            setenv("GDK_DPI_SCALE", m_oldScale->c_str(), 1);
        else
            unsetenv("GDK_DPI_SCALE");
        Apply(m_oldDpi);
    }
    DesktopTextScale(const DesktopTextScale&) = delete;
    DesktopTextScale& operator=(const DesktopTextScale&) = delete;

  private:
    // Sets "gtk-xft-dpi" (1024ths of a dot per inch); GTK then works out the screen's resolution
    // again, with GDK_DPI_SCALE as it is now.
    static void Apply(int dpi) {
        g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", dpi, nullptr);
    }

    std::optional<std::string> m_oldScale;
    int m_oldDpi = -1;
};

std::string PageTitle() {
    GtkWidget* view = Control(IDC_BROWSER);
    const char* title = view ? webkit_web_view_get_title(WEBKIT_WEB_VIEW(view)) : nullptr;
    return title ? title : "";
}

// The sizes a window was laid out with, to compare the two text scales.
struct Measures {
    int width = 0, height = 0;
    int loginHeight = 0;
    int fieldTextHeight = 0;
};

Measures Measure() {
    Measures m;
    GtkWidget* content = gtk_bin_get_child(GTK_BIN(MainWindow()));
    m.width = gtk_widget_get_allocated_width(content);
    m.height = gtk_widget_get_allocated_height(content);
    m.loginHeight = gtk_widget_get_allocated_height(Control(IDC_LOGIN));
    // The height of a line of the account field's text as it is drawn.
    PangoLayout* line = gtk_widget_create_pango_layout(Control(IDC_USERNAME), "Username...");
    pango_layout_get_pixel_size(line, nullptr, &m.fieldTextHeight);
    g_object_unref(line);
    return m;
}

// The window lays its controls out at fixed places; a control whose text needs more room than
// its place grows over its neighbour or past the window's edge. Answers the first visible
// control of the window's foot that does, or empty.
std::string CrowdedControl() {
    const std::vector<int> foot = {IDC_SETTINGS,       IDC_USERNAME, IDC_PASSWORD,
                                   IDC_FILE_PROGRESS,  IDC_REMEMBER, IDC_REMEMBER_LABEL,
                                   IDC_TOTAL_PROGRESS, IDC_LOGIN};
    GtkWidget* content = gtk_bin_get_child(GTK_BIN(MainWindow()));
    GdkRectangle window{0, 0, gtk_widget_get_allocated_width(content),
                        gtk_widget_get_allocated_height(content)};
    std::vector<std::pair<int, GdkRectangle>> shown;
    for (int id : foot) {
        if (!gtk_widget_get_visible(Control(id))) continue;
        GdkRectangle place;
        gtk_widget_get_allocation(Control(id), &place);
        GdkRectangle inside;
        if (!gdk_rectangle_intersect(&place, &window, &inside) || inside.width != place.width ||
            inside.height != place.height)
            return ControlName(static_cast<ControlId>(id)) + " passes the window's edge";
        for (const auto& [other, otherPlace] : shown)
            if (gdk_rectangle_intersect(&place, &otherPlace, nullptr))
                return ControlName(static_cast<ControlId>(id)) + " overlaps " +
                       ControlName(static_cast<ControlId>(other));
        shown.emplace_back(id, place);
    }
    return {};
}

}  // namespace

class PagesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!WindowHost::HaveDisplay()) {
            GTEST_SKIP() << "no display could be opened: the window tests need one (Xvfb)";
        }
        host = &WindowHost::Get();
        host->ClearRecords();
        host->handled.clear();
        host->onCommand = nullptr;
        setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
        ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
        ASSERT_EQ(::chdir(work.Path().c_str()), 0);
    }
    void TearDown() override {
        if (host) host->onCommand = nullptr;
        if (pid > 0) StopServer(pid);
        if (previous[0]) {
            ASSERT_EQ(::chdir(previous), 0);
        }
    }
    // Starts larkserver's web role on a free loopback port; answers "http://127.0.0.1:PORT".
    std::string StartWebServer() {
        std::vector<std::string> lines;
        pid = StartServer({"web", "--port", "0", "--listen", "127.0.0.1", "--web", WEB_DIR, "--log",
                           work.Path() + "/LarkServer.Log.txt"},
                          1, lines);
        uint16_t port = ListeningPort(lines, "web");
        return port ? "http://127.0.0.1:" + std::to_string(port) : std::string();
    }
    // Shows `address` and waits until it has loaded with `title`.
    bool Show(const std::string& address, const std::string& title) {
        host->GotoPage(address, true);
        return PumpUntil([&] { return Visible(IDC_BROWSER) && PageTitle() == title; });
    }

    WindowHost* host = nullptr;
    hytest::TempDir config;
    hytest::TempDir work;
    char previous[4096] = {};
    pid_t pid = -1;
};

TEST_F(PagesTest, TheGamesPagesAtTheNormalAndALargerTextScale) {
    std::string base = StartWebServer();
    ASSERT_FALSE(base.empty()) << "larkserver's web role did not start";
    struct PageCase {
        const char* shot;
        std::string path;
        const char* title;
    };
    const std::vector<PageCase> loginPages = {
        {"news", "/news", "Larkspur news"},
        {"error-110-wrong-password", "/error/110", "Wrong account name or password"},
        {"error-146-server-down", "/error/146", "The login server does not answer"},
        {"error-112-disk-full", "/error/112", "The disk is full"},
    };
    // The addresses the launcher forms after signing in: the usage report and the session id
    // in the query choose nothing.
    const std::string query = "?message=patching,18,AcctStatus,NEW&jsessionid=e0c3";
    const PageCase patching{"patching", "/autologin/news/New/patching" + query,
                            "Larkspur is being installed"};
    const PageCase complete{"patch-complete", "/autologin/news/New/patchComplete" + query,
                            "Larkspur is ready to play"};

    std::map<std::string, Measures> measured;
    for (const char* scale : {"1.0", "1.5"}) {
        SCOPED_TRACE(std::string("text scale ") + scale);
        DesktopTextScale desktop(std::atof(scale));
        const std::string suffix = std::string("-x") + scale;
        host->RunWindow("", [&] {
            EXPECT_NEAR(TextScale(), std::atof(scale), 0.01);
            std::string empty = SaveScreenshot("loading" + suffix);
            ASSERT_FALSE(empty.empty());
            measured[scale] = Measure();
            EXPECT_EQ(CrowdedControl(), "") << "login controls";
            auto check = [&](const PageCase& page) {
                ASSERT_TRUE(Show(base + page.path, page.title))
                    << page.path << " shows \"" << PageTitle() << "\"";
                std::string shot = SaveScreenshot(std::string(page.shot) + suffix);
                std::string why;
                EXPECT_GT(Difference(shot, empty, why), kPageDifference)
                    << shot << " looks like the empty window " << why;
            };
            for (const PageCase& page : loginPages) check(page);

            host->ShowProgressControls();
            host->PatchingPatchClient();
            host->ReportFileProgress("Data/GameData/Root.wad", 40, false);
            host->ReportTotalProgress(25);
            PumpFor(200);  // the bars are laid out
            EXPECT_EQ(CrowdedControl(), "") << "progress controls";
            check(patching);
            host->LaunchingGameClient();
            host->ReportTotalProgress(100);
            host->ReadyToPlay();
            check(complete);
            EXPECT_TRUE(
                std::none_of(host->commands.begin(), host->commands.end(),
                             [](const std::string& c) { return c.rfind("Browse", 0) == 0; }))
                << "no page failed";
        });
    }
    const Measures& normal = measured["1.0"];
    const Measures& large = measured["1.5"];
    ASSERT_GT(normal.width, 0);
    // The whole window, its buttons and its fields' text grow with the text.
    EXPECT_NEAR(static_cast<double>(large.width) / normal.width, 1.5, 0.15);
    EXPECT_NEAR(static_cast<double>(large.height) / normal.height, 1.5, 0.15);
    EXPECT_NEAR(static_cast<double>(large.loginHeight) / normal.loginHeight, 1.5, 0.15);
    EXPECT_NEAR(static_cast<double>(large.fieldTextHeight) / normal.fieldTextHeight, 1.5, 0.15);
}

TEST_F(PagesTest, AnOpenWindowFollowsAChangeOfTheTextScale) {
    host->RunWindow("", [&] {
        PumpFor(200);
        Measures before = Measure();
        {
            DesktopTextScale desktop(1.5, DesktopTextScale::ByXftDpi);
            EXPECT_TRUE(PumpUntil([&] { return Measure().width > before.width * 1.4; }))
                << "the window grows with its text";
            PumpFor(200);
            Measures larger = Measure();
            EXPECT_NEAR(static_cast<double>(larger.loginHeight) / before.loginHeight, 1.5, 0.15);
            EXPECT_NEAR(static_cast<double>(larger.fieldTextHeight) / before.fieldTextHeight, 1.5,
                        0.15);
            EXPECT_EQ(CrowdedControl(), "");
            GdkRectangle frame, screen;
            GdkWindow* gdk = gtk_widget_get_window(MainWindow());
            gdk_window_get_frame_extents(gdk, &frame);
            gdk_monitor_get_workarea(
                gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk), &screen);
            EXPECT_TRUE(frame.x >= screen.x && frame.y >= screen.y &&
                        frame.x + frame.width <= screen.x + screen.width &&
                        frame.y + frame.height <= screen.y + screen.height)
                << "the grown window stays on the screen";
            SaveScreenshot("scale-changed-while-open");
        }
        EXPECT_TRUE(PumpUntil([&] { return Measure().width == before.width; }))
            << "and shrinks back";
        EXPECT_EQ(Measure().loginHeight, before.loginHeight);
    });
}

TEST_F(PagesTest, WithEveryServerDownTheLocalErrorPageShows) {
    // The launcher's own folder: its web pages and, beside them, the window's fonts.
    namespace fs = std::filesystem;
    fs::create_directories("web");
    for (const char* part : {"English", "style"})
        fs::copy(fs::path(WEB_DIR) / part, fs::path("web") / part, fs::copy_options::recursive);
    fs::copy(fs::path(WEB_DIR) / "fonts", "fonts", fs::copy_options::recursive);
    // A port where a server was and is no more.
    std::string base = StartWebServer();
    ASSERT_FALSE(base.empty());
    StopServer(pid);
    pid = -1;
    const std::string localError = work.Path() + "/web/English/error.html";
    // The launcher's part: the fall-back address (down too), then its local error page.
    host->onCommand = [&](const std::string& command) {
        if (command == "BrowseFallBack") host->GotoPage(base + "/fallback.html", true);
        if (command == "BrowseStaticError") host->GotoPage(localError, true);
    };
    host->RunWindow("", [&] {
        std::string empty = SaveScreenshot("loading-servers-down");
        host->GotoPage(base + "/news", false);
        ASSERT_TRUE(PumpUntil([] {
            return Visible(IDC_BROWSER) && PageTitle() == "The Larkspur servers cannot be reached";
        })) << "shows \""
            << PageTitle() << "\"";
        std::string shot = SaveScreenshot("local-error-servers-down");
        std::string why;
        EXPECT_GT(Difference(shot, empty, why), kPageDifference) << shot << " " << why;
        EXPECT_TRUE(host->Received("BrowseFallBack") && host->Received("BrowseStaticError"));
    });
}

}  // namespace uitest
