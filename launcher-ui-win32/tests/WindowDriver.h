// Drives LarkLauncherUI.dll as the launcher does: through its exports by symbol name, with a
// recording delegate. A test gives a script of steps; each "Tick" runs the next step once the
// previous one has answered true, so the steps act on the window from inside its own loop, as the
// launcher's work does.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "WindowLibraryExports.h"

class WindowDriver {
  public:
    using Step = std::function<bool()>;

    WindowDriver();
    ~WindowDriver();

    bool Loaded() const { return m_library != nullptr; }
    template <typename Fn>
    Fn* Export(const char* symbol) const {
        return reinterpret_cast<Fn*>(reinterpret_cast<void*>(GetProcAddress(m_library, symbol)));
    }

    // Runs IFnShowUI with the steps; answers when the window has ended. A step that has not
    // answered true after `limitMs` ends the window (the test then fails on what it checks).
    void Run(const std::string& registryKey, const std::string& eulaUrl, std::vector<Step> steps,
             int osCode = 0, DWORD limitMs = 60000);

    // What the window sent, in order; "Tick" is counted instead of kept.
    std::vector<std::string> commands;
    int ticks = 0;
    // The handled flag answered per command (true when not listed).
    std::map<std::string, bool> handled;
    bool timedOut = false;
    std::string stuckAt;

    // The dialog of this thread, once it is open.
    HWND Dialog() const;
    HWND Item(int id) const { return GetDlgItem(Dialog(), id); }
    std::wstring Text(int id) const;
    bool Visible(int id) const { return IsWindowVisible(Item(id)) != 0; }
    bool Enabled(int id) const { return IsWindowEnabled(Item(id)) != 0; }
    // The commands other than log lines.
    std::vector<std::string> Actions() const;
    bool Logged(const std::string& part) const;

    // Synthesised input.
    void Click(int id) const;
    void Type(const std::wstring& text) const;
    void Key(WORD key) const;
    void Wheel() const;

  private:
    static void OnCommand(void* self, ExeParams& params);

    HMODULE m_library = nullptr;
    CommandDelegate m_delegate;
    std::vector<Step> m_steps;
    size_t m_next = 0;
    DWORD m_stepStarted = 0;
    DWORD m_limitMs = 0;
};

// Reads HKEY_CURRENT_USER\<key> "UserName"; false when there is none.
bool ReadUserName(const std::string& key, std::wstring& name);
void DeleteKey(const std::string& key);
