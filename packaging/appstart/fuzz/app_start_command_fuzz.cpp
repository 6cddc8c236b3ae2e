// The AppStart.dat reader on arbitrary bytes: what it accepts must stay inside the game folder
// and carry only plain options, and reading its own result back must give the same command.
#include <cstdlib>
#include <string>

#include "AppStartCommand.h"
#include "FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    appstart::AppStartCommand command;
    std::string reason;
    if (!appstart::ParseAppStartCommand(text, command, reason)) {
        if (reason.empty() || !command.program.empty()) std::abort();
        return 0;
    }
    if (command.program.find_first_of(":\\ \t\r\n") != std::string::npos) std::abort();
    // Every part is a name: none empty (so no leading '/'), none "." or "..".
    std::string part;
    for (size_t i = 0; i <= command.program.size(); ++i) {
        if (i < command.program.size() && command.program[i] != '/') {
            part += command.program[i];
            continue;
        }
        if (part.empty() || part == "." || part == "..") std::abort();
        part.clear();
    }
    for (const std::string& option : command.options)
        if (option.size() < 2 || option[0] != '-' ||
            option.find_first_of(" \t\r\n;&|\"'$`") != std::string::npos)
            std::abort();
    std::string again = "./" + command.program;
    for (const std::string& option : command.options) again += " " + option;
    appstart::AppStartCommand reread;
    if (!appstart::ParseAppStartCommand(again, reread, reason) ||
        reread.program != command.program || reread.options != command.options)
        std::abort();
    return 0;
}

std::vector<std::string> HyFuzzSeeds() {
    return {"./PatchClient/BankB/LarkLauncher.exe -r -1 -s",
            ".\\PatchClient\\BankA\\LarkLauncher -r\r\n", "./PatchClient/../../x.exe -r",
            "./PatchClient/BankB/LarkLauncher.exe -r;calc"};
}
