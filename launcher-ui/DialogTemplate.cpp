/*
 * Turns the launcher dialog's layout, kept in dialog units, into pixels. ForFont measures a font
 * with Pango to get its base units, and ToPixels scales each rectangle from TemplateRect by them
 * with MulDiv rounding. TextScale reads the desktop's text scale, which ScaledPixels applies to a
 * pixel size.
 */
#include "DialogTemplate.h"

#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

namespace LarkUi {

namespace {

// The 64-bit product avoids overflow, and halves round away from zero. For example, 62·7/4 gives
// (434+2)/4 = 109, and −434 gives −109.
int MulDiv(int value, int numerator, int denominator) {
    long long product = static_cast<long long>(value) * numerator;
    return static_cast<int>((product + (product >= 0 ? denominator / 2 : -denominator / 2)) /
                            denominator);
}

}  // namespace

double TextScale() {
    GdkScreen* screen = gdk_screen_get_default();
    if (screen == nullptr) return 1.0;
    // The settings object brings the resolution up to date with "gtk-xft-dpi" when it is made.
    gtk_settings_get_for_screen(screen);
    double dpi = gdk_screen_get_resolution(screen);
    // `!(dpi > 0)` also rejects negative values and NaN.
    if (!(dpi > 0)) return 1.0;
    return std::clamp(dpi / 96.0, 0.25, 8.0);
}

// Halves round away from zero: 13 pixels at 1.25 is 16.25, which gives 16.
int ScaledPixels(int pixels, double scale) { return static_cast<int>(std::lround(pixels * scale)); }

DialogRect TemplateRect(ControlId id) {
    switch (id) {
        case IDC_USERNAME:
            return {62, 253, 75, 15};
        case IDC_PASSWORD:
            return {144, 253, 75, 15};
        case IDC_LOGIN:
            return {317, 253, 48, 15};
        case IDC_FILE_PROGRESS:
            return {62, 253, 120, 15};
        case IDC_TOTAL_PROGRESS:
            return {189, 253, 120, 15};
        case IDC_BROWSER:
            return {0, 0, 375, 243};
        case IDC_SETTINGS:
            return {7, 253, 48, 15};
        case IDC_LOADING:
            return {0, 0, 375, 248};
        case IDC_REMEMBER_LABEL:
            return {243, 256, 65, 10};
        case IDC_REMEMBER:
            return {230, 253, 9, 16};
    }
    // Any value outside the listed ids gets an empty rectangle.
    return {0, 0, 0, 0};
}

DialogRect DialogUnits::ToPixels(const DialogRect& units) const {
    // With the default bases 6 and 13, IDC_LOGIN {317,253,48,15} becomes {476, 411, 72, 24}.
    return {MulDiv(units.x, baseX, 4), MulDiv(units.y, baseY, 8), MulDiv(units.width, baseX, 4),
            MulDiv(units.height, baseY, 8)};
}

DialogUnits DialogUnits::ForFont(const std::string& face, int points, double scale) {
    DialogUnits units;
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* context = pango_font_map_create_context(map);
    PangoFontDescription* font = pango_font_description_from_string(face.c_str());
    // A dialog font of `points` is asked for with a height of points · 96 / 72 pixels, grown with
    // the text.
    pango_font_description_set_absolute_size(
        font, ScaledPixels(MulDiv(points, 96, 72), scale) * PANGO_SCALE);
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", -1);
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    PangoFontMetrics* metrics = pango_context_get_metrics(context, font, nullptr);
    int cellHeight = PANGO_PIXELS(pango_font_metrics_get_ascent(metrics) +
                                  pango_font_metrics_get_descent(metrics));
    pango_font_metrics_unref(metrics);
    g_object_unref(layout);
    pango_font_description_free(font);
    g_object_unref(context);
    // width/26 is twice the average width of the 52 letters, so adding 1 and halving rounds it.
    // For example, 312 gives 12, then 13/2 = 6. A failed measurement keeps the defaults 6 and 13.
    if (width > 0) units.baseX = (width / 26 + 1) / 2;
    if (cellHeight > 0) units.baseY = cellHeight;
    return units;
}

// For example, IDC_LOGIN gives "ctl1012".
std::string ControlName(ControlId id) { return "ctl" + std::to_string(static_cast<int>(id)); }

}  // namespace LarkUi
