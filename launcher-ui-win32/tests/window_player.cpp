// Plays the launcher's Windows window as a player would, for the demo: waits for the launcher's
// dialog (in another process), types the account name and password into it and presses Enter,
// saves a picture of the window while it patches, and clicks PLAY! once it is ready.
// Usage: window_player.exe ACCOUNT PASSWORD PICTURE.png [SECONDS]
// Exit status 0 once PLAY! was clicked, 1 when that did not happen in time.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "ResourceIds.h"
#include "Screenshot.h"

namespace {

// Walks every top-level window on the desktop, including other processes' windows, and returns the
// first visible standard dialog-class window that holds both a login button and a file progress
// bar. Returns null when there is none, and the caller then simply polls again.
HWND FindDialog() {
    HWND found = nullptr;
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            wchar_t name[64] = {};
            GetClassNameW(window, name, 64);
            if (std::wstring(name) == L"#32770" && IsWindowVisible(window) &&
                GetDlgItem(window, IDC_LOGIN) != nullptr && GetDlgItem(window, IDC_FILE_PROGRESS)) {
                *reinterpret_cast<HWND*>(data) = window;
                // FALSE stops the enumeration, so later matches are never looked at.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Reads at most 255 characters plus the terminator; a longer caption comes back cut short.
std::wstring Text(HWND item) {
    wchar_t text[256] = {};
    GetWindowTextW(item, text, 256);
    return text;
}

void Click(HWND item) {
    RECT r{};
    GetWindowRect(item, &r);
    INPUT input[3] = {};
    for (INPUT& i : input) i.type = INPUT_MOUSE;
    input[0].mi.dx = ((r.left + r.right) / 2) * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1);
    input[0].mi.dy = ((r.top + r.bottom) / 2) * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1);
    input[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    input[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    input[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(3, input, sizeof(INPUT));
    Sleep(200);
}

void Type(const std::string& text) {
    for (char c : text) {
        INPUT key[2] = {};
        key[0].type = key[1].type = INPUT_KEYBOARD;
        // Each byte is sent as a Unicode character, not as a virtual key. The cast through
        // unsigned char maps bytes 128..255 to those code points instead of sign-extending them.
        key[0].ki.wScan = key[1].ki.wScan = static_cast<WORD>(static_cast<unsigned char>(c));
        key[0].ki.dwFlags = KEYEVENTF_UNICODE;
        key[1].ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
        SendInput(2, key, sizeof(INPUT));
    }
    Sleep(200);
}

void Enter() {
    INPUT key[2] = {};
    key[0].type = key[1].type = INPUT_KEYBOARD;
    // A virtual-key Return, not a Unicode one, so the dialog gets the key it acts on as Enter.
    key[0].ki.wVk = key[1].ki.wVk = VK_RETURN;
    key[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, key, sizeof(INPUT));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: window_player.exe ACCOUNT PASSWORD PICTURE.png [SECONDS]\n");
        return 2;
    }
    std::string account = argv[1], password = argv[2], picture = argv[3];
    // SECONDS is turned into milliseconds, with 300 s when it is not given; "60" gives 60000. A
    // non-number reads as 0, so the loop ends at once with status 1.
    DWORD limit = (argc > 4 ? static_cast<DWORD>(std::atoi(argv[4])) : 300) * 1000;
    // Keyed by window handle, so a dialog whose account field stays enabled is not filled twice,
    // while a newly created dialog gets the credentials again.
    std::set<HWND> signedIn;
    bool saved = false;
    DWORD started = GetTickCount();
    // Unsigned subtraction keeps the elapsed time right even when GetTickCount wraps around.
    while (GetTickCount() - started < limit) {
        Sleep(100);
        HWND dialog = FindDialog();
        if (dialog == nullptr) continue;
        HWND user = GetDlgItem(dialog, IDC_USERNAME), login = GetDlgItem(dialog, IDC_LOGIN);
        HWND fileBar = GetDlgItem(dialog, IDC_FILE_PROGRESS);
        if (IsWindowVisible(user) && IsWindowEnabled(user) && !signedIn.count(dialog)) {
            // Synthesised input goes to the foreground window, so the dialog is raised first and
            // given time to activate.
            SetForegroundWindow(dialog);
            Sleep(300);
            Click(user);
            Type(account);
            Click(GetDlgItem(dialog, IDC_PASSWORD));
            Type(password);
            Enter();
            signedIn.insert(dialog);
            std::printf("window_player: typed the account name and password, pressed Enter\n");
            std::fflush(stdout);
            // The credentials were just sent, so the ready and patching checks wait for a later
            // pass.
            continue;
        }
        bool patching = IsWindowVisible(fileBar) && !IsWindowEnabled(login);
        bool ready = IsWindowVisible(fileBar) && IsWindowEnabled(login) && Text(login) == L"PLAY!";
        // The picture is taken at most once: either when the window is ready, or while patching
        // once the file bar has moved past 0, so it shows some progress. A failed save leaves
        // saved false, and the save is tried again on later passes.
        if (!saved && (ready || (patching && SendMessageW(fileBar, PBM_GETPOS, 0, 0) > 0))) {
            saved = SavePng(CaptureWindow(dialog), picture);
            std::printf("window_player: %s the window %s: %s\n", saved ? "saved" : "could not save",
                        ready ? "ready to play" : "while patching", picture.c_str());
            std::fflush(stdout);
        }
        // Once ready, the click on PLAY! ends the run with status 0, without waiting for any
        // effect of the click.
        if (ready) {
            SetForegroundWindow(dialog);
            Click(login);
            std::printf("window_player: clicked PLAY!\n");
            return 0;
        }
    }
    std::printf("window_player: the window was not ready to play after %lu s\n", limit / 1000);
    return 1;
}
