#include "BarWithOverlay.h"

#include <commctrl.h>

namespace LarkWin {

void BarWithOverlay::Attach(HWND bar) {
    m_bar = bar;
    SetWindowSubclass(bar, &BarWithOverlay::Proc, 1, reinterpret_cast<DWORD_PTR>(this));
}

void BarWithOverlay::SetOverlay(const std::wstring& text) {
    m_text = text;
    // The bar's window text carries the overlay too, so that screen readers (and tests) can read
    // it; the progress bar itself never draws its window text.
    SetWindowTextW(m_bar, text.c_str());
    RedrawWindow(m_bar, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void BarWithOverlay::SetDetail(const std::wstring& text) {
    if (text == m_detail) return;
    m_detail = text;
    RedrawWindow(m_bar, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void BarWithOverlay::SetPosition(unsigned percent) { SendMessageW(m_bar, PBM_SETPOS, percent, 0); }

void BarWithOverlay::PaintOverlay() {
    std::wstring shown = m_text;
    if (!m_detail.empty()) shown += (shown.empty() ? L"" : L" \u00b7 ") + m_detail;
    if (shown.empty()) return;
    HDC dc = GetDC(m_bar);
    if (dc == nullptr) return;
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(m_bar, WM_GETFONT, 0, 0));
    HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    RECT client{};
    GetClientRect(m_bar, &client);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, m_colour);
    int y = (client.bottom - client.top - metrics.tmHeight) / 2;
    if (m_detail.empty()) {
        TextOutW(dc, 5, y, shown.c_str(), static_cast<int>(shown.size()));
    } else {
        // The longer text ends in an ellipsis where the bar ends.
        RECT area{client.left + 5, client.top + y, client.right - 2,
                  client.top + y + metrics.tmHeight};
        DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &area,
                  DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    if (previous) SelectObject(dc, previous);
    ReleaseDC(m_bar, dc);
}

LRESULT CALLBACK BarWithOverlay::Proc(HWND window, UINT message, WPARAM w, LPARAM l, UINT_PTR,
                                      DWORD_PTR data) {
    auto* self = reinterpret_cast<BarWithOverlay*>(data);
    switch (message) {
        case WM_PAINT: {
            LRESULT result = DefSubclassProc(window, message, w, l);
            self->PaintOverlay();
            return result;
        }
        case WM_SETFONT: {
            // The progress bar keeps no font of its own; the overlay's font is remembered here.
            SetPropW(window, L"LarkOverlayFont", reinterpret_cast<HANDLE>(w));
            if (LOWORD(l)) InvalidateRect(window, nullptr, TRUE);
            return 0;
        }
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(GetPropW(window, L"LarkOverlayFont"));
        case PBM_SETPOS:
        case PBM_DELTAPOS:
        case PBM_STEPIT: {
            // The bar redraws its changed part itself; the overlay is painted over it again.
            LRESULT result = DefSubclassProc(window, message, w, l);
            InvalidateRect(window, nullptr, TRUE);
            return result;
        }
        case WM_NCDESTROY:
            RemovePropW(window, L"LarkOverlayFont");
            RemoveWindowSubclass(window, &BarWithOverlay::Proc, 1);
            break;
    }
    return DefSubclassProc(window, message, w, l);
}

}  // namespace LarkWin
