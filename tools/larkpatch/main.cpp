// larkpatch: patches packages of an installation as the launcher's game patch does
// (LarkPatchOptions.h has the command line, LarkPatch.h the run).
#include <unistd.h>

#include <iostream>

#include "LarkPatch.h"
#include "StopRequestEvent.h"
#include "ToolVersion.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (toolversion::IsVersionRequest(args)) {
        toolversion::PrintVersion("larkpatch", std::cout);
        return LPE_Success;
    }
    LarkPatchOptions options;
    std::string error;
    if (!ParseLarkPatchOptions(args, options, error)) {
        std::cerr << "larkpatch: " << error << "\n" << LarkPatchUsage();
        return LPE_Usage;
    }
    if (options.help) {
        std::cout << LarkPatchUsage();
        return LPE_Success;
    }
    options.terminal = ::isatty(STDOUT_FILENO) == 1;
    // Ctrl-C and SIGTERM end the run in order (exit 130) instead of killing it mid-write.
    if (!StopRequestEvent::WatchProcess())
        std::cerr << "larkpatch: Ctrl-C and SIGTERM will end it at once\n";
    return RunLarkPatch(options, std::cout, std::cerr);
}
