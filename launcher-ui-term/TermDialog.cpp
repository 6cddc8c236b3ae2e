/*
 * Runs the launcher's window as a line-based terminal dialog. m_mode decides what an entered line
 * means (the EULA answer, the account name and password, or play once the game is ready), and in
 * login mode m_step goes from name to password to sent; OnLine dispatches each line, and a line
 * starting with '/' is a command in every step but the password. The launcher's calls (progress,
 * ReadyToPlay, settings opened or closed) change the same state and often set m_promptPending,
 * which ShowPromptIfNeeded reads to print the prompt again. DueInMs and DoDueWork let the caller's
 * loop wake for held progress redraws and page polling.
 */
#include "TermDialog.h"

#include <cctype>

#include "InterfaceStrings.h"
#include "OsTime.h"
#include "TextConvert.h"

namespace LarkTerm {

namespace {

using LarkUi::LanguageTable;

// C0 controls below U+0020, DEL and the C1 range; a tab counts as one, so a name typed with a tab
// is refused.
bool IsControl(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool HasControl(const std::u16string& text) {
    for (char16_t c : text)
        if (IsControl(c)) return true;
    return false;
}

std::u16string WithoutControls(const std::u16string& text) {
    std::u16string out;
    for (char16_t c : text)
        if (!IsControl(c)) out += c;
    return out;
}

// The window's fields drop every space typed into them.
std::u16string WithoutSpaces(std::u16string text) {
    std::erase(text, u' ');
    return text;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trimmed(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return "";
    size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

// A download limit in kilobits per second: digits only, at most 4294967295.
bool ParseLimit(const std::string& text, unsigned long& kbps) {
    // Ten digits at most keep the value below 10^10, so the unsigned long long cannot overflow
    // before the range check; "4294967296" passes the length test and fails that check. Signs,
    // spaces and an empty argument are refused.
    if (text.empty() || text.size() > 10) return false;
    unsigned long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 0xFFFFFFFFull) return false;
    kbps = static_cast<unsigned long>(value);
    return true;
}

}  // namespace

TermDialog::TermDialog(DialogArgs args, LarkUi::CommandSink& commands, TermOutput& output)
    : m_args(std::move(args)),
      m_commands(commands),
      m_output(output),
      m_progress(output),
      m_pages(commands, output, m_args.pages),
      m_store(m_args.registryKey, commands) {}

// Restores terminal echo should the dialog end during the password step.
TermDialog::~TermDialog() { m_echo.Restore(); }

std::string TermDialog::Text(int id) const {
    return Printable(LarkUi::Utf16ToUtf8(LanguageTable::Instance().Text(id)));
}

std::string TermDialog::HelpText() {
    return "Commands (a line starting with \"/\"; not at the password prompt):\n"
           "  /help              this list\n"
           "  /quit              quit the launcher\n"
           "  /close             close the window (as its close box)\n"
           "  /settings          open the settings\n"
           "  /home              the home page\n"
           "  /register          the registration page\n"
           "  /account           the account page\n"
           "  /limit <kbps>      limit the download rate (0: no limit)\n"
           "  /remember on|off   remember the account name for the next start\n"
           "  /verify            check every game file at the next update and repair what differs\n"
           "An empty line plays once the game is ready.";
}

std::string TermDialog::AlreadyRunningText() {
    return "Larkspur is already running on your computer.\n"
           "Switch to the Larkspur window (or the terminal it runs in) to play now.\n"
           "If you cannot find it, you may need to restart your computer to play.\n";
}

void TermDialog::Open() {
    m_commands.Send("PreInitDialog");
    m_rememberedName = m_store.Load();
    m_accountField = m_rememberedName;
    // Remembering is on exactly when a stored name was found.
    m_remember = !m_rememberedName.empty();
    m_output.Line("Larkspur (type /help for the commands)");
    if (!m_args.eulaUrl.empty()) {
        ShowEula();
    } else {
        ShowLoginControls();
        m_pages.SetStaticTried();
        m_commands.Send("InitDialog");
    }
}

void TermDialog::Close() {
    LeavePasswordStep();
    m_output.CloseStatus();
    SaveUserName();
}

void TermDialog::SaveUserName() {
    // When remembering is off an empty name is stored in its place.
    m_rememberedName = m_remember ? m_accountField : u"";
    m_store.Save(m_rememberedName);
}

void TermDialog::ShowEula() {
    m_mode = ModeEula;
    m_progress.Conceal();
    GotoPage(m_args.eulaUrl, false);
    m_promptPending = true;
}

void TermDialog::ShowLoginControls() {
    m_mode = ModeLogin;
    m_progress.Conceal();
    m_output.CloseStatus();
    LeavePasswordStep();
    // Each return to the login takes the remembered name again, or none, and the password is never
    // kept.
    m_accountField = m_remember ? m_rememberedName : u"";
    m_passwordField.clear();
    m_step = LS_Name;
    m_promptPending = true;
}

void TermDialog::ShowProgressControls() {
    // Entered once per stay in progress mode; a repeated call would otherwise reset the bars.
    if (m_mode == ModeProgress) return;
    m_mode = ModeProgress;
    LeavePasswordStep();
    m_step = LS_Sent;
    m_promptPending = false;
    m_rememberedName = m_remember ? m_accountField : u"";
    m_progress.Reset(Text(LarkUi::IDS_TOTAL_PROGRESS));
}

void TermDialog::ShowPromptIfNeeded() {
    // A prompt is wanted only for the EULA answer and for login steps still waiting for input.
    bool wanted = m_mode == ModeEula || (m_mode == ModeLogin && m_step != LS_Sent);
    if (!wanted || m_quit || m_output.Hidden()) return;
    // On a terminal the prompt comes back whenever other output pushed it away.
    if (!m_promptPending && (!m_output.Terminal() || m_output.PromptShown())) return;
    m_promptPending = false;
    if (m_mode == ModeEula) {
        m_output.Prompt("[" + Text(LarkUi::IDS_ACCEPT) + "/" + Text(LarkUi::IDS_DECLINE) + "] ");
    } else if (m_step == LS_Name) {
        std::string prompt = Text(LarkUi::IDS_USERNAME_CUE);
        // The current account name is offered in brackets; an empty line keeps it (see
        // OnNameLine).
        if (!m_accountField.empty())
            prompt += " [" + Printable(LarkUi::Utf16ToUtf8(m_accountField)) + "]";
        m_output.Prompt(prompt + " ");
    } else {
        m_output.Prompt(Text(LarkUi::IDS_PASSWORD_CUE) + " ");
    }
}

void TermDialog::OnLine(const std::string& line) {
    if (m_quit) return;
    // A password is taken as typed, even when it starts with "/".
    if (m_mode == ModeLogin && m_step == LS_Password) {
        OnPasswordLine(line);
        return;
    }
    m_output.TypedLine();
    // Commands are recognised after trimming spaces and tabs, but the name step gets the untrimmed
    // line, whose spaces WithoutSpaces removes anyway.
    std::string trimmed = Trimmed(line);
    if (!trimmed.empty() && trimmed[0] == '/') {
        OnCommandLine(trimmed);
        return;
    }
    switch (m_mode) {
        case ModeEula:
            OnEulaAnswer(trimmed);
            break;
        case ModeLogin:
            if (m_step == LS_Name) {
                OnNameLine(line);
            } else if (trimmed.empty() && m_playReady) {
                LoginAction();
            }
            break;
        case ModeProgress:
            // Before the game is ready an empty line does nothing, as the disabled button.
            if (trimmed.empty()) {
                if (m_playReady) LoginAction();
            } else {
                m_output.Line("Type /help for the commands.");
            }
            break;
        case ModeInitial:
            break;
    }
}

void TermDialog::OnEulaAnswer(const std::string& answer) {
    std::string lower = Lower(answer);
    // Matching ignores the case of ASCII letters: "A", "a" or the localized word in any such case
    // accepts.
    if (lower == "a" || lower == Lower(Text(LarkUi::IDS_ACCEPT))) {
        LoginAction();
    } else if (lower == "d" || lower == Lower(Text(LarkUi::IDS_DECLINE))) {
        // Declining ends the window without a command.
        m_quit = true;
    } else {
        m_output.Line("Please answer " + Text(LarkUi::IDS_ACCEPT) + " or " +
                      Text(LarkUi::IDS_DECLINE) + ".");
        m_promptPending = true;
    }
}

void TermDialog::OnNameLine(const std::string& line) {
    // Spaces are removed before the control check, so tabs and other control characters still
    // refuse the name.
    std::u16string name = WithoutSpaces(LarkUi::Utf8ToUtf16(line));
    if (HasControl(name)) {
        m_output.Line("The account name may not contain control characters; please type it again.");
        m_promptPending = true;
        return;
    }
    // An empty line keeps the name already in the field, the remembered or an earlier one; only
    // with no name at all is it asked for again.
    if (!name.empty()) {
        m_accountField = name;
    } else if (m_accountField.empty()) {
        m_output.Line("Please type your account name.");
        m_promptPending = true;
        return;
    }
    EnterPasswordStep();
}

void TermDialog::OnPasswordLine(const std::string& line) {
    // Must come before m_step becomes LS_Sent: LeavePasswordStep acts only while the step is
    // LS_Password, restoring echo and ending the hidden line, and its own reset to LS_Name is then
    // overwritten.
    LeavePasswordStep();
    m_passwordField = WithoutSpaces(LarkUi::Utf8ToUtf16(line));
    m_step = LS_Sent;
    LoginAction();
}

void TermDialog::EnterPasswordStep() {
    m_step = LS_Password;
    m_promptPending = true;
    // Echo is turned off on the input descriptor from the dialog's arguments until
    // LeavePasswordStep restores it.
    m_echo.Disable(m_args.inputDescriptor);
}

void TermDialog::LeavePasswordStep() {
    if (m_step != LS_Password) return;
    // The hidden line is ended only when echo was in fact turned off.
    if (m_echo.Active()) {
        m_echo.Restore();
        // The line end typed after the password was not echoed either.
        m_output.EndHiddenLine();
    }
    m_step = LS_Name;
}

void TermDialog::LoginAction() {
    // Hands PressLoginButton the mode and readiness, a callback that resets the pages' fallback
    // and one that returns to the login controls.
    LarkUi::PressLoginButton(
        m_mode, m_playReady, m_commands, [this] { m_pages.ResetFallback(); },
        [this] { ShowLoginControls(); });
}

void TermDialog::SendClose() {
    // The launcher normally leaves handled false and ends the window later itself.
    if (m_commands.Send("OnClose")) m_quit = true;
}

void TermDialog::OnInputEnd() {
    LeavePasswordStep();
    m_promptPending = false;
    // Input ends once; later calls only keep echo restored and the prompt off.
    if (m_closeSent) return;
    m_closeSent = true;
    m_output.CloseStatus();
    SendClose();
}

void TermDialog::OnCommandLine(const std::string& line) {
    // The word runs to the first space or tab and the argument is the rest, trimmed: "/limit  250"
    // gives "/limit" and "250".
    size_t space = line.find_first_of(" \t");
    std::string word = line.substr(0, space);
    std::string argument = space == std::string::npos ? "" : Trimmed(line.substr(space));
    // Every command, known or not, leaves the prompt to be shown again after its output.
    m_promptPending = true;
    if (word == "/help") {
        m_output.Line(HelpText());
    } else if (word == "/quit") {
        m_commands.Send("Quit");
    } else if (word == "/close") {
        SendClose();
    } else if (word == "/settings") {
        if (m_mode == ModeLogin || m_mode == ModeProgress) {
            m_commands.Send("ClickConfig");
        } else {
            m_output.Line("The settings cannot be opened now.");
        }
    } else if (word == "/home") {
        m_commands.Send("ClickHome");
    } else if (word == "/register") {
        m_commands.Send("ClickRegister");
    } else if (word == "/account") {
        m_commands.Send("ClickAccount");
    } else if (word == "/limit") {
        unsigned long kbps = 0;
        if (ParseLimit(argument, kbps)) {
            m_commands.Send("SetDownloadLimit|" + std::to_string(kbps));
        } else {
            m_output.Line("Usage: /limit <kbps> (a whole number; 0: no limit)");
        }
    } else if (word == "/verify") {
        m_commands.Send("VerifyFiles");
        m_output.Line("Every game file will be checked at the next game update, and what differs fetched again.");
    } else if (word == "/remember") {
        std::string value = Lower(argument);
        if (value == "on" || value == "off") {
            // As a click on the check box.
            m_remember = value == "on";
            // The remembered name follows at once, but it is stored only when SaveUserName runs.
            m_rememberedName = m_remember ? m_accountField : u"";
            m_output.Line(Text(LarkUi::IDS_REMEMBER_USERNAME) + ": " + value);
        } else {
            m_output.Line("Usage: /remember on|off");
        }
    } else {
        // The typed word goes through Printable before it is echoed back.
        m_output.Line("Unknown command " + Printable(word) + "; /help lists the commands.");
    }
}

void TermDialog::GotoPage(const std::string& address, bool immediate) {
    m_pages.GotoPage(address, immediate, HY_OS::GetMonotonicMs());
}

int TermDialog::DueInMs() const {
    int redraw = m_progress.RedrawDueInMs();
    int page = m_pages.DueInMs(HY_OS::GetMonotonicMs());
    if (redraw < 0) return page;
    // The earlier of the two, where -1 means nothing waits: redraw 60 and page -1 give 60; redraw
    // -1 gives the page's value.
    return page < 0 || redraw < page ? redraw : page;
}

void TermDialog::DoDueWork() {
    m_progress.RedrawIfDue();
    m_pages.Poll(HY_OS::GetMonotonicMs());
}

void TermDialog::GetUserNameAndPassword(std::u16string& userName, std::u16string& password) {
    // The launcher reserves the room it accepts; longer texts are cut to it.
    userName = m_accountField.substr(0, userName.capacity());
    m_rememberedName = m_remember ? m_accountField : u"";
    password = m_passwordField.substr(0, password.capacity());
    SaveUserName();
}

void TermDialog::ReportFileProgress(const char* fileName, unsigned percent, bool done) {
    // A null file name is read as empty, and control characters are removed before the name
    // reaches the overlay.
    std::u16string name = WithoutControls(LarkUi::AnsiToUtf16(fileName ? fileName : ""));
    std::u16string prefix =
        LanguageTable::Instance().Text(done ? LarkUi::IDS_SCANNING : LarkUi::IDS_PATCHING);
    m_fileOverlay = Printable(LarkUi::Utf16ToUtf8(LarkUi::FileProgressText(prefix, name)));
    m_progress.SetFile(m_fileOverlay, percent);
}

void TermDialog::ReportTotalProgress(unsigned percent, uint64_t nowMs) {
    m_progress.SetTotal(percent, nowMs);
}

void TermDialog::SetFileOverlay(int stringId) {
    m_fileOverlay = Text(stringId);
    m_progress.SetFileOverlay(m_fileOverlay);
}

void TermDialog::LaunchingGameClient() {
    m_progress.SetTotalOverlay(Text(LarkUi::IDS_DOWNLOAD_COMPLETE));
    m_fileOverlay.clear();
    m_progress.SetFileOverlay(m_fileOverlay);
}

void TermDialog::ReadyToPlay() {
    // Announces readiness only once, however often the launcher calls it.
    if (m_playReady) return;
    m_playReady = true;
    m_output.Line(Text(LarkUi::IDS_PLAY) + " Press Enter to play.");
}

void TermDialog::Hide() {
    m_output.CloseStatus();
    m_output.SetHidden(true);
    // An explicit hide also cancels the unhiding that closing the settings would do.
    m_hiddenForSettings = false;
}

void TermDialog::SetSettingsOpen(bool open) {
    if (open == m_settingsOpen) return;
    m_settingsOpen = open;
    if (open) {
        m_output.CloseStatus();
        m_output.Line("The settings are open; the launcher goes on once they are closed.");
        // Records whether this call did the hiding, so closing the settings shows the output again
        // only then.
        m_hiddenForSettings = !m_output.Hidden();
        m_output.SetHidden(true);
    } else if (m_hiddenForSettings) {
        m_hiddenForSettings = false;
        m_output.SetHidden(false);
        m_promptPending = true;
    }
}

}  // namespace LarkTerm
