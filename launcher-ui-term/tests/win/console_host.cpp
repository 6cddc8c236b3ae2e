// A small launcher stand-in for the Windows console window library: loads LarkLauncherUI-term.dll
// by path as the launcher does, prints every command it receives ("> " lines) and reacts as the
// launcher would. On "Login" it reads the names back ("> names <account> <password length>") and
// reports a sign-in and the progress of two files, then says the game is ready; "Play", "Quit"
// and "OnClose" end the window. At the end it prints how many Ticks came ("> ticks <n>").
// With --source it hands the window a wait source, as the launcher does: a manual-reset event that
// a thread of its own sets <ms> and 2 × <ms> after the start, and that each Tick resets (as the
// launcher's loop pass does); the Tick after the second one ends the window.
//
// console_host <library> [--key <user-name key>] [--eula <address>] [--source <ms>]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "WindowLibraryExports.h"

namespace {

namespace S = WindowExportSymbols;

HMODULE g_library = nullptr;
long g_ticks = 0;
HANDLE g_source = nullptr;
volatile LONG g_sourceSets = 0;

template <typename F>
F* Bind(const char* symbol) {
    FARPROC address = GetProcAddress(g_library, symbol);
    if (address == nullptr) {
        std::fprintf(stderr, "console_host: %s missing\n", symbol);
        std::exit(3);
    }
    return reinterpret_cast<F*>(reinterpret_cast<void*>(address));
}

void Say(const std::string& text) {
    std::printf("> %s\n", text.c_str());
    std::fflush(stdout);
}

void OnLogin() {
    std::u16string name, password;
    name.reserve(512);
    password.reserve(512);
    Bind<decltype(IFnGetUserNameAndPassword)>(S::kGetUserNameAndPassword)(name, password);
    std::string shown;
    for (char16_t c : name) shown += c < 0x80 ? static_cast<char>(c) : '?';
    Say("names " + shown + " " + std::to_string(password.size()));
    Bind<decltype(IFnShowProgressControls)>(S::kShowProgressControls)();
    Bind<decltype(IFnConnectToLogin)>(S::kConnectToLogin)();
    auto file = Bind<decltype(IFnReportFileProgress)>(S::kReportFileProgress);
    auto total = Bind<decltype(IFnReportTotalProgress)>(S::kReportTotalProgress);
    file("Readme.txt", 100, false);
    total(50);
    file("Data/AnArchiveWithAVeryLongName.wad", 40, false);
    file("Data/AnArchiveWithAVeryLongName.wad", 100, true);
    total(100);
    Bind<decltype(IFnLaunchingGameClient)>(S::kLaunchingGameClient)();
    Bind<decltype(IFnReadyToPlay)>(S::kReadyToPlay)();
}

void OnCommand(void*, ExeParams& params) {
    std::string command = params.command;
    if (command == "Tick") {
        ++g_ticks;
        if (g_source != nullptr) {
            ResetEvent(g_source);
            if (InterlockedCompareExchange(&g_sourceSets, 0, 0) >= 2)
                Bind<decltype(IFnPostQuitMessage)>(S::kPostQuitMessage)();
            return;
        }
        Sleep(1);
        return;
    }
    Say(command);
    if (command == "Login") {
        OnLogin();
    } else if (command == "Play" || command == "Quit" || command == "OnClose") {
        Bind<decltype(IFnPostQuitMessage)>(S::kPostQuitMessage)();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: console_host <library> [--key <key>] [--eula <address>]\n");
        return 2;
    }
    std::string key = "Software\\Halcyra\\Larkspur", eula;
    DWORD sourceMs = 0;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--key") == 0) key = argv[i + 1];
        if (std::strcmp(argv[i], "--eula") == 0) eula = argv[i + 1];
        if (std::strcmp(argv[i], "--source") == 0)
            sourceMs = std::strtoul(argv[i + 1], nullptr, 10);
    }
    g_library = LoadLibraryA(argv[1]);
    if (g_library == nullptr) {
        std::fprintf(stderr, "console_host: cannot load %s (%lu)\n", argv[1], GetLastError());
        return 3;
    }
    Bind<decltype(IFnInitialize)>(S::kInitialize)("LarkLauncher", "English");
    if (sourceMs > 0) {
        g_source = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        TickWaitSource source;
        source.descriptor = static_cast<int>(reinterpret_cast<intptr_t>(g_source));
        source.timeoutMs = [](void*) { return -1; };
        Bind<decltype(IFnSetTickWaitSource)>(S::kSetTickWaitSource)(source);
        static DWORD period = sourceMs;
        HANDLE setter = CreateThread(
            nullptr, 0,
            [](LPVOID) -> DWORD {
                for (int i = 0; i < 2; ++i) {
                    Sleep(period);
                    InterlockedIncrement(&g_sourceSets);
                    SetEvent(g_source);
                }
                return 0;
            },
            nullptr, 0, nullptr);
        if (setter != nullptr) CloseHandle(setter);
    }
    CommandDelegate commands;
    commands.function = &OnCommand;
    Bind<decltype(IFnShowUI)>(S::kShowUI)("Larkspur.skf", 0, false, key, eula, &commands);
    Say("ticks " + std::to_string(g_ticks));
    return 0;
}
