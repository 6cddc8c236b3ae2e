// LarkStart.exe: the Windows starter the installer puts in the game root, behind the Start-menu
// shortcut. It runs the launcher the last self-update left current, as AppStart.dat in the game
// root names it, or PatchClient\BankA\LarkLauncher.exe -r when there is no usable AppStart.dat.
// Problems are told in a message box; the exit status is 0 once the launcher has started.
#include <windows.h>

#include <sstream>
#include <string>

#include "AppStartCommand.h"

namespace {

std::wstring Widen(const std::string& text) {
    if (text.empty()) return {};
    int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

// The folder of this program, with a trailing '\\'.
std::wstring GameRoot() {
    std::wstring path(32768, L'\0');
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring(L".\\") : path.substr(0, slash + 1);
}

bool IsFile(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The whole of a file of at most 64 KiB; false when it cannot be read.
bool ReadSmallFile(const std::wstring& path, std::string& text) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    text.assign(65536, '\0');
    DWORD read = 0;
    bool ok = ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &read, nullptr) != 0;
    CloseHandle(file);
    text.resize(ok ? read : 0);
    return ok;
}

void Tell(const std::wstring& text) {
    MessageBoxW(nullptr, text.c_str(), L"Larkspur", MB_OK | MB_ICONERROR);
}

bool Start(const std::wstring& root, const std::wstring& program, const std::wstring& options) {
    std::wstring commandLine = L"\"" + root + program + L"\"" + options;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    // Started from a console (a terminal, a script), the launcher gets the same input and output;
    // from the Start menu there are none, and the launcher's console front-end opens its own.
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE), out = GetStdHandle(STD_OUTPUT_HANDLE),
           err = GetStdHandle(STD_ERROR_HANDLE);
    auto usable = [](HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; };
    BOOL inherit = FALSE;
    if (usable(in) && usable(out) && usable(err)) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = in;
        startup.hStdOutput = out;
        startup.hStdError = err;
        inherit = TRUE;
    }
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, inherit, 0, nullptr,
                        root.c_str(), &startup, &process)) {
        std::wostringstream text;
        text << L"Larkspur could not start " << root << program << L" (error " << GetLastError()
             << L").";
        Tell(text.str());
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const std::wstring root = GameRoot();
    std::string text;
    if (ReadSmallFile(root + L"AppStart.dat", text)) {
        appstart::AppStartCommand command;
        std::string reason;
        if (appstart::ParseAppStartCommand(text, command, reason)) {
            std::wstring program = Widen(appstart::WindowsPath(command.program));
            std::wstring options;
            for (const std::string& option : command.options) options += L" " + Widen(option);
            if (IsFile(root + program)) return Start(root, program, options) ? 0 : 1;
        }
        // Not usable: the launcher in BankA starts, and brings the banks up to date again.
    }
    const std::wstring bankA = L"PatchClient\\BankA\\LarkLauncher.exe";
    if (IsFile(root + bankA)) return Start(root, bankA, L" -r") ? 0 : 1;
    Tell(L"Larkspur's launcher is missing from " + root +
         L"PatchClient. Install Larkspur again to put it back.");
    return 1;
}
