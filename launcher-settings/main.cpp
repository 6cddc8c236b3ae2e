// SetupPanel: the launcher's settings program. The launcher starts it in its own folder when the
// player presses Settings, and reads the settings again when it has ended. With a display it is a
// small window; with --terminal, or where there is no display, it asks on the terminal.
#include "PanelMain.h"

int main(int argc, char** argv) { return LarkSettings::PanelMain(argc, argv); }
