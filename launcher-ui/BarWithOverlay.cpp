/*
 * Paints text over a GTK progress bar after GTK has drawn it, and keeps the bar's fill, text,
 * colour and accessible description in step. Each setter stores its value and queues a redraw. The
 * overlay and detail setters also refresh the description through Describe. OnDraw joins the
 * UTF-16 overlay (converted to UTF-8) and the detail into one line. It then either ends that line
 * with an ellipsis or draws it in a smaller font so it fits, and paints it 5 pixels in, centred
 * vertically.
 */
#include "BarWithOverlay.h"

#include <algorithm>

#include "TextConvert.h"

namespace LarkUi {

BarWithOverlay::BarWithOverlay(GtkWidget* bar) : m_bar(bar) {
    // Connecting after the default handler makes the text land on top of the drawn bar; `this`
    // travels as the handler's data and OnDraw casts it back.
    g_signal_connect_after(m_bar, "draw", G_CALLBACK(&BarWithOverlay::OnDraw), this);
}

namespace {

// The smallest the text is drawn to fit the bar, as a share of the bar's font size.
constexpr double kSmallestScale = 0.6;

}  // namespace

std::string BarWithOverlay::ShownText() const {
    std::string text = Utf16ToUtf8(m_overlay);
    if (m_detail.empty()) return text;
    // For example, overlay "Patching" with detail "2 MB" gives "Patching · 2 MB" (the escape is
    // the UTF-8 middle dot); an empty overlay gives the detail alone.
    return text.empty() ? m_detail : text + " \xC2\xB7 " + m_detail;
}

void BarWithOverlay::Describe() {
    // Screen readers (and test hosts) read the text shown as the bar's description.
    atk_object_set_description(gtk_widget_get_accessible(m_bar), ShownText().c_str());
    gtk_widget_queue_draw(m_bar);
}

// Unlike SetDetail, an unchanged text still re-describes and redraws.
void BarWithOverlay::SetOverlay(const std::u16string& text) {
    m_overlay = text;
    Describe();
}

void BarWithOverlay::SetDetail(const std::string& text) {
    // Equal detail texts are skipped, so repeated progress reports cost no description update or
    // redraw.
    if (text == m_detail) return;
    m_detail = text;
    Describe();
}

void BarWithOverlay::SetTextColour(unsigned char red, unsigned char green, unsigned char blue) {
    m_colour[0] = red;
    m_colour[1] = green;
    m_colour[2] = blue;
    gtk_widget_queue_draw(m_bar);
}

void BarWithOverlay::SetPosition(unsigned percent) {
    m_position = percent;
    // The raw value is kept, so Position() can exceed 100 while the fill is capped: 42 gives 0.42,
    // and 150 gives 1.0.
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(m_bar), percent >= 100 ? 1.0 : percent / 100.0);
}

gboolean BarWithOverlay::OnDraw(GtkWidget* widget, cairo_t* cr, gpointer self) {
    auto* bar = static_cast<BarWithOverlay*>(self);
    std::string text = bar->ShownText();
    // Returning FALSE with nothing drawn leaves the plain bar.
    if (text.empty()) return FALSE;
    PangoLayout* layout = gtk_widget_create_pango_layout(widget, text.c_str());
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    // Five pixels of margin on each side, matching the x of 5 used when painting.
    int available = gtk_widget_get_allocated_width(widget) - 10;
    int scaledHeight = -1;
    // An overlay alone keeps its size and is ellipsized. With a detail, the font shrinks by
    // available/width but not below 0.6, and whatever still overflows is ellipsized. For example,
    // 380 pixels of text in 190 gives 0.5, which is raised to 0.6.
    if (bar->m_detail.empty() && available > 0) {
        // A text longer than the bar ends in an ellipsis instead of being cut off mid-letter.
        pango_layout_set_width(layout, available * PANGO_SCALE);
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    } else if (available > 0) {
        int width = 0;
        pango_layout_get_pixel_size(layout, &width, nullptr);
        if (width > available) {
            const PangoFontDescription* font =
                pango_context_get_font_description(gtk_widget_get_pango_context(widget));
            PangoFontDescription* smaller = pango_font_description_copy(font);
            double scale = std::max(kSmallestScale, static_cast<double>(available) / width);
            int size = pango_font_description_get_size(font);
            // The smaller size keeps the same kind of size as the original: absolute device units
            // or points.
            if (pango_font_description_get_size_is_absolute(font))
                pango_font_description_set_absolute_size(smaller, size * scale);
            else
                pango_font_description_set_size(smaller, static_cast<int>(size * scale));
            pango_layout_set_font_description(layout, smaller);
            pango_font_description_free(smaller);
            pango_layout_set_width(layout, available * PANGO_SCALE);
            pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
            // The shrunk layout's own height replaces the font-metrics height below, so the
            // smaller text is centred correctly.
            pango_layout_get_pixel_size(layout, nullptr, &scaledHeight);
        }
    }
    PangoFontMetrics* metrics = pango_context_get_metrics(
        gtk_widget_get_pango_context(widget),
        pango_context_get_font_description(gtk_widget_get_pango_context(widget)), nullptr);
    int charHeight =
        (pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics)) /
        PANGO_SCALE;
    pango_font_metrics_unref(metrics);
    if (scaledHeight >= 0) charHeight = scaledHeight;
    int height = gtk_widget_get_allocated_height(widget);
    cairo_set_source_rgb(cr, bar->m_colour[0] / 255.0, bar->m_colour[1] / 255.0,
                         bar->m_colour[2] / 255.0);
    // Integer centring: a bar 20 high with text 14 high puts the text at y = 3.
    cairo_move_to(cr, 5, (height - charHeight) / 2);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    return FALSE;
}

}  // namespace LarkUi
