// The optional skinning library "SkinCrafterDll.dll": loaded at run time, its functions looked up
// by name, each called only when the library is loaded and the function was found. The window
// works without it.
#pragma once

// Windows.h first, oleauto.h needs its types.
// clang-format off
#include <windows.h>
#include <oleauto.h>
// clang-format on

#include <string>

namespace LarkWin {

class Skin {
  public:
    // Loads the library only when `osCode` is above 103; then InitDecoration(1),
    // LoadSkinFromFile(skin file) and ApplySkin().
    Skin(int osCode, const std::string& skinFile);
    ~Skin();
    Skin(const Skin&) = delete;
    Skin& operator=(const Skin&) = delete;

    bool Loaded() const { return m_module != nullptr; }
    void SetCustomSkinWnd(HWND window, const wchar_t* element);
    void UpdateWnd(HWND window);
    void SetDecorationMode(int mode);

  private:
    HMODULE m_module = nullptr;
    using InitFn = HRESULT(WINAPI*)(int);
    using LoadFn = HRESULT(WINAPI*)(BSTR);
    using VoidFn = HRESULT(WINAPI*)();
    using WindowElementFn = HRESULT(WINAPI*)(HWND, BSTR);
    using WindowFn = HRESULT(WINAPI*)(HWND);
    using ModeFn = HRESULT(WINAPI*)(int);
    InitFn m_init = nullptr;
    LoadFn m_load = nullptr;
    VoidFn m_apply = nullptr;
    WindowElementFn m_custom = nullptr;
    WindowFn m_update = nullptr;
    ModeFn m_mode = nullptr;
    VoidFn m_deinit = nullptr;
};

}  // namespace LarkWin
