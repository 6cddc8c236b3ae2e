/*
 * Keeps the library's instance handle, captured at process attach, so resources are looked up in
 * this DLL rather than in the executable. Interface strings come from the loaded language table
 * first and from the module's string table second. The remaining helpers convert between the
 * system ANSI code page and UTF-16.
 */
#include "Module.h"

#include "InterfaceStrings.h"

namespace {
HINSTANCE g_module = nullptr;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        // Thread attach and detach notifications are turned off because DllMain does nothing on
        // them.
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

namespace LarkWin {

HINSTANCE Module() { return g_module; }

bool LookupString(int id, std::wstring& text) {
    std::u16string loaded;
    if (LarkUi::LanguageTable::Instance().LookupLoaded(id, loaded)) {
        text = ToWide(loaded);
        return true;
    }
    // With a length of 0, LoadStringW hands out a pointer into the resource itself.
    const wchar_t* resource = nullptr;
    int length =
        LoadStringW(g_module, static_cast<UINT>(id), reinterpret_cast<LPWSTR>(&resource), 0);
    // A string table entry of length 0 counts as absent, so the caller keeps its own text.
    if (length <= 0 || resource == nullptr) return false;
    text.assign(resource, static_cast<size_t>(length));
    return true;
}

std::wstring String(int id) {
    std::wstring text;
    LookupString(id, text);
    return text;
}

std::wstring Widen(const std::string& text) {
    if (text.empty()) return {};
    // The first call only measures the output; the second fills a buffer of exactly that size.
    int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string Narrow(const std::wstring& text) {
    if (text.empty()) return {};
    // Same two-pass scheme as Widen; with no default character given, characters the code page
    // lacks come out as the conversion's own replacement.
    int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

// wchar_t and char16_t are both 16-bit on Windows, so copying unit by unit changes no value.
std::wstring ToWide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }
std::u16string ToU16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

}  // namespace LarkWin
