// Which addresses the window hands to the browser control: http and https pages with a host, the
// library's own resource pages ("res:"), and files of the bank's "web" folder (a path, as the
// launcher writes it, or a "file:" address). Anything else is refused.
#pragma once

#include <string>

namespace LarkWin {

// The address to navigate to for `address`, empty when refused. `webRoot` is the web folder.
std::string AdmitAddress(const std::string& address, const std::string& webRoot);

}  // namespace LarkWin
