// The dialog's modal loop and the pre-translation of keyboard and mouse messages.
#include "PatchClientUIDlg.h"
#include "ResourceIds.h"
#include "TickWait.h"

namespace LarkWin {

namespace {

constexpr UINT kKickIdle = 0x036A;
constexpr UINT kSystemTimer = 0x0118;

bool IsInput(UINT message) {
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
           (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST);
}

}  // namespace

bool CPatchClientUIDlg::PreTranslate(MSG& message) {
    // The About box gets the dialog keys (Enter and Escape close it).
    if (m_about != nullptr && IsWindow(m_about) &&
        (message.hwnd == m_about || IsChild(m_about, message.hwnd)))
        return IsDialogMessageW(m_about, &message) != 0;
    if (!IsInput(message.message) || m_window == nullptr) return false;
    if (message.hwnd != m_window && !IsChild(m_window, message.hwnd)) return false;
    if (message.message == WM_MOUSEWHEEL) return true;
    if (message.wParam == VK_ESCAPE || message.wParam == VK_MENU) return true;
    bool keyDown = message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
    if (message.wParam == VK_SPACE && m_playReady && keyDown) {
        LoginAction();
    } else if (message.wParam == VK_RETURN) {
        if (keyDown) {
            HWND focus = GetFocus();
            HWND login = Item(IDC_LOGIN);
            if (focus == m_userName.Window() || focus == m_password.Window() ||
                (focus == login && IsWindowEnabled(login)) || m_playReady)
                LoginAction();
        }
        return true;
    }
    return m_window != nullptr && IsDialogMessageW(m_window, &message);
}

void CPatchClientUIDlg::RunLoop() {
    LPARAM idleCount = 0;
    bool idle = true;
    POINT lastMouse{-1, -1};
    UINT lastMouseMessage = 0;
    while (!m_ended && m_window != nullptr) {
        MSG message;
        const TickWaitSource& source = CurrentTickWaitSource();
        if (HasTickWaitSource(source)) {
            // Sleep until the launcher's loop has work, its next timer is due, or a message comes.
            if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                int timeout = source.timeoutMs ? source.timeoutMs(source.context) : -1;
                HANDLE handle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(source.descriptor));
                DWORD handles = source.descriptor != -1 ? 1 : 0;
                DWORD woke = MsgWaitForMultipleObjectsEx(
                    handles, handles ? &handle : nullptr,
                    timeout < 0 ? INFINITE : static_cast<DWORD>(timeout), QS_ALLINPUT,
                    MWMO_INPUTAVAILABLE);
                if (woke != WAIT_OBJECT_0 + handles)
                    SendMessageW(m_window, kKickIdle, 0, idleCount++);
                continue;
            }
            if (message.message == WM_QUIT) break;
            if (!PreTranslate(message)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            // After user input the launcher gets a pass at once.
            if (IsInput(message.message) && m_window)
                SendMessageW(m_window, kKickIdle, 0, idleCount++);
            continue;
        }
        while (idle && !PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE)) {
            // The dialog has no owner to send WM_ENTERIDLE to; the idle message goes to the dialog,
            // which answers 1 for as long as it wants more.
            if (!SendMessageW(m_window, kKickIdle, 0, idleCount++)) idle = false;
            if (m_ended || m_window == nullptr || HasTickWaitSource(CurrentTickWaitSource())) break;
        }
        if (m_ended || m_window == nullptr) break;
        if (HasTickWaitSource(CurrentTickWaitSource()) &&
            !PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE))
            continue;
        if (GetMessageW(&message, nullptr, 0, 0) <= 0) break;  // the quit message
        if (!PreTranslate(message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Idle processing starts again after a message, except paint, the system timer and a
        // mouse move to where the mouse already was.
        bool move = message.message == WM_MOUSEMOVE || message.message == WM_NCMOUSEMOVE;
        POINT at{static_cast<short>(LOWORD(message.lParam)),
                 static_cast<short>(HIWORD(message.lParam))};
        bool sameMove = move && message.message == lastMouseMessage && at.x == lastMouse.x &&
                        at.y == lastMouse.y;
        if (move) {
            lastMouse = at;
            lastMouseMessage = message.message;
        }
        if (message.message != WM_PAINT && message.message != kSystemTimer && !sameMove)
            idle = true;
    }
}

}  // namespace LarkWin
