/*
 * Loads the optional skinning library and forwards calls to its functions; every call is skipped
 * when the library or that function is absent. The constructor runs InitDecoration,
 * LoadSkinFromFile and ApplySkin in that order, and the destructor runs DeInitDecoration before
 * unloading.
 */
#include "Skin.h"

#include <oleauto.h>

#include "Module.h"

namespace LarkWin {

namespace {

template <typename Fn>
Fn Find(HMODULE module, const char* name) {
    // Casting through void* turns the FARPROC into the typed pointer; a name the library lacks
    // gives null, which every caller tests.
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

Skin::Skin(int osCode, const std::string& skinFile) {
    // At 103 or below m_module stays null, so Loaded() is false and every later call does nothing.
    if (osCode <= 103) return;
    m_module = LoadLibraryW(L"SkinCrafterDll.dll");
    if (m_module == nullptr) return;
    m_init = Find<InitFn>(m_module, "InitDecoration");
    m_load = Find<LoadFn>(m_module, "LoadSkinFromFile");
    m_apply = Find<VoidFn>(m_module, "ApplySkin");
    m_custom = Find<WindowElementFn>(m_module, "SetCustomSkinWnd");
    m_update = Find<WindowFn>(m_module, "UpdateWnd");
    m_mode = Find<ModeFn>(m_module, "SetDecorationMode");
    m_deinit = Find<VoidFn>(m_module, "DeInitDecoration");
    if (m_init) m_init(1);
    if (m_load) {
        // The library takes a BSTR, so the widened path is copied into one that lives only for
        // this call.
        BSTR file = SysAllocString(Widen(skinFile).c_str());
        m_load(file);
        SysFreeString(file);
    }
    if (m_apply) m_apply();
}

Skin::~Skin() {
    // DeInitDecoration must run before FreeLibrary, because the function pointers point into the
    // library and are invalid once it is freed.
    if (m_module == nullptr) return;
    if (m_deinit) m_deinit();
    FreeLibrary(m_module);
}

void Skin::SetCustomSkinWnd(HWND window, const wchar_t* element) {
    if (m_custom == nullptr || window == nullptr) return;
    BSTR name = SysAllocString(element);
    m_custom(window, name);
    SysFreeString(name);
}

void Skin::UpdateWnd(HWND window) {
    if (m_update && window) m_update(window);
}

void Skin::SetDecorationMode(int mode) {
    if (m_mode) m_mode(mode);
}

}  // namespace LarkWin
