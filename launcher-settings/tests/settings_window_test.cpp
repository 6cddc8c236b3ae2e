// The settings window on a virtual display: it shows the stored settings, writes what the player
// changed on Save and nothing on Cancel, says why the language is locked, and keeps the window
// open with the reason when saving fails. Screenshots go to
// build/<preset>/launcher-settings/screenshots.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "GtkPanel.h"
#include "PanelFonts.h"
#include "PlayerSettings.h"
#include "settings_test_support.h"

namespace {

using namespace LarkSettings;
using settingstest::GameRoot;
using settingstest::kKey;

// Handles every pending GTK event, then sleeps 10 ms, and repeats until `ms` milliseconds have
// passed, giving the display server time to map and draw.
void Pump(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Saves the window's picture; answers how many different colours it holds (a blank or unpainted
// window holds one or two).
size_t SaveScreenshot(GtkWidget* window, const std::string& name) {
    // 400 ms of events first, so the window is mapped and painted before it is captured.
    Pump(400);
    GdkWindow* gdk = gtk_widget_get_window(window);
    // A window not yet realized gives 0 colours, which fails the callers' "more than 20" checks.
    if (gdk == nullptr) return 0;
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk, 0, 0, gdk_window_get_width(gdk),
                                                 gdk_window_get_height(gdk));
    if (shot == nullptr) return 0;
    std::filesystem::create_directories(SCREENSHOT_DIR);
    gdk_pixbuf_save(shot, (std::string(SCREENSHOT_DIR) + "/" + name + ".png").c_str(), "png",
                    nullptr, nullptr);
    std::set<uint32_t> colours;
    const guchar* pixels = gdk_pixbuf_get_pixels(shot);
    int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
    // Every second pixel in each direction is sampled: a 400x300 window gives 200x150 = 30000
    // samples.
    for (int y = 0; y < gdk_pixbuf_get_height(shot); y += 2)
        for (int x = 0; x < gdk_pixbuf_get_width(shot); x += 2) {
            const guchar* p = pixels + y * stride + x * channels;
            // The first three channels are packed as 0xRRGGBB; any alpha channel is left out.
            colours.insert(static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 |
                           p[2]);
        }
    g_object_unref(shot);
    return colours.size();
}

class SettingsWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The window's faces, as they ship beside the window library, known before the toolkit
        // starts.
        static const int fonts = RegisterFontFolder(WINDOW_FONT_DIR);
        EXPECT_EQ(fonts, 2);
        // GTEST_SKIP in SetUp skips the test body when no display can be opened.
        if (!gtk_init_check(nullptr, nullptr))
            GTEST_SKIP() << "no display could be opened (the test needs Xvfb)";
        root.Put("PatchClient/BankA/LarkLauncher/Deutsch.lang", "header\n");
        root.Store().WriteString(kKey, kRememberedNameValue, "rowan");
        // A stored limit of 300 makes the spin button show something other than the default.
        root.Store().WriteString(kKey, kDownloadLimitValue, "300");
    }
    std::unique_ptr<PlayerSettingsFiles> Files(const PanelPlaces& places) {
        auto files = std::make_unique<PlayerSettingsFiles>(places);
        std::string problem;
        // A failed Open is reported, but the object is still returned and the test goes on to its
        // own checks.
        EXPECT_TRUE(files->Open(problem)) << problem;
        return files;
    }

    GameRoot root;
    std::vector<std::string> warnings;
};

TEST_F(SettingsWindowTest, ShowsTheStoredSettingsAndSavesWhatThePlayerChanged) {
    auto files = Files(root.Places());
    SettingsWindow window(*files, files->Read(warnings));
    gtk_widget_show(window.Window());
    EXPECT_STREQ(gtk_combo_box_get_active_id(GTK_COMBO_BOX(window.LanguageBox())), "English");
    EXPECT_TRUE(gtk_widget_get_sensitive(window.LanguageBox()));
    EXPECT_FALSE(gtk_widget_get_visible(window.LanguageNote()));
    EXPECT_EQ(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(window.LimitSpin())), 300);
    EXPECT_EQ(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(window.SessionsSpin())),
              kDefaultDownloadSessions);
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(window.RememberCheck())));
    // More than 20 colours means text and widgets were drawn, not a blank window.
    EXPECT_GT(SaveScreenshot(window.Window(), "settings_window"), 20u);

    gtk_combo_box_set_active_id(GTK_COMBO_BOX(window.LanguageBox()), "Deutsch");
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(window.LimitSpin()), 0);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(window.SessionsSpin()), 40);  // held to 32
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(window.RememberCheck()), FALSE);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(window.VerifyCheck()), TRUE);
    gtk_button_clicked(GTK_BUTTON(window.SaveButton()));
    // The click is handled at once: the outcome and the stored values are checked with no events
    // pumped.
    EXPECT_EQ(window.Outcome(), PO_Saved);
    EXPECT_EQ(root.Read("Lang.txt"), "Deutsch\n");
    EXPECT_EQ(root.Stored(kDownloadLimitValue), "0");
    EXPECT_EQ(root.Stored(kDownloadSessionsValue), "32");
    // Unticking Remember stores the name empty.
    EXPECT_EQ(root.Stored(kRememberedNameValue), "");
    EXPECT_EQ(root.Stored(kVerifyFilesValue), "1");
}

TEST_F(SettingsWindowTest, CancelChangesNothing) {
    auto files = Files(root.Places());
    SettingsWindow window(*files, files->Read(warnings));
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(window.LimitSpin()), 10);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(window.VerifyCheck()), TRUE);
    gtk_button_clicked(GTK_BUTTON(window.CancelButton()));
    EXPECT_EQ(window.Outcome(), PO_Unchanged);
    // Cancel leaves the stored 300 alone, and verify files was never written at all.
    EXPECT_EQ(root.Stored(kDownloadLimitValue), "300");
    EXPECT_EQ(root.Stored(kVerifyFilesValue), "<none>");
}

TEST_F(SettingsWindowTest, TheLanguageIsLockedWithItsReasonWhileTheLauncherKeepsItsMarker) {
    root.Put("NoLangChange.txt", "");
    // An empty stored name counts as none remembered, so the Remember box is greyed out.
    root.Store().WriteString(kKey, kRememberedNameValue, "");
    auto files = Files(root.Places());
    SettingsWindow window(*files, files->Read(warnings));
    gtk_widget_show(window.Window());
    EXPECT_FALSE(gtk_widget_get_sensitive(window.LanguageBox()));
    EXPECT_TRUE(gtk_widget_get_visible(window.LanguageNote()));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(window.LanguageNote())), kLanguageLockedText);
    // No name is remembered: nothing to forget.
    EXPECT_FALSE(gtk_widget_get_sensitive(window.RememberCheck()));
    EXPECT_GT(SaveScreenshot(window.Window(), "settings_window_language_locked"), 20u);
    gtk_button_clicked(GTK_BUTTON(window.SaveButton()));
    EXPECT_EQ(window.Outcome(), PO_Saved);
    // Save with the language locked and unchanged still succeeds and creates no Lang.txt.
    EXPECT_EQ(root.Read("Lang.txt"), "<missing>");
}

TEST_F(SettingsWindowTest, ASaveThatFailsKeepsTheWindowOpenAndSaysWhy) {
    // The store's folder is a file: nothing can be written there.
    root.Put("blocked", "");
    PanelPlaces places = root.Places();
    places.storePath = root.Root() + "/blocked/UserRegistry.txt";
    auto files = Files(places);
    SettingsWindow window(*files, files->Read(warnings));
    gtk_widget_show(window.Window());
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(window.LimitSpin()), 10);
    gtk_button_clicked(GTK_BUTTON(window.SaveButton()));
    EXPECT_EQ(window.Outcome(), PO_Failed);
    std::string status = gtk_label_get_text(GTK_LABEL(window.StatusLabel()));
    // The status names the download limit, the value that could not be written.
    EXPECT_NE(status.find("Not saved: the download limit"), std::string::npos) << status;
    // The window stays open after a failed save, so the player can try again or cancel.
    EXPECT_TRUE(gtk_widget_get_visible(window.Window()));
    SaveScreenshot(window.Window(), "settings_window_save_failed");
}

}  // namespace
