// The launcher window as a terminal front-end: the same modes as the graphical window (licence,
// login, progress), the same commands to the launcher, typed lines instead of controls.
//
// Login: the account name is asked for (the remembered name offered as the default), then the
// password (without echo on a terminal), then "Login" is sent. Progress: the two bars; once the
// launcher says the game is ready, an empty line sends "Play". Lines starting with "/" are
// commands at any time (see HelpText()).
#pragma once

#include <cstdint>
#include <string>

#include "CommandSink.h"
#include "EchoGuard.h"
#include "LoginButton.h"
#include "ProgressView.h"
#include "TermOutput.h"
#include "TermPages.h"
#include "UserNameStore.h"

namespace LarkTerm {

struct DialogArgs {
    std::string registryKey;  // the launcher's per-user key of the remembered name
    std::string eulaUrl;      // empty: no licence to accept
    int inputDescriptor = 0;  // where typed lines come from (echo is switched off there)
    PageSettings pages;       // where local pages lie, the fetch limits
};

// The modes every front-end shares (and the Login/Play button's rule with them).
using LarkUi::DialogMode;
using LarkUi::ModeEula;
using LarkUi::ModeInitial;
using LarkUi::ModeLogin;
using LarkUi::ModeProgress;

// What the login mode waits for.
enum LoginStep { LS_Name = 0, LS_Password = 1, LS_Sent = 2 };

class TermDialog {
  public:
    TermDialog(DialogArgs args, LarkUi::CommandSink& commands, TermOutput& output);
    ~TermDialog();
    TermDialog(const TermDialog&) = delete;
    TermDialog& operator=(const TermDialog&) = delete;

    // "PreInitDialog", the remembered name, then the licence question or the login mode and
    // "InitDialog".
    void Open();
    // The window ends: echo back on, the remembered name saved.
    void Close();

    // Shows the prompt of the current step when it is not on the screen yet.
    void ShowPromptIfNeeded();
    // One typed line (without its line end).
    void OnLine(const std::string& line);
    // Standard input has ended: the close request.
    void OnInputEnd();

    void ShowLoginControls();
    void ShowProgressControls();
    // A page request of the launcher (see TermPages).
    void GotoPage(const std::string& address, bool immediate);
    void GetUserNameAndPassword(std::u16string& userName, std::u16string& password);
    void ReportFileProgress(const char* fileName, unsigned percent, bool done);
    void ReportTotalProgress(unsigned percent, uint64_t nowMs);
    void SetFileOverlay(int stringId);
    void LaunchingGameClient();
    void ReadyToPlay();
    void Hide();
    // The settings program the launcher started may ask its questions on this same terminal: while
    // it is open the window reads nothing of the input, draws nothing and says why; once it has
    // ended, the prompt comes back.
    void SetSettingsOpen(bool open);
    bool InputPaused() const { return m_settingsOpen; }
    void PostQuit() { m_quit = true; }
    // Work the loop must wake for: the redraw of the bars that was held back (see ProgressView)
    // and a page being fetched. When it is due (-1: nothing waits), and doing it.
    int DueInMs() const;
    void DoDueWork();

    bool QuitPosted() const { return m_quit; }
    DialogMode Mode() const { return m_mode; }
    LoginStep Step() const { return m_step; }
    bool Remember() const { return m_remember; }

    static std::string HelpText();
    // What a second start is told in a terminal.
    static std::string AlreadyRunningText();

  private:
    void ShowEula();
    void OnEulaAnswer(const std::string& line);
    void OnNameLine(const std::string& line);
    void OnPasswordLine(const std::string& line);
    void OnCommandLine(const std::string& line);
    void LoginAction();
    void SendClose();
    void EnterPasswordStep();
    void LeavePasswordStep();
    void SaveUserName();
    std::string Text(int id) const;

    DialogArgs m_args;
    LarkUi::CommandSink& m_commands;
    TermOutput& m_output;
    ProgressView m_progress;
    TermPages m_pages;
    LarkUi::UserNameStore m_store;
    EchoGuard m_echo;

    DialogMode m_mode = ModeInitial;
    LoginStep m_step = LS_Name;
    bool m_playReady = false;
    bool m_quit = false;
    bool m_closeSent = false;
    bool m_remember = false;
    bool m_promptPending = false;
    bool m_settingsOpen = false;
    bool m_hiddenForSettings = false;  // the output was hidden for the settings program
    std::u16string m_rememberedName;
    std::u16string m_accountField;
    std::u16string m_passwordField;
    std::string m_fileOverlay;
};

}  // namespace LarkTerm
