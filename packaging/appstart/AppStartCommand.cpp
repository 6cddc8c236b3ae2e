/*
 * Checks the text of AppStart.dat and turns it into a program path and a list of options. The
 * first blank-separated word must start with "./" or ".\\". Its remainder is split into names by
 * SplitInsideRoot and joined again with '/'. Every later word must pass IsOption. On any failure
 * the command is left empty and reason says why.
 */
#include "AppStartCommand.h"

#include <sstream>

namespace appstart {

namespace {

bool IsOptionCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ':' ||
           c == '.' || c == '_' || c == '-';
}

// "-" alone fails the length check. A word such as "-r;calc" fails on ';'.
bool IsOption(const std::string& word) {
    if (word.size() < 2 || word[0] != '-') return false;
    for (char c : word)
        if (!IsOptionCharacter(c)) return false;
    return true;
}

// Splits at '/' or '\\'; false when a part is empty, "." or ".." or names a drive.
bool SplitInsideRoot(const std::string& path, std::vector<std::string>& parts) {
    std::string part;
    // i runs one past the end so the last part is checked like the others. A trailing separator
    // leaves an empty last part and is refused.
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/' || path[i] == '\\') {
            if (part.empty() || part == "." || part == "..") return false;
            parts.push_back(part);
            part.clear();
        } else if (path[i] == ':' || static_cast<unsigned char>(path[i]) < 0x20) {
            return false;
        } else {
            part += path[i];
        }
    }
    return true;
}

}  // namespace

bool ParseAppStartCommand(const std::string& text, AppStartCommand& command, std::string& reason) {
    // Cleared first, so a failed parse never leaves an earlier command behind.
    command = {};
    // Line ends (an editor's) separate words like blanks.
    std::string line = text;
    for (char& c : line)
        if (c == '\r' || c == '\n') c = ' ';
    std::istringstream words(line);
    std::string program;
    if (!(words >> program)) {
        reason = "AppStart.dat is empty";
        return false;
    }
    // The size test refuses "./" with nothing after it.
    if (program.size() < 3 || program[0] != '.' || (program[1] != '/' && program[1] != '\\')) {
        reason = "AppStart.dat names '" + program + "', which is not inside the game folder";
        return false;
    }
    std::vector<std::string> parts;
    if (!SplitInsideRoot(program.substr(2), parts)) {
        reason = "AppStart.dat names '" + program + "', which leaves the game folder";
        return false;
    }
    // Joining the parts with '/' makes ".\\A\\B" and "./A/B" give the same program.
    for (size_t i = 0; i < parts.size(); ++i) command.program += (i ? "/" : "") + parts[i];
    std::string word;
    while (words >> word) {
        if (!IsOption(word)) {
            reason = "AppStart.dat holds '" + word + "', which is not a launcher option";
            // Reset here because program was already filled in before the options were checked.
            command = {};
            return false;
        }
        command.options.push_back(word);
    }
    return true;
}

std::string WindowsPath(const std::string& program) {
    std::string path = program;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

}  // namespace appstart
