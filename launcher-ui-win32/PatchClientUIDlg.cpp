/*
 * Runs the launcher's main window as a modeless dialog that is created from a patched copy of its
 * template and driven by RunLoop, so the launcher's "Tick" keeps flowing while the window is up.
 * HandleMessage routes window messages, commands reach the launcher by name through
 * m_commands.Send, and browser events pass through m_navigator. The window switches between the
 * EULA, login and progress modes by showing, moving and reskinning the same controls. m_window
 * becomes null once WM_DESTROY has run, which the loop and most methods check. Work that must not
 * nest inside a callback is posted as a private WM_APP message.
 */
#include "PatchClientUIDlg.h"

#include <commctrl.h>
#include <shellapi.h>

#include <vector>

#include "AddressPolicy.h"
#include "ByteProgressText.h"
#include "InterfaceStrings.h"
#include "Module.h"
#include "ResourceIds.h"
#include "TextConvert.h"
#include "UserNameStore.h"
#include "UserRegistryStore.h"

namespace LarkWin {

using LarkUi::StringId;

namespace {

// The same value the modal loop sends as its idle message; each one becomes a "Tick" to the
// launcher.
constexpr UINT kKickIdle = 0x036A;
// Identifier of the one-shot timer that reports a page that never finishes loading.
constexpr UINT_PTR kStallTimer = 1;
constexpr UINT kStallSeconds = 10;
// Posted to the window itself, so the work runs after the current call has returned.
constexpr UINT kEngineMissing = WM_APP + 1;
constexpr UINT kNavigateRefused = WM_APP + 2;

// A copy of a DIALOGEX template with another point size for its font.
std::vector<BYTE> WithPointSize(const void* resource, DWORD size, WORD points) {
    // The template is copied so the resource's own bytes are never written; a template that is
    // shorter than 26 bytes or lacks dlgVer 1 and signature 0xFFFF comes back unchanged.
    std::vector<BYTE> copy(static_cast<const BYTE*>(resource),
                           static_cast<const BYTE*>(resource) + size);
    auto* words = reinterpret_cast<WORD*>(copy.data());
    if (size < 26 || words[0] != 1 || words[1] != 0xFFFF) return copy;  // not a DIALOGEX
    size_t i = 13;  // dlgVer, signature, helpID(2), exStyle(2), style(2), cDlgItems, x, y, cx, cy
    // A sz_Or_Ord field is either 0xFFFF followed by one ordinal word (two words skipped) or a
    // zero-terminated string (skipped through its terminator); a lone 0 word skips just one.
    auto skipSzOrOrd = [&] {
        if (words[i] == 0xFFFF) {
            i += 2;
        } else {
            while (words[i] != 0) ++i;
            ++i;
        }
    };
    skipSzOrOrd();              // menu
    skipSzOrOrd();              // window class
    while (words[i] != 0) ++i;  // title
    ++i;
    // The point size is the word right after the title's terminator. For example, a title "Ab"
    // starting at word 15 ends at word 17, so word 18 is written, which needs at least 38 bytes.
    if ((i + 1) * 2 <= size) words[i] = points;
    return copy;
}

std::wstring WindowText(HWND window) {
    // The buffer holds one extra character for the terminator, and the string is cut to the count
    // GetWindowTextW actually copied.
    int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), length + 1)));
    return text;
}

void Show(HWND window, bool show) { ShowWindow(window, show ? SW_SHOW : SW_HIDE); }

// The About box's procedure fills its two lines from the interface strings and closes on OK,
// Cancel or the close box.
INT_PTR CALLBACK AboutProc(HWND window, UINT message, WPARAM w, LPARAM) {
    if (message == WM_INITDIALOG) {
        SetDlgItemTextW(window, IDC_ABOUT_PRODUCT, String(LarkUi::IDS_PRODUCT_LINE).c_str());
        SetDlgItemTextW(window, IDC_ABOUT_MAKER, String(LarkUi::IDS_MAKER_LINE).c_str());
        return TRUE;
    }
    if ((message == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL)) ||
        message == WM_CLOSE) {
        // The owner is the launcher window, which ShowAbout passed as the parent and disabled.
        HWND owner = GetWindow(window, GW_OWNER);
        // The owner is enabled and activated before the box is destroyed, so activation goes back
        // to it rather than to some other application.
        EnableWindow(owner, TRUE);
        SetActiveWindow(owner);
        DestroyWindow(window);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

CPatchClientUIDlg::CPatchClientUIDlg(DialogArgs args, LarkUi::CommandSink& commands)
    : m_args(std::move(args)),
      m_commands(commands),
      m_navigator(*this, commands),
      m_skin(m_args.osCode, m_args.skinFile) {
    // Both icons are loaded at the system's large and small icon sizes; a failed load leaves null,
    // which the destructor checks.
    m_icon =
        static_cast<HICON>(LoadImageW(Module(), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    m_smallIcon = static_cast<HICON>(LoadImageW(Module(), MAKEINTRESOURCEW(IDR_MAINFRAME),
                                                IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                GetSystemMetrics(SM_CYSMICON), 0));
}

CPatchClientUIDlg::~CPatchClientUIDlg() {
    // The browser control is released before the window that hosts it is destroyed.
    m_browser.Destroy();
    if (m_window) DestroyWindow(m_window);
    if (m_icon) DestroyIcon(m_icon);
    if (m_smallIcon) DestroyIcon(m_smallIcon);
}

// Returns false only when the template is missing or the window cannot be created, and true once
// the loop has ended.
bool CPatchClientUIDlg::DoModal() {
    HRSRC found = FindResourceW(Module(), MAKEINTRESOURCEW(IDD_PATCHCLIENTUI), MAKEINTRESOURCEW(5));
    HGLOBAL loaded = found ? LoadResource(Module(), found) : nullptr;
    const void* resource = loaded ? LockResource(loaded) : nullptr;
    if (resource == nullptr) {
        m_commands.LogToLauncher("Error", "Cound not find dialog resource in resource chain");
        return false;
    }
    // The size is read after the lock succeeds, and it bounds the copy WithPointSize makes.
    DWORD size = SizeofResource(Module(), found);
    // Small screens of old systems get the template with an 8-point font.
    bool small = m_args.osCode <= 102 && GetSystemMetrics(SM_CXFULLSCREEN) <= 800;
    // The copy only needs to live through CreateDialogIndirectParamW, which reads the template
    // during the call.
    std::vector<BYTE> copy = WithPointSize(resource, size, small ? 8 : 10);
    m_window = CreateDialogIndirectParamW(Module(), reinterpret_cast<LPCDLGTEMPLATEW>(copy.data()),
                                          nullptr, &CPatchClientUIDlg::DialogProc,
                                          reinterpret_cast<LPARAM>(this));
    if (m_window == nullptr) {
        m_commands.LogToLauncher("Error", "The launcher window could not be created (error %lu)",
                                 static_cast<unsigned long>(GetLastError()));
        return false;
    }
    // The launcher may already have ended the window from inside WM_INITDIALOG, in which case it
    // is never shown and the loop is skipped.
    if (!m_ended) {
        ShowWindow(m_window, SW_SHOW);
        RunLoop();
    }
    // WM_DESTROY clears m_window, so a window already destroyed inside the loop is not destroyed
    // twice.
    if (m_window) {
        DestroyWindow(m_window);
        m_window = nullptr;
    }
    return true;
}

// WM_INITDIALOG is the first message that carries the object pointer; any message before it finds
// no pointer and gets FALSE.
INT_PTR CALLBACK CPatchClientUIDlg::DialogProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(window, DWLP_USER, l);
        auto* self = reinterpret_cast<CPatchClientUIDlg*>(l);
        // m_window is set before HandleMessage runs, because OnInitDialog works through it.
        self->m_window = window;
    }
    auto* self = reinterpret_cast<CPatchClientUIDlg*>(GetWindowLongPtrW(window, DWLP_USER));
    return self ? self->HandleMessage(message, w, l) : FALSE;
}

INT_PTR CPatchClientUIDlg::HandleMessage(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_INITDIALOG:
            OnInitDialog();
            // FALSE keeps the dialog manager from setting the default focus.
            return FALSE;  // the focus is set by the mode
        case kKickIdle:
            m_commands.Send("Tick");
            // A result of 1 tells RunLoop's idle loop that another idle message is wanted.
            SetWindowLongPtrW(m_window, DWLP_MSGRESULT, 1);
            return TRUE;
        case WM_COMMAND:
            OnCommand(LOWORD(w), HIWORD(w));
            return TRUE;
        case WM_CLOSE:
            // The launcher decides; it normally leaves the window open and ends it later.
            if (m_commands.Send("OnClose")) m_ended = true;
            return TRUE;
        case WM_DESTROY:
            // The name is saved while the child controls still exist, which SaveUserName checks
            // for.
            SaveUserName();
            m_browser.Destroy();
            KillTimer(m_window, kStallTimer);
            // Clearing the pointer makes DialogProc answer FALSE to every later message, and a
            // null m_window tells the loop and the other methods that the window is gone.
            SetWindowLongPtrW(m_window, DWLP_USER, 0);
            m_window = nullptr;
            return FALSE;
        case WM_SYSCOMMAND:
            // The low four bits of a system command value are used by the system, so they are
            // masked off before comparing.
            if ((w & 0xFFF0) == IDM_ABOUTBOX) {
                ShowAbout();
                return TRUE;
            }
            return FALSE;
        case WM_PAINT:
            if (IsIconic(m_window)) {
                PaintMinimised();
                return TRUE;
            }
            return FALSE;
        case WM_QUERYDRAGICON:
            SetWindowLongPtrW(m_window, DWLP_MSGRESULT, reinterpret_cast<LONG_PTR>(m_smallIcon));
            return TRUE;
        case kNavigateRefused: {
            std::vector<std::string> refused;
            // The list is swapped out before it is walked, so an address refused while a failure
            // is being handled goes into a fresh list and a new post.
            refused.swap(m_refused);
            for (const std::string& address : refused) OnNavigateError(address, -1);
            return TRUE;
        }
        case kEngineMissing:
            OnEngineMissing();
            return TRUE;
        case WM_TIMER:
            if (w == kStallTimer) {
                // The timer is killed at once, so the stall is reported at most once per
                // navigation.
                KillTimer(m_window, kStallTimer);
                if (m_navigator.Navigating())
                    m_commands.LogToLauncher(
                        "Status",
                        "The web page %s has not completed loading after %u "
                        "seconds; the browser control reported neither its page "
                        "nor a failure",
                        m_navigator.CurrentUrl().c_str(), kStallSeconds);
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

void CPatchClientUIDlg::OnInitDialog() {
    // The launcher gets "PreInitDialog" before any control is set up, and "InitDialog" below only
    // once the login controls are shown.
    m_commands.Send("PreInitDialog");
    // The browser control: the window works without it, keeping "Loading..." up and every address
    // as the waiting one.
    bool created = m_browser.Create(Item(IDC_BROWSER), *this);
    Show(Item(IDC_BROWSER),
         false);  // activation shows the control; it stays hidden until a page loads
    if (!created)
        m_commands.LogToLauncher("Error",
                                 "The web browser control could not be created (%s failed, code "
                                 "%#lx); the window works on without web pages",
                                 m_browser.CreateStep(),
                                 static_cast<unsigned long>(m_browser.CreateResult()));
    std::wstring about = String(LarkUi::IDS_ABOUTBOX);
    if (!about.empty()) {
        HMENU menu = GetSystemMenu(m_window, FALSE);
        if (menu) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            AppendMenuW(menu, MF_STRING, IDM_ABOUTBOX, about.c_str());
        }
    }
    SendMessageW(m_window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
    SendMessageW(m_window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_smallIcon));

    m_userName.Attach(Item(IDC_USERNAME));
    m_password.Attach(Item(IDC_PASSWORD));
    m_fileBar.Attach(Item(IDC_FILE_PROGRESS));
    m_totalBar.Attach(Item(IDC_TOTAL_PROGRESS));

    UserRegistryStore store(UserRegistryStore::DefaultPath());
    // OpenKey returns 0 on success; the remembered name and the check box are used only then.
    m_registryOpened = store.OpenKey(m_args.registryKey) == 0;
    std::u16string remembered = LarkUi::UserNameStore(m_args.registryKey, m_commands).Load();
    if (m_registryOpened) {
        m_rememberedName = remembered;
        SendMessageW(Item(IDC_REMEMBER), BM_SETCHECK,
                     m_rememberedName.empty() ? BST_UNCHECKED : BST_CHECKED, 0);
    }
    // The texts are applied even when the key could not be opened: the window is the same then.
    m_userName.SetCue(String(LarkUi::IDS_USERNAME_CUE));
    m_password.SetCue(String(LarkUi::IDS_PASSWORD_CUE));
    m_userName.SetText(ToWide(m_rememberedName));
    SetItemString(IDC_LOADING, LarkUi::IDS_LOADING);
    SetItemString(IDC_REMEMBER_LABEL, LarkUi::IDS_REMEMBER_USERNAME);
    m_totalBar.SetOverlay(String(LarkUi::IDS_TOTAL_PROGRESS));
    SetWindowTextW(m_window, L"Larkspur");

    if (m_skin.Loaded()) {
        // Under a skin the window is given an outer size of 800 by 600; the control positions
        // below are measured from its client area.
        SetWindowPos(m_window, nullptr, 0, 0, 800, 600, SWP_NOMOVE | SWP_NOZORDER);
        m_skin.SetCustomSkinWnd(m_window, L"MainBackground");
    }
    // With a EULA address the window opens in EULA mode and the launcher is not sent "InitDialog"
    // here.
    if (!m_args.eulaUrl.empty()) {
        ShowEula();
    } else {
        ShowLoginControls();
        m_navigator.SetStaticTried();
        m_commands.Send("InitDialog");
    }
    // A command sent above can end the window, after which there is nothing left to lay out.
    if (m_window == nullptr) return;  // ended from inside a command

    RECT client{};
    GetClientRect(m_window, &client);
    if (m_skin.Loaded()) {
        auto place = [](HWND item, int x, int y, int cx, int cy) {
            SetWindowPos(item, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
        };
        place(Item(IDC_SETTINGS), client.left - 5, client.bottom - 52, 152, 51);
        place(Item(IDC_LOGIN), client.right - 120, client.bottom - 62, 128, 64);
        place(Item(IDC_FILE_PROGRESS), client.left + 151, client.bottom - 46, 229, 32);
        place(Item(IDC_TOTAL_PROGRESS), client.left + 393, client.bottom - 46, 229, 32);
        place(Item(IDC_BROWSER), client.left + 3, client.top + 4, 743, 456);
        place(Item(IDC_LOADING), client.left + 3, client.top + 4, 743, 456);
        m_fileBar.SetTextColour(RGB(255, 234, 0));
        m_totalBar.SetTextColour(RGB(255, 234, 0));
        m_browser.Resize();
    } else {
        // Drawn by the system: a plain check box.
        HWND box = Item(IDC_REMEMBER);
        // BS_PUSHLIKE is cleared. BM_SETSTYLE takes only the low word of the style, while
        // SetWindowLongPtrW stores the full style.
        LONG_PTR style = GetWindowLongPtrW(box, GWL_STYLE) & ~static_cast<LONG_PTR>(BS_PUSHLIKE);
        SendMessageW(box, BM_SETSTYLE, static_cast<WPARAM>(style & 0xFFFF), TRUE);
        SetWindowLongPtrW(box, GWL_STYLE, style);
    }
    // The fonts are set after the layout and the mode have been chosen, and the final TRUE redraws
    // each control.
    for (int id : {IDC_FILE_PROGRESS, IDC_TOTAL_PROGRESS, IDC_USERNAME, IDC_PASSWORD})
        SendMessageW(Item(id), WM_SETFONT, reinterpret_cast<WPARAM>(m_fonts.field), TRUE);
    SendMessageW(Item(IDC_REMEMBER_LABEL), WM_SETFONT, reinterpret_cast<WPARAM>(m_fonts.label),
                 TRUE);
    SendMessageW(Item(IDC_LOGIN), WM_SETFONT, reinterpret_cast<WPARAM>(m_fonts.button), TRUE);
    m_skin.SetCustomSkinWnd(Item(IDC_SETTINGS), L"FancyButton");
    m_skin.UpdateWnd(Item(IDC_SETTINGS));
    m_skin.SetDecorationMode(1);

    // Dwmapi.dll is loaded at run time, so the window still works where it is absent; it is freed
    // at once because the attribute is set only once.
    if (HMODULE dwm = LoadLibraryW(L"Dwmapi.dll")) {
        using SetAttribute = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
        if (auto set = reinterpret_cast<SetAttribute>(
                reinterpret_cast<void*>(GetProcAddress(dwm, "DwmSetWindowAttribute")))) {
            DWORD enabled = 2;  // the non-client rendering policy: enabled
            set(m_window, 3, &enabled, sizeof enabled);
        }
        FreeLibrary(dwm);
    }
}

// When neither the language file nor the string table has the string, the control keeps the text
// it already had.
void CPatchClientUIDlg::SetItemString(int id, int stringId) {
    std::wstring text;
    if (LookupString(stringId, text)) SetWindowTextW(Item(id), text.c_str());
}

void CPatchClientUIDlg::OnCommand(int id, int code) {
    switch (id) {
        case IDC_LOGIN:
            if (code == BN_CLICKED) LoginAction();
            break;
        case IDC_SETTINGS:
            if (code == BN_CLICKED) SettingsAction();
            break;
        case IDC_REMEMBER:
            if (code == BN_CLICKED) RememberClicked();
            break;
        case IDC_REMEMBER_LABEL:
            // The second click of a double click counts as well, as on the check box itself.
            if ((code == STN_CLICKED || code == STN_DBLCLK) &&
                IsWindowEnabled(Item(IDC_REMEMBER))) {
                SendMessageW(Item(IDC_REMEMBER), BM_SETCHECK,
                             RememberTicked() ? BST_UNCHECKED : BST_CHECKED, 0);
                RememberClicked();
            }
            break;
        case IDC_USERNAME:
            // Changing the text inside EN_UPDATE raises EN_UPDATE again; the second pass finds no
            // spaces and stops at the size check.
            if (code == EN_UPDATE) RemoveSpaces(m_userName);
            break;
        case IDC_PASSWORD:
            if (code == EN_UPDATE) RemoveSpaces(m_password);
            break;
        case IDC_HOME:
            m_commands.Send("ClickHome");
            break;
        case IDC_REGISTER:
            m_commands.Send("ClickRegister");
            break;
        case IDC_ACCOUNT:
            m_commands.Send("ClickAccount");
            break;
        case IDC_QUIT:
            m_commands.Send("Quit");
            break;
        default:
            break;  // IDOK and IDCANCEL of the dialog keys: Enter and Escape are the window's own
    }
}

void CPatchClientUIDlg::RemoveSpaces(EditWithOverlay& field) {
    // The text is left alone while the cue is shown, so the cue itself is never edited.
    if (field.Window() == nullptr || field.CueShown()) return;
    std::wstring text = WindowText(field.Window());
    std::wstring kept;
    for (wchar_t c : text)
        if (c != L' ') kept += c;
    if (kept.size() == text.size()) return;
    SetWindowTextW(field.Window(), kept.c_str());
    // The caret is put at the end, since removing characters would otherwise leave the selection
    // in the wrong place.
    SendMessageW(field.Window(), EM_SETSEL, kept.size(), kept.size());
}

bool CPatchClientUIDlg::RememberTicked() const {
    return SendMessageW(GetDlgItem(m_window, IDC_REMEMBER), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void CPatchClientUIDlg::RememberClicked() {
    m_rememberedName = RememberTicked() ? ToU16(m_userName.Text()) : std::u16string();
}

void CPatchClientUIDlg::LoginAction() {
    // The mode and the ready flag decide what the press does; the callbacks let it reset the
    // navigator's fallback or go back to the login controls.
    LarkUi::PressLoginButton(
        m_mode, m_playReady, m_commands, [this] { m_navigator.ResetFallback(); },
        [this] { ShowLoginControls(); });
}

void CPatchClientUIDlg::SettingsAction() {
    switch (m_mode) {
        case ModeEula:
            // WM_QUIT makes RunLoop break out, and DoModal then destroys the window.
            PostQuitMessage(0);  // Decline: the window ends without a command
            break;
        case ModeLogin:
        case ModeProgress:
            m_commands.Send("ClickConfig");
            break;
        case ModeInitial:
            break;
    }
}

void CPatchClientUIDlg::ShowEula() {
    // The window is repainted at once, before the controls change and the page loads.
    RedrawWindow(m_window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    m_mode = ModeEula;
    Show(Item(IDC_LOADING), true);
    for (int id : {IDC_FILE_PROGRESS, IDC_TOTAL_PROGRESS, IDC_USERNAME, IDC_PASSWORD,
                   IDC_REMEMBER_LABEL, IDC_REMEMBER})
        Show(Item(id), false);
    Show(Item(IDC_LOGIN), true);
    Show(Item(IDC_SETTINGS), true);
    SetItemString(IDC_LOGIN, LarkUi::IDS_ACCEPT);
    SetItemString(IDC_SETTINGS, LarkUi::IDS_DECLINE);
    if (!m_args.eulaUrl.empty()) GotoPage(m_args.eulaUrl, false);
}

void CPatchClientUIDlg::ShowLoginControls() {
    m_mode = ModeLogin;
    Show(Item(IDC_LOADING), true);
    Show(Item(IDC_FILE_PROGRESS), false);
    Show(Item(IDC_TOTAL_PROGRESS), false);
    for (int id :
         {IDC_USERNAME, IDC_PASSWORD, IDC_REMEMBER_LABEL, IDC_REMEMBER, IDC_LOGIN, IDC_SETTINGS})
        Show(Item(id), true);
    // The remembered name is filled in only while the box is ticked.
    m_userName.SetText(RememberTicked() ? ToWide(m_rememberedName) : std::wstring());
    ShowLoginFields(true);
    m_password.SetText(L"");
    SetItemString(IDC_LOGIN, LarkUi::IDS_LOGIN);
    SetItemString(IDC_SETTINGS, LarkUi::IDS_SETTINGS);
    EnableWindow(Item(IDC_LOGIN), TRUE);
    Show(Item(IDC_LOGIN), true);
    EnableWindow(Item(IDC_REMEMBER), TRUE);
    m_skin.SetCustomSkinWnd(m_window, L"MainBackground");
    // The focus goes to the password when a remembered name is already filled in; the TRUE in
    // lParam makes WM_NEXTDLGCTL take wParam as the control's handle.
    HWND focus =
        RememberTicked() && !m_userName.Text().empty() ? Item(IDC_PASSWORD) : Item(IDC_USERNAME);
    SendMessageW(m_window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(focus), TRUE);
}

void CPatchClientUIDlg::ShowProgressControls() {
    m_mode = ModeProgress;
    Show(Item(IDC_LOADING), false);
    ShowLoginFields(false);
    EnableWindow(Item(IDC_REMEMBER), FALSE);
    // The name is captured before the login fields are hidden and disabled.
    m_rememberedName = RememberTicked() ? ToU16(m_userName.Text()) : std::u16string();
    SetItemString(IDC_LOGIN, LarkUi::IDS_PLAY);
    SetItemString(IDC_SETTINGS, LarkUi::IDS_SETTINGS);
    // Play stays disabled until ReadyToPlay enables it.
    EnableWindow(Item(IDC_LOGIN), FALSE);
    Show(Item(IDC_LOGIN), true);
    for (BarWithOverlay* bar : {&m_fileBar, &m_totalBar}) {
        // Both bars are reset to a 0 to 100 range at position 0.
        SendMessageW(bar->Window(), PBM_SETRANGE32, 0, 100);
        bar->SetPosition(0);
        Show(bar->Window(), true);
    }
    m_skin.SetCustomSkinWnd(m_window, L"MainBackground");
    m_skin.SetCustomSkinWnd(m_totalBar.Window(), L"GreenProgress");
    m_skin.UpdateWnd(m_fileBar.Window());
    m_skin.UpdateWnd(m_totalBar.Window());
}

void CPatchClientUIDlg::ShowLoginFields(bool show) {
    // Order matters: index i of fields matches index i of xs, ys and cxs below.
    HWND fields[] = {Item(IDC_USERNAME), Item(IDC_PASSWORD), Item(IDC_REMEMBER),
                     Item(IDC_REMEMBER_LABEL)};
    RECT client{};
    GetClientRect(m_window, &client);
    const int xs[] = {client.left + 160, client.left + 320, client.left + 480, client.left + 513};
    if (show) {
        if (m_skin.Loaded()) {
            // The rows differ by a few pixels so the check box and its label line up with the edit
            // fields.
            const int ys[] = {client.bottom - 43, client.bottom - 43, client.bottom - 45,
                              client.bottom - 47};
            const int cxs[] = {153, 153, 32, 100};
            for (int i = 0; i < 4; ++i)
                SetWindowPos(fields[i], nullptr, xs[i], ys[i], cxs[i], 32,
                             SWP_NOZORDER | SWP_NOACTIVATE);
        }
        for (HWND field : fields) Show(field, true);
        EnableWindow(fields[0], TRUE);
        EnableWindow(fields[1], TRUE);
        m_skin.SetCustomSkinWnd(fields[0], L"CustomEdit");
        m_skin.SetCustomSkinWnd(fields[1], L"CustomEdit");
        m_skin.SetCustomSkinWnd(fields[2], L"LargeCheckboxButton");
        // Only the first three fields carry a skin, so the label is not updated.
        for (int i = 0; i < 3; ++i) m_skin.UpdateWnd(fields[i]);
        return;
    }
    for (HWND field : fields) Show(field, false);
    EnableWindow(fields[0], FALSE);
    EnableWindow(fields[1], FALSE);
    if (m_skin.Loaded()) {
        // Under a skin the hidden fields are also moved 200 pixels below the client area, keeping
        // their x positions and sizes.
        for (int i = 0; i < 4; ++i)
            SetWindowPos(fields[i], nullptr, xs[i], client.bottom + 200, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void CPatchClientUIDlg::GotoPage(const std::string& address, bool immediate) {
    m_navigator.GotoPage(address, immediate);
}

void CPatchClientUIDlg::GetUserNameAndPassword(std::u16string& userName, std::u16string& password) {
    std::u16string name = ToU16(m_userName.Text());
    std::u16string secret = ToU16(m_password.Text());
    // The launcher reserves the room it takes; what does not fit is cut.
    size_t nameRoom = userName.capacity(), secretRoom = password.capacity();
    userName = name.substr(0, nameRoom);
    // The full, uncut name is what gets remembered.
    m_rememberedName = RememberTicked() ? name : std::u16string();
    password = secret.substr(0, secretRoom);
    SaveUserName();
}

void CPatchClientUIDlg::SaveUserName() {
    // Does nothing once the window or the fields are gone, so later calls, after WM_DESTROY, write
    // nothing.
    if (m_window == nullptr || Item(IDC_REMEMBER) == nullptr || m_userName.Window() == nullptr)
        return;
    m_rememberedName = RememberTicked() ? ToU16(m_userName.Text()) : std::u16string();
    LarkUi::UserNameStore(m_args.registryKey, m_commands).Save(m_rememberedName);
}

void CPatchClientUIDlg::ReportFileProgress(const char* fileName, unsigned percent, bool done) {
    // A finished file shows the scanning text, an unfinished one the patching text, and a null
    // file name counts as empty.
    std::wstring prefix = String(done ? LarkUi::IDS_SCANNING : LarkUi::IDS_PATCHING);
    std::u16string text =
        LarkUi::FileProgressText(ToU16(prefix), ToU16(Widen(fileName ? fileName : "")));
    m_fileBar.SetOverlay(ToWide(text));
    m_fileBar.SetPosition(percent);
}

void CPatchClientUIDlg::ReportTotalProgress(unsigned percent) { m_totalBar.SetPosition(percent); }

void CPatchClientUIDlg::ReportByteProgress(const ByteProgress& progress) {
    // The byte text is converted from UTF-8, then widened one unit at a time.
    std::u16string text = LarkUi::Utf8ToUtf16(LarkUi::ByteProgressText(progress));
    m_totalBar.SetDetail(std::wstring(text.begin(), text.end()));
}

void CPatchClientUIDlg::ClearByteProgress() { m_totalBar.SetDetail(L""); }

void CPatchClientUIDlg::SetFileOverlay(int stringId) { m_fileBar.SetOverlay(String(stringId)); }

void CPatchClientUIDlg::SetTotalOverlay(int stringId) { m_totalBar.SetOverlay(String(stringId)); }

void CPatchClientUIDlg::ClearFileOverlay() { m_fileBar.SetOverlay(L""); }

void CPatchClientUIDlg::ReadyToPlay() {
    EnableWindow(Item(IDC_LOGIN), TRUE);
    // m_playReady also lets Space and Enter start the login action in PreTranslate.
    m_playReady = true;
}

void CPatchClientUIDlg::HideWindow() {
    // The window is sent to the bottom and hidden without being activated, and its owned popups,
    // such as the About box, are hidden with it.
    SetWindowPos(m_window, HWND_BOTTOM, 0, 0, 0, 0,
                 SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ShowOwnedPopups(m_window, FALSE);
}

void CPatchClientUIDlg::ShowAbout() {
    // Modal to the player (the launcher window is disabled while it shows) but run by the
    // window's own loop, so the launcher's work goes on: a dialog box's own loop would stop the
    // "Tick"s, and with them the sign-in and the patch, for as long as the box stays open.
    if (m_about != nullptr && IsWindow(m_about)) return;
    // The launcher window as parent makes the box an owned window, which AboutProc finds through
    // GW_OWNER.
    m_about = CreateDialogParamW(Module(), MAKEINTRESOURCEW(IDD_ABOUTBOX), m_window, &AboutProc, 0);
    if (m_about == nullptr) return;
    // Disabling the launcher window makes the box modal to the player, while RunLoop keeps its
    // Ticks going.
    EnableWindow(m_window, FALSE);
    ShowWindow(m_about, SW_SHOW);
}

void CPatchClientUIDlg::PaintMinimised() {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_window, &paint);
    SendMessageW(m_window, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client{};
    GetClientRect(m_window, &client);
    // The +1 rounds the centring up. For example, a 37-pixel client and a 32-pixel icon give (37 -
    // 32 + 1) / 2 = 3.
    int x = (client.right - GetSystemMetrics(SM_CXICON) + 1) / 2;
    int y = (client.bottom - GetSystemMetrics(SM_CYICON) + 1) / 2;
    DrawIcon(dc, x, y, m_icon);
    EndPaint(m_window, &paint);
}

// The browser's side.

void CPatchClientUIDlg::Navigate(const std::string& address) {
    // An empty result means the address is not allowed under the web root.
    std::string admitted = AdmitAddress(address, m_args.webRoot);
    if (admitted.empty()) {
        // Told as a failed navigation once this call has returned, as the control would: the
        // launcher answers failures with new requests, which must not nest inside this one.
        m_commands.LogToLauncher("Error", "Refused to show the address %s", address.c_str());
        // Each refusal is queued, and the one handler drains every queued address at once.
        m_refused.push_back(address);
        if (m_window) PostMessageW(m_window, kNavigateRefused, 0, 0);
        return;
    }
    // The control may report the page (or its failure) before Navigate returns.
    if (m_window) SetTimer(m_window, kStallTimer, kStallSeconds * 1000, nullptr);
    HRESULT hr = m_browser.Navigate(admitted);
    if (FAILED(hr)) {
        m_commands.LogToLauncher("Error", "The browser control refused the address %s (code %#lx)",
                                 address.c_str(), static_cast<unsigned long>(hr));
        // A failure reported by the call itself takes the same path as one reported by the
        // control's event.
        OnNavigateError(address, static_cast<int>(hr));
    }
}

void CPatchClientUIDlg::Refresh() { m_browser.Refresh(); }

void CPatchClientUIDlg::ShowBrowser() {
    // The control is resized after it is shown, then the loading text is hidden.
    Show(Item(IDC_BROWSER), true);
    m_browser.Resize();
    Show(Item(IDC_LOADING), false);
}

void CPatchClientUIDlg::FillLoginFields(const std::u16string& account,
                                        const std::u16string& password) {
    m_userName.SetText(ToWide(account));
    m_password.SetText(ToWide(password));
}

bool CPatchClientUIDlg::OpenExternally(const std::string& address) {
    auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", Widen(address).c_str(),
                                                          nullptr, nullptr, SW_SHOWMAXIMIZED));
    // ShellExecuteW returns a value greater than 32 on success.
    return result > 32;
}

bool CPatchClientUIDlg::OnBeforeNavigate(const std::string& address) {
    return m_navigator.OnBeforeNavigate(address);
}

void CPatchClientUIDlg::OnDocumentComplete(const std::string& address) {
    // A finished page stops the stall timer before the navigator handles it.
    if (m_window) KillTimer(m_window, kStallTimer);
    m_navigator.OnDocumentComplete(address);
}

void CPatchClientUIDlg::OnNavigateError(const std::string& address, int statusCode) {
    if (m_window) KillTimer(m_window, kStallTimer);
    // This code means the control has no HTML engine, so no page can load at all.
    if (statusCode == static_cast<int>(REGDB_E_CLASSNOTREG)) {
        // The control exists but has no HTML engine to show any page with (Wine without its
        // engine): no page can load, so the fallback pages would fail alike. The control is
        // released once its event has returned, and the window goes on as without one.
        if (m_engineMissingUrl.empty() && m_window) PostMessageW(m_window, kEngineMissing, 0, 0);
        m_engineMissingUrl = address;
        return;
    }
    m_navigator.OnNavigateError(address, statusCode);
}

void CPatchClientUIDlg::OnEngineMissing() {
    m_commands.LogToLauncher("Error",
                             "The web browser control has no HTML engine (code %#lx for %s); the "
                             "window works on without web pages",
                             static_cast<unsigned long>(REGDB_E_CLASSNOTREG),
                             m_engineMissingUrl.c_str());
    m_browser.Destroy();
    Show(Item(IDC_BROWSER), false);
    // The loading text stays up except in progress mode, where the bars take its place.
    Show(Item(IDC_LOADING), m_mode != ModeProgress);
    // Without the control every request waits, the failed one (as the launcher asked for it)
    // first.
    const std::string& requested = m_navigator.CurrentUrl();
    m_navigator.GotoPage(requested.empty() ? m_engineMissingUrl : requested, false);
}

bool CPatchClientUIDlg::OnNewWindow(const std::string& address) {
    return m_navigator.OnNewWindow(address);
}

}  // namespace LarkWin
