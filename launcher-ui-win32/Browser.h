// CBrowser: the WebBrowser ActiveX control hosted in the dialog's browser area (control 1036)
// through COM: a client site, an in-place site and frame, and a sink for the control's events.
// Navigate and Refresh are called by their dispatch ids.
#pragma once

// windows.h first: the other system headers need its types.
// Windows.h first, the other system headers need its types.
// clang-format off
#include <windows.h>
#include <ocidl.h>
#include <ole2.h>
// clang-format on

#include <string>

namespace LarkWin {

class BrowserSite;

// What the dialog is told of the control's events; addresses in the system ANSI code page.
class BrowserEvents {
  public:
    virtual ~BrowserEvents() = default;
    // Answers true to cancel the navigation.
    virtual bool OnBeforeNavigate(const std::string& address) = 0;
    virtual void OnDocumentComplete(const std::string& address) = 0;
    virtual void OnNavigateError(const std::string& address, int statusCode) = 0;
    // Answers true when the control is not to open the new window itself.
    virtual bool OnNewWindow(const std::string& address) = 0;
};

class CBrowser {
  public:
    CBrowser() = default;
    ~CBrowser() { Destroy(); }
    CBrowser(const CBrowser&) = delete;
    CBrowser& operator=(const CBrowser&) = delete;

    // Creates the control inside `container` and in-place activates it; false (and the failing
    // step's result in CreateResult) when the control could not be created or activated.
    bool Create(HWND container, BrowserEvents& events);
    // Releases the control; events that arrive later are dropped.
    void Destroy();

    bool Exists() const { return m_dispatch != nullptr; }
    HRESULT CreateResult() const { return m_createResult; }
    const char* CreateStep() const { return m_createStep; }
    HWND Container() const { return m_container; }

    // Navigate (dispatch id 104) with the address and four empty optional arguments.
    HRESULT Navigate(const std::string& address);
    // Refresh (dispatch id -550).
    HRESULT Refresh();
    // Keeps the control's window the size of its container.
    void Resize();

  private:
    HWND m_container = nullptr;
    BrowserSite* m_site = nullptr;
    IOleObject* m_object = nullptr;
    IDispatch* m_dispatch = nullptr;
    IConnectionPoint* m_events = nullptr;
    DWORD m_cookie = 0;
    HRESULT m_createResult = S_OK;
    const char* m_createStep = "";
};

}  // namespace LarkWin
