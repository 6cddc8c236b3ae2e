/*
 * Carries out the button rule. The mode picks the command. For the account fields and the bars,
 * the fallback reset runs before "Login" or "Play" is sent.
 */
#include "LoginButton.h"

#include "CommandSink.h"

namespace LarkUi {

void PressLoginButton(DialogMode mode, bool playReady, CommandSink& commands,
                      const std::function<void()>& resetPageFallback,
                      const std::function<void()>& showLoginControls) {
    switch (mode) {
        case ModeEula:
            commands.Send("InitDialog");
            showLoginControls();
            break;
        case ModeLogin:
        case ModeProgress:
            resetPageFallback();
            commands.Send(playReady ? "Play" : "Login");
            break;
        case ModeInitial:
            break;
    }
}

}  // namespace LarkUi
