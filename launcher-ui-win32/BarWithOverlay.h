// A progress bar with a line of text painted over it after the bar itself, 5 pixels from the left
// edge, vertically centred, in the bar's font and the overlay colour.
#pragma once

#include <windows.h>

#include <string>

namespace LarkWin {

class BarWithOverlay {
  public:
    void Attach(HWND bar);
    HWND Window() const { return m_bar; }

    // Sets the text and redraws the bar at once.
    void SetOverlay(const std::wstring& text);
    const std::wstring& Overlay() const { return m_text; }
    // A second text painted after the overlay ("312 / 480 MB · 5.2 MB/s · 32 s left"); empty:
    // none. The window text keeps the overlay alone.
    void SetDetail(const std::wstring& text);
    const std::wstring& Detail() const { return m_detail; }
    void SetTextColour(COLORREF colour) { m_colour = colour; }
    void SetPosition(unsigned percent);

  private:
    static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR self);
    void PaintOverlay();

    HWND m_bar = nullptr;
    std::wstring m_text;
    std::wstring m_detail;
    COLORREF m_colour = RGB(0, 0, 0);
};

}  // namespace LarkWin
