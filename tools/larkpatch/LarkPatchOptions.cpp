/*
 * Turns larkpatch's argument list into LarkPatchOptions and provides its --help text.
 * ParseLarkPatchOptions reads option and value pairs in one pass, then checks the server, install
 * and package list and fills in the derived paths; ParsePort and WithSlash are its helpers. On an
 * error it returns false with a message, leaving options partly filled.
 */
#include "LarkPatchOptions.h"

#include <cstdlib>

#include "DownloadSessions.h"

namespace {

// Only 1 to 5 digits get to strtol, so no sign, space or overflow reaches it; the range check then
// refuses 0 and anything above 65535, such as "70000".
bool ParsePort(const std::string& text, uint16_t& port) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (value < 1 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

// An empty path stays empty; the callers refuse empty install and cache values before or after
// calling it.
std::string WithSlash(std::string path) {
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

}  // namespace

const char* LarkPatchUsage() {
    return "usage: larkpatch --server HOST:PORT --install DIR --package NAME[,NAME...]\n"
           "                 [--cache DIR] [--data DIR] [--locale LOCALE] [--log FILE] [--sessions N]\n"
           "                 [--verify]\n"
           "\n"
           "Brings the named packages of an installation up to the latest build, exactly as the\n"
           "launcher's game patch does: asks the patch server at HOST:PORT for the latest file list,\n"
           "downloads it when the local copy is not current, and fetches every out-of-date file of\n"
           "each package over HTTP into DIR. Packages are patched in the order given; each must be\n"
           "in the latest file list.\n"
           "\n"
           "  --cache DIR    where the file list and the CRC caches live (default DIR/PatchInfo/)\n"
           "  --data DIR     where the message modules are found (default ./)\n"
           "  --locale NAME  the locale sent to the patch server (default English)\n"
           "  --log FILE     the log file, in the launcher's format (default LarkPatch.Log.txt)\n"
           "  --sessions N   how many files download side by side, 1 to 32 (default 8, or\n"
           "                 LARK_DOWNLOAD_SESSIONS); 1 fetches one file at a time\n"
           "  --verify       reads every file and compares it with the build, trusting no CRC\n"
           "                 cache entry, and fetches the files that differ (a repair)\n"
           "\n"
           "Prints one line per file and a summary. Exit status: 0 success; the patch failure code\n"
           "(1 to 19) when patching failed; 64 for a bad command line; 65 when the log or the\n"
           "message modules could not be set up.\n";
}

// --help returns true at once, skipping every later check, so "--help" alone is valid. Every other
// option except --verify takes the next argument as its value, even when that argument starts with
// "--".
bool ParseLarkPatchOptions(const std::vector<std::string>& args, LarkPatchOptions& options, std::string& error) {
    std::string server, packages;
    bool haveCache = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (option == "--help" || option == "-h") {
            options.help = true;
            return true;
        }
        if (option == "--verify") {
            options.verify = true;
            continue;
        }
        // A final argument without a value counts as a missing value when it looks like an option
        // and as a stray argument otherwise.
        if (i + 1 >= args.size()) {
            error = option.rfind("--", 0) == 0 ? "missing value after " + option : "unexpected argument " + option;
            return false;
        }
        const std::string& value = args[++i];
        if (option == "--server") server = value;
        else if (option == "--install") options.install = value;
        else if (option == "--package") packages = value;
        else if (option == "--cache") {
            options.cache = value;
            haveCache = true;
        } else if (option == "--data") options.data = value;
        else if (option == "--locale") options.locale = value;
        else if (option == "--log") options.log = value;
        else if (option == "--sessions") {
            if (!ParseDownloadSessions(value, options.sessions)) {
                error = "--sessions wants a whole number from 1 to " + std::to_string(kMaxDownloadSessions) +
                        ", not " + value;
                return false;
            }
        }
        else {
            error = "unknown option " + option;
            return false;
        }
    }
    // The last colon splits host from port, so a host may itself contain colons; a colon at
    // position 0 means an empty host and is refused.
    size_t colon = server.rfind(':');
    if (server.empty() || colon == std::string::npos || colon == 0 ||
        !ParsePort(server.substr(colon + 1), options.port)) {
        error = server.empty() ? "--server HOST:PORT is required" : "--server wants HOST:PORT, not " + server;
        return false;
    }
    options.host = server.substr(0, colon);
    if (options.install.empty()) {
        error = "--install DIR is required";
        return false;
    }
    options.install = WithSlash(options.install);
    options.packages.clear();
    size_t start = 0;
    // Using <= lets an empty list produce one empty name, reported as the missing --package;
    // "A,,B" and "A," fail on their empty part.
    while (start <= packages.size()) {
        size_t end = packages.find(',', start);
        if (end == std::string::npos) end = packages.size();
        std::string name = packages.substr(start, end - start);
        if (name.empty()) {
            error = packages.empty() ? "--package NAME is required" : "empty package name in " + packages;
            return false;
        }
        options.packages.push_back(name);
        start = end + 1;
    }
    // A value given explicitly as "" is refused; an empty --install is reported earlier.
    if (options.locale.empty() || options.data.empty() || options.log.empty() || (haveCache && options.cache.empty())) {
        error = "empty value for an option";
        return false;
    }
    // The default cache is <install>PatchInfo/, with install already ending in a slash:
    // "/games/lark" gives "/games/lark/PatchInfo/".
    options.cache = haveCache ? WithSlash(options.cache) : options.install + "PatchInfo/";
    options.data = WithSlash(options.data);
    return true;
}
