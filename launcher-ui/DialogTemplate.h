// Dialog template 102: the window's size and its controls' places in dialog units, and their
// conversion to pixels as Windows makes it for the template's font ("Lark Fancy", 10 points).
#pragma once

#include <string>

namespace LarkUi {

enum ControlId : int {
    IDC_SETTINGS = 1011,
    IDC_LOGIN = 1012,
    IDC_USERNAME = 1014,
    IDC_PASSWORD = 1015,
    IDC_REMEMBER = 1016,
    IDC_FILE_PROGRESS = 1023,
    IDC_TOTAL_PROGRESS = 1025,
    IDC_REMEMBER_LABEL = 1033,
    IDC_BROWSER = 1036,
    IDC_LOADING = 1037,
};

struct DialogRect {
    int x, y, width, height;
};

constexpr DialogRect kDialogSize{0, 0, 375, 277};
constexpr int kTemplatePoints = 10;

// The template's place of a control in dialog units.
DialogRect TemplateRect(ControlId id);

// The desktop's text scale: the screen's resolution over 96 dots per inch. GTK makes the
// resolution from the "gtk-xft-dpi" setting (the desktop's or the X resource Xft.dpi) times
// GDK_DPI_SCALE. 1 when no resolution is set, and never below 1/4 or above 8.
double TextScale();
// `pixels` at the text scale `scale`, rounded to the nearest pixel.
int ScaledPixels(int pixels, double scale);

// Dialog units to pixels: x · average character width / 4, y · character height / 8, rounded
// as Windows' MulDiv rounds.
struct DialogUnits {
    int baseX = 6;
    int baseY = 13;
    DialogRect ToPixels(const DialogRect& units) const;
    // The base units of `face` at `points` on a 96 dots-per-inch screen, its text grown by
    // `scale`: the average width of the 52 letters A–Z, a–z and the font's character height, as
    // Windows measures a dialog font.
    static DialogUnits ForFont(const std::string& face, int points, double scale = 1.0);
};

// The widget name a control carries ("ctl" and its id), by which styles and tests find it.
std::string ControlName(ControlId id);

}  // namespace LarkUi
