// The operator tools' --version: asked for by the one argument "--version"; answered with one line,
// "<tool> (Larkspur) <version>", on standard output (the form manual-page generators read).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#ifndef LARKSPUR_VERSION
#error "LARKSPUR_VERSION comes from the tool_version target"
#endif

namespace toolversion {

inline bool IsVersionRequest(const std::vector<std::string>& args) {
    return args.size() == 1 && args[0] == "--version";
}

inline void PrintVersion(const char* tool, std::ostream& out) {
    out << tool << " (Larkspur) " << LARKSPUR_VERSION << "\n";
}

}  // namespace toolversion
