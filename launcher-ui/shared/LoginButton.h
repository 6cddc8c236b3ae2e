// The window's modes, and what its Login/Play button (or Enter on it) does in each: one rule for
// the GTK, the Win32 and the terminal front-ends.
#pragma once

#include <functional>

namespace LarkUi {

class CommandSink;

// Nothing shown yet, the licence, the account fields, the progress bars.
enum DialogMode { ModeInitial = 0, ModeEula = 1, ModeLogin = 2, ModeProgress = 3 };

// Presses the button in `mode`. With the licence shown, the licence is accepted: "InitDialog",
// then `showLoginControls`. With the account fields or the bars: `resetPageFallback` (the page's
// fallback chain starts anew), then "Login", or "Play" once the game is ready. Before the first
// mode, nothing.
void PressLoginButton(DialogMode mode, bool playReady, CommandSink& commands,
                      const std::function<void()>& resetPageFallback,
                      const std::function<void()>& showLoginControls);

}  // namespace LarkUi
