// A progress bar (range 0 to 100) with an overlay text drawn over it in a chosen colour, on one
// line, 5 pixels from the left edge and centred vertically. A detail text (the download's bytes,
// speed and time left) may follow the overlay on the same line; when the two do not fit the bar,
// they are drawn smaller, down to a limit, and cut at the end past it.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace LarkUi {

class BarWithOverlay {
  public:
    explicit BarWithOverlay(GtkWidget* bar);
    BarWithOverlay(const BarWithOverlay&) = delete;
    BarWithOverlay& operator=(const BarWithOverlay&) = delete;

    GtkWidget* Widget() const { return m_bar; }
    // Sets the overlay text and redraws the bar at once.
    void SetOverlay(const std::u16string& text);
    const std::u16string& Overlay() const { return m_overlay; }
    // Sets the detail text (UTF-8; empty: none) and redraws the bar.
    void SetDetail(const std::string& text);
    const std::string& Detail() const { return m_detail; }
    void SetTextColour(unsigned char red, unsigned char green, unsigned char blue);
    // Percent values above 100 show a full bar.
    void SetPosition(unsigned percent);
    unsigned Position() const { return m_position; }

  private:
    static gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
    // The text drawn: the overlay, then " · " and the detail when there is one.
    std::string ShownText() const;
    void Describe();

    GtkWidget* m_bar;
    std::u16string m_overlay;
    std::string m_detail;
    unsigned char m_colour[3] = {0, 0, 0};
    unsigned m_position = 0;
};

}  // namespace LarkUi
