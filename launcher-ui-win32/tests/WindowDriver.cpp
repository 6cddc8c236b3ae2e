/*
 * Test harness that loads the window library, calls its ShowUI export with a delegate recording
 * every command, and runs a script of steps from the Tick commands. A step that stalls past the
 * limit ends the window through the PostQuitMessage export. The other helpers find the main dialog
 * on this thread, read its controls, send synthesised mouse and keyboard input with SendInput, and
 * read or delete the remembered user name in the registry.
 */
#include "WindowDriver.h"

#include "ResourceIds.h"

namespace S = WindowExportSymbols;

WindowDriver::WindowDriver() {
    m_library = LoadLibraryA(LARK_WIN32_LIBRARY);
    // The delegate carries this, which the static OnCommand casts back, so the driver must outlive
    // the window.
    m_delegate.object = this;
    m_delegate.function = &WindowDriver::OnCommand;
}

WindowDriver::~WindowDriver() {
    // The library stays loaded: the process may still have its windows' classes registered.
}

void WindowDriver::Run(const std::string& registryKey, const std::string& eulaUrl,
                       std::vector<Step> steps, int osCode, DWORD limitMs) {
    m_steps = std::move(steps);
    m_next = 0;
    m_limitMs = limitMs;
    m_stepStarted = GetTickCount();
    auto show = Export<decltype(IFnShowUI)>(S::kShowUI);
    show("Larkspur.skf", osCode, false, registryKey, eulaUrl, &m_delegate);
}

void WindowDriver::OnCommand(void* object, ExeParams& params) {
    auto* self = static_cast<WindowDriver*>(object);
    std::string command = params.command;
    auto found = self->handled.find(command);
    // A command missing from `handled` is answered as handled.
    params.handled = found == self->handled.end() ? true : found->second;
    if (command != "Tick") {
        self->commands.push_back(command);
        return;
    }
    ++self->ticks;
    Sleep(1);  // as the launcher's Tick does
    // Each Tick calls the current step once. True moves to the next step and restarts its timer,
    // while false retries on the next Tick. Past the last step, Ticks only count.
    if (self->m_next < self->m_steps.size()) {
        if (self->m_steps[self->m_next]()) {
            ++self->m_next;
            self->m_stepStarted = GetTickCount();
        } else if (GetTickCount() - self->m_stepStarted > self->m_limitMs) {
            self->timedOut = true;
            self->stuckAt = "step " + std::to_string(self->m_next);
            self->m_next = self->m_steps.size();
            self->Export<decltype(IFnPostQuitMessage)>(S::kPostQuitMessage)();
        }
    }
}

HWND WindowDriver::Dialog() const {
    struct Search {
        HWND found = nullptr;
    } search;
    // Walks this thread's top-level windows. Class "#32770" is the dialog class, and having a
    // Login control tells the main dialog apart from the About box. Returning FALSE stops the walk
    // at the first match.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM data) -> BOOL {
            wchar_t name[64] = {};
            GetClassNameW(window, name, 64);
            if (std::wstring(name) == L"#32770" && GetDlgItem(window, IDC_LOGIN) != nullptr) {
                reinterpret_cast<Search*>(data)->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring WindowDriver::Text(int id) const {
    wchar_t text[1024] = {};
    // Text beyond 1023 characters is cut off. With no dialog the zeroed buffer gives an empty
    // string.
    GetDlgItemTextW(Dialog(), id, text, 1024);
    return text;
}

std::vector<std::string> WindowDriver::Actions() const {
    std::vector<std::string> out;
    for (const std::string& c : commands)
        if (c.rfind("Log|", 0) != 0) out.push_back(c);
    return out;
}

bool WindowDriver::Logged(const std::string& part) const {
    for (const std::string& c : commands)
        if (c.rfind("Log|", 0) == 0 && c.find(part) != std::string::npos) return true;
    return false;
}

void WindowDriver::Click(int id) const {
    HWND item = Item(id);
    SetForegroundWindow(Dialog());
    RECT r{};
    GetWindowRect(item, &r);
    // The control's centre in screen pixels is scaled to the 0–65535 range absolute moves use. On
    // a 1920-wide screen, x = 960 gives 960 × 65535 / 1919 = 32784.
    int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    INPUT input[3] = {};
    for (INPUT& i : input) i.type = INPUT_MOUSE;
    input[0].mi.dx = x * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1);
    input[0].mi.dy = y * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1);
    input[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    // The button events carry no position, so the click lands where the first event moved the
    // pointer.
    input[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    input[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(3, input, sizeof(INPUT));
}

void WindowDriver::Type(const std::wstring& text) const {
    std::vector<INPUT> inputs;
    for (wchar_t c : text) {
        INPUT down{};
        down.type = INPUT_KEYBOARD;
        // With KEYEVENTF_UNICODE the UTF-16 unit travels as the scan code and no virtual key is
        // needed, so any character can be typed.
        down.ki.wScan = c;
        down.ki.dwFlags = KEYEVENTF_UNICODE;
        INPUT up = down;
        up.ki.dwFlags |= KEYEVENTF_KEYUP;
        inputs.push_back(down);
        inputs.push_back(up);
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

void WindowDriver::Key(WORD key) const {
    INPUT input[2] = {};
    input[0].type = input[1].type = INPUT_KEYBOARD;
    input[0].ki.wVk = input[1].ki.wVk = key;
    input[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, input, sizeof(INPUT));
}

void WindowDriver::Wheel() const {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = MOUSEEVENTF_WHEEL;
    // One notch of negative delta rolls the wheel toward the user.
    input.mi.mouseData = static_cast<DWORD>(-WHEEL_DELTA);
    SendInput(1, &input, sizeof(INPUT));
}

bool ReadUserName(const std::string& key, std::wstring& name) {
    wchar_t value[256] = {};
    // RegGetValueW takes the buffer size in bytes, and RRF_RT_REG_SZ accepts only a string value.
    DWORD size = sizeof value;
    // The widening copies each char as one wchar_t, which maps ASCII key names unchanged.
    std::wstring wideKey(key.begin(), key.end());
    LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, wideKey.c_str(), L"UserName", RRF_RT_REG_SZ,
                                  nullptr, value, &size);
    if (status != ERROR_SUCCESS) return false;
    name = value;
    return true;
}

// Removes the key with all its subkeys; the result is ignored.
void DeleteKey(const std::string& key) { RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str()); }
