// The library's own module (its resources live there) and its interface strings: the language
// file's text first, the string table of the library second.
#pragma once

#include <windows.h>

#include <string>

namespace LarkWin {

HINSTANCE Module();

// The text of string `id`; false when neither the language file nor the string table has it.
bool LookupString(int id, std::wstring& text);
// As LookupString, empty when neither has it.
std::wstring String(int id);

// Conversions between the launcher's 8-bit texts (the system ANSI code page) and UTF-16.
std::wstring Widen(const std::string& text);
std::string Narrow(const std::wstring& text);
std::wstring ToWide(const std::u16string& text);
std::u16string ToU16(const std::wstring& text);

}  // namespace LarkWin
