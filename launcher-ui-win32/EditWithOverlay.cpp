/*
 * Turns an edit control into a field that shows a cue text while it is empty and unfocused. The
 * cue is put in as the window text itself, with m_cueShown telling it apart from typed text, so
 * Text reports empty while it shows. The subclass procedure hides the cue on focus and shows it
 * again on losing focus when the field is empty. SetCue and SetText apply the same rule from code.
 * Attach must come first, since every other member works on m_edit.
 */
#include "EditWithOverlay.h"

#include <commctrl.h>

namespace LarkWin {

namespace {

std::wstring WindowText(HWND window) {
    int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    // The buffer has room for the terminating null; it is then cut to the count GetWindowTextW
    // actually copied.
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), length + 1)));
    return text;
}

}  // namespace

void EditWithOverlay::Attach(HWND edit) {
    m_edit = edit;
    SetWindowSubclass(edit, &EditWithOverlay::Proc, 1, reinterpret_cast<DWORD_PTR>(this));
}

void EditWithOverlay::SetCue(const std::wstring& cue) {
    bool showing = m_cueShown;
    m_cue = cue;
    // A cue already showing is replaced by the new one; otherwise it appears only in an unfocused,
    // empty field.
    if (showing || (GetFocus() != m_edit && WindowText(m_edit).empty())) ShowCue();
}

std::wstring EditWithOverlay::Text() const {
    return m_cueShown ? std::wstring() : WindowText(m_edit);
}

void EditWithOverlay::SetText(const std::wstring& text) {
    // The cue's own text is ignored, so text read while the cue showed is never mistaken for typed
    // text.
    if (!m_cue.empty() && text == m_cue) return;
    if (text.empty()) {
        if (GetFocus() == m_edit) {
            HideCue();
            SetWindowTextW(m_edit, L"");
        } else {
            ShowCue();
        }
        return;
    }
    HideCue();
    SetWindowTextW(m_edit, text.c_str());
}

void EditWithOverlay::ShowCue() {
    if (m_cue.empty()) return;
    m_cueShown = true;
    // Password char 0 makes the cue readable; HideCue puts '*' back.
    if (m_password) SendMessageW(m_edit, EM_SETPASSWORDCHAR, 0, 0);
    SetWindowTextW(m_edit, m_cue.c_str());
    InvalidateRect(m_edit, nullptr, TRUE);
}

void EditWithOverlay::HideCue() {
    if (!m_cueShown) return;
    m_cueShown = false;
    SetWindowTextW(m_edit, L"");
    if (m_password) SendMessageW(m_edit, EM_SETPASSWORDCHAR, L'*', 0);
    InvalidateRect(m_edit, nullptr, TRUE);
}

LRESULT CALLBACK EditWithOverlay::Proc(HWND window, UINT message, WPARAM w, LPARAM l, UINT_PTR,
                                       DWORD_PTR data) {
    auto* self = reinterpret_cast<EditWithOverlay*>(data);
    switch (message) {
        case WM_SETFOCUS: {
            // The default handler runs first so the edit holds the focus before the cue is cleared
            // and the caret is put at the start.
            LRESULT result = DefSubclassProc(window, message, w, l);
            if (self->m_cueShown) {
                self->HideCue();
                SendMessageW(window, EM_SETSEL, 0, 0);
                SendMessageW(window, EM_SCROLLCARET, 0, 0);
            }
            return result;
        }
        case WM_KILLFOCUS: {
            LRESULT result = DefSubclassProc(window, message, w, l);
            // Only an empty field gets the cue back once the focus has gone.
            if (!self->m_cueShown && GetWindowTextLengthW(window) == 0) self->ShowCue();
            return result;
        }
        case WM_NCDESTROY:
            RemoveWindowSubclass(window, &EditWithOverlay::Proc, 1);
            break;
    }
    return DefSubclassProc(window, message, w, l);
}

}  // namespace LarkWin
