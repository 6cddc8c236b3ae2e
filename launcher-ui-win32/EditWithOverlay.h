// An edit control that shows a cue text while it is empty and has no keyboard focus. For the
// password field the password character is switched off while the cue shows, so it can be read.
#pragma once

#include <windows.h>

#include <string>

namespace LarkWin {

class EditWithOverlay {
  public:
    EditWithOverlay(bool password) : m_password(password) {}

    // Takes over the edit control's messages.
    void Attach(HWND edit);
    HWND Window() const { return m_edit; }

    void SetCue(const std::wstring& cue);
    // The field's text; empty while the cue shows.
    std::wstring Text() const;
    // An empty text shows the cue (or clears the field when it has the focus); the cue's own text
    // leaves the field as it is.
    void SetText(const std::wstring& text);
    bool CueShown() const { return m_cueShown; }

  private:
    static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR self);
    void ShowCue();
    void HideCue();

    bool m_password;
    HWND m_edit = nullptr;
    std::wstring m_cue;
    bool m_cueShown = false;
};

}  // namespace LarkWin
