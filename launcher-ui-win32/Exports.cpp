// The exports of LarkLauncherUI.dll. Everything runs on the thread that called IFnShowUI; calls
// that act on the window do nothing while no window is open or from any other thread.
// Windows.h first, the other system headers need its types.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <ole2.h>
// clang-format on

#include <cstdio>
#include <memory>

#include "CommandSink.h"
#include "Fonts.h"
#include "InterfaceStrings.h"
#include "Module.h"
#include "OsFile.h"
#include "PatchClientUIDlg.h"
#include "ResourceIds.h"
#include "TickWait.h"
#include "WindowLibraryExports.h"

#define UI_EXPORT __declspec(dllexport)

namespace {

using namespace LarkWin;

// Set only while DoModal runs, together with the thread that runs it.
CPatchClientUIDlg* g_dialog = nullptr;
DWORD g_windowThread = 0;
TickWaitSource g_source;

// Every window export goes through this, so calls from another thread or while no window is open
// find nothing to act on.
CPatchClientUIDlg* Dialog() {
    return g_dialog != nullptr && GetCurrentThreadId() == g_windowThread ? g_dialog : nullptr;
}

LRESULT CALLBACK BrowserHostProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_ERASEBKGND) return 1;  // the control paints the whole area
    return DefWindowProcW(window, message, w, l);
}

// The window classes the dialog template names: the common controls' progress bar and the
// browser control's container.
void RegisterClasses() {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSW host{};
    host.lpfnWndProc = &BrowserHostProc;
    host.hInstance = Module();
    host.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    host.lpszClassName = LARK_BROWSER_CLASS;
    RegisterClassW(&host);  // fails harmlessly when a second window registers it again
}

}  // namespace

namespace LarkWin {

void SetTickWaitSource(const TickWaitSource& source) { g_source = source; }
const TickWaitSource& CurrentTickWaitSource() { return g_source; }

}  // namespace LarkWin

UI_EXPORT void IFnAlreadyRunning() {
    MessageBoxW(nullptr, String(LarkUi::IDS_ALREADY_RUNNING).c_str(), L"Larkspur", MB_OK);
}

UI_EXPORT void IFnInitialize(const std::string& exeBaseName, const std::string& languageName) {
    LarkUi::LanguageTable::Instance().LoadFile(exeBaseName, languageName);
}

UI_EXPORT void IFnShowUI(const std::string& skinFile, int osCode, bool wow64,
                         const std::string& registryKey, const std::string& eulaUrl,
                         CommandDelegate* commands) {
    LarkUi::CommandSink& sink = LarkUi::CommandSink::Instance();
    // The delegate is updated even when a window is already open, so the refusal below is logged
    // through it.
    sink.SetDelegate(commands);
    if (g_dialog != nullptr) {
        sink.LogToLauncher("Error", "The launcher window is open already");
        return;
    }
    // The browser control needs OLE on this thread, in a single-threaded apartment.
    HRESULT ole = OleInitialize(nullptr);
    RegisterClasses();
    RegisterFontResources(sink);
    {
        DialogArgs args{skinFile,    osCode,  wow64,
                        registryKey, eulaUrl, HY_OS::JoinPath(HY_OS::GetCurrentDirectory(), "web")};
        auto dialog = std::make_unique<CPatchClientUIDlg>(std::move(args), sink);
        // Set before DoModal so exports called from this thread during the dialog's message loop
        // find the dialog, and cleared before the unique_ptr destroys it at the end of the block.
        g_dialog = dialog.get();
        g_windowThread = GetCurrentThreadId();
        dialog->DoModal();
        g_dialog = nullptr;
    }
    if (SUCCEEDED(ole)) OleUninitialize();
}

UI_EXPORT void IFnGotoPage(const std::string& address, bool immediate) {
    if (auto* dialog = Dialog()) dialog->GotoPage(address, immediate);
}

UI_EXPORT void IFnGetUserNameAndPassword(std::u16string& userName, std::u16string& password) {
    if (auto* dialog = Dialog()) dialog->GetUserNameAndPassword(userName, password);
}

UI_EXPORT void IFnShowLoginControls() {
    if (auto* dialog = Dialog()) dialog->ShowLoginControls();
}

UI_EXPORT void IFnShowProgressControls() {
    // Nothing is done while the progress controls already show.
    if (auto* dialog = Dialog(); dialog && dialog->Mode() != ModeProgress)
        dialog->ShowProgressControls();
}

UI_EXPORT void IFnReportFileProgress(const char* fileName, unsigned percent, bool done) {
    if (auto* dialog = Dialog()) dialog->ReportFileProgress(fileName, percent, done);
}

UI_EXPORT void IFnReportTotalProgress(unsigned percent) {
    if (auto* dialog = Dialog()) dialog->ReportTotalProgress(percent);
}

UI_EXPORT void IFnConnectToLogin() {
    if (auto* dialog = Dialog()) dialog->SetFileOverlay(LarkUi::IDS_LOGGING_IN);
}

UI_EXPORT void IFnPatchingPatchClient() {
    if (auto* dialog = Dialog()) dialog->SetFileOverlay(LarkUi::IDS_CONNECTING_PATCH);
}

UI_EXPORT void IFnLaunchingNewPatchClient() {
    if (auto* dialog = Dialog()) dialog->SetFileOverlay(LarkUi::IDS_LAUNCHING_NEW_CLIENT);
}

UI_EXPORT void IFnLaunchingGameClient() {
    if (auto* dialog = Dialog()) {
        // The total overlay shows completion while the per-file overlay and byte progress are
        // cleared.
        dialog->SetTotalOverlay(LarkUi::IDS_DOWNLOAD_COMPLETE);
        dialog->ClearFileOverlay();
        dialog->ClearByteProgress();
    }
}

UI_EXPORT void IFnReadyToPlay() {
    if (auto* dialog = Dialog()) dialog->ReadyToPlay();
}

UI_EXPORT void IFnHideWindow() {
    if (auto* dialog = Dialog()) dialog->HideWindow();
}

// Posts to the calling thread's queue; it does not go through Dialog.
UI_EXPORT void IFnPostQuitMessage() { PostQuitMessage(0); }

UI_EXPORT void IFnHomeButtonFocus() {}

UI_EXPORT void IFnReportByteProgress(const ByteProgress& progress) {
    if (auto* dialog = Dialog()) dialog->ReportByteProgress(progress);
}

UI_EXPORT void IFnSetTickWaitSource(const TickWaitSource& source) { SetTickWaitSource(source); }
