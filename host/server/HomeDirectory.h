// The user's home folder as the host uses it. GLib's g_get_home_dir() is not used for this: it
// answers $HOME whatever that names, and keeps the first answer for the life of the process, so a
// HOME the host corrects later would still be seen in its old, unusable form.
#pragma once

#include <string>

namespace larkhost {

// The home folder of the user running the host, from the password database ("/" when the user
// has no entry there).
std::string UserHomeDirectory();

// $HOME when it names an existing folder; otherwise UserHomeDirectory().
std::string HomeDirectory();

}  // namespace larkhost
