// CPatchClientUIDlg: the launcher window as a Win32 dialog made from template 102. The web page
// above; at its foot the account and password fields, "Remember Username", two progress bars and
// the Login/Play and Settings buttons. It shows what the launcher tells it and reports every user
// action as a command through the launcher's delegate.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "BarWithOverlay.h"
#include "Browser.h"
#include "CommandSink.h"
#include "EditWithOverlay.h"
#include "Fonts.h"
#include "LoginButton.h"
#include "Navigator.h"
#include "Skin.h"

struct ByteProgress;

namespace LarkWin {

struct DialogArgs {
    std::string skinFile;
    int osCode = 0;
    bool wow64 = false;
    std::string registryKey;  // where "UserName" is remembered
    std::string eulaUrl;
    std::string webRoot;  // the bank's web folder
};

// The modes every front-end shares (and the Login/Play button's rule with them).
using LarkUi::DialogMode;
using LarkUi::ModeEula;
using LarkUi::ModeInitial;
using LarkUi::ModeLogin;
using LarkUi::ModeProgress;

class CPatchClientUIDlg : public LarkUi::NavigationHost, public BrowserEvents {
  public:
    CPatchClientUIDlg(DialogArgs args, LarkUi::CommandSink& commands);
    ~CPatchClientUIDlg() override;
    CPatchClientUIDlg(const CPatchClientUIDlg&) = delete;
    CPatchClientUIDlg& operator=(const CPatchClientUIDlg&) = delete;

    // Makes the dialog from template 102 (its 8-point copy on small screens), then runs the modal
    // loop until the quit message or a close the launcher allowed. Answers false when no window
    // could be made.
    bool DoModal();

    void GotoPage(const std::string& address, bool immediate);
    void GetUserNameAndPassword(std::u16string& userName, std::u16string& password);
    void ShowEula();
    void ShowLoginControls();
    void ShowProgressControls();
    void ReportFileProgress(const char* fileName, unsigned percent, bool done);
    void ReportTotalProgress(unsigned percent);
    // Bytes, speed and time left after the total bar's overlay.
    void ReportByteProgress(const ByteProgress& progress);
    void ClearByteProgress();
    void SetFileOverlay(int stringId);
    void SetTotalOverlay(int stringId);
    void ClearFileOverlay();
    void ReadyToPlay();
    void HideWindow();

    DialogMode Mode() const { return m_mode; }
    HWND Window() const { return m_window; }

    // NavigationHost
    bool BrowserExists() const override { return m_browser.Exists(); }
    void Navigate(const std::string& address) override;
    void Refresh() override;
    void ShowBrowser() override;
    void FillLoginFields(const std::u16string& account, const std::u16string& password) override;
    bool OpenExternally(const std::string& address) override;

    // BrowserEvents
    bool OnBeforeNavigate(const std::string& address) override;
    void OnDocumentComplete(const std::string& address) override;
    void OnNavigateError(const std::string& address, int statusCode) override;
    bool OnNewWindow(const std::string& address) override;

  private:
    static INT_PTR CALLBACK DialogProc(HWND, UINT, WPARAM, LPARAM);
    INT_PTR HandleMessage(UINT message, WPARAM w, LPARAM l);
    void OnInitDialog();
    void OnCommand(int id, int code);
    void ShowLoginFields(bool show);
    void LoginAction();
    void SettingsAction();
    void RememberClicked();
    void RemoveSpaces(EditWithOverlay& field);
    void SaveUserName();
    void ShowAbout();
    void PaintMinimised();
    void OnEngineMissing();
    bool RememberTicked() const;
    HWND Item(int id) const { return GetDlgItem(m_window, id); }
    void SetItemString(int id, int stringId);
    // Answers true when the message is used up (discarded or handled by the dialog keys).
    bool PreTranslate(MSG& message);
    void RunLoop();

    DialogArgs m_args;
    LarkUi::CommandSink& m_commands;
    LarkUi::Navigator m_navigator;
    DialogFonts m_fonts;
    Skin m_skin;
    HICON m_icon = nullptr;
    HICON m_smallIcon = nullptr;
    DialogMode m_mode = ModeInitial;
    bool m_playReady = false;
    bool m_registryOpened = false;
    bool m_ended = false;
    std::u16string m_rememberedName;
    std::string m_engineMissingUrl;      // set when the control turned out to have no HTML engine
    std::vector<std::string> m_refused;  // refused addresses, told as failures from the loop
    HWND m_window = nullptr;
    HWND m_about = nullptr;  // the About box while it shows
    EditWithOverlay m_userName{false};
    EditWithOverlay m_password{true};
    BarWithOverlay m_fileBar;
    BarWithOverlay m_totalBar;
    CBrowser m_browser;
};

}  // namespace LarkWin
