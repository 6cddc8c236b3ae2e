/*
 * Decides whether an address may be handed to the browser control and returns the form to navigate
 * to, or empty to refuse it. AdmitAddress first refuses control characters. Drive-letter paths,
 * rooted paths and "file:" addresses go to AdmitLocalFile. "res:" and "http:"/"https:" addresses
 * pass unchanged once their shape is checked. AdmitLocalFile resolves both the path and the web
 * folder to full paths. It then requires the file to lie inside that folder and to exist as a
 * file, not a directory.
 */
#include "AddressPolicy.h"

#include <windows.h>

#include <algorithm>
#include <cctype>

namespace LarkWin {

namespace {

// Each byte goes through unsigned char so bytes above 127 never reach tolower as negative values.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The full path of `path`, with every "." and ".." taken out; empty when it cannot be made.
std::string FullPath(const std::string& path) {
    // Twice MAX_PATH leaves room for long names; GetFullPathNameA returns the needed size when the
    // buffer is too small, so n >= sizeof full means the path did not fit and is refused.
    char full[MAX_PATH * 2];
    DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    return n == 0 || n >= sizeof full ? std::string() : std::string(full, n);
}

std::string AdmitLocalFile(std::string path, const std::string& webRoot) {
    // Both separators become backslashes so the prefix test below compares like with like.
    std::replace(path.begin(), path.end(), '/', '\\');
    std::string root = FullPath(webRoot);
    std::string file = FullPath(path);
    if (root.empty() || file.empty()) return {};
    // The trailing backslash keeps "C:\bank\web" from admitting "C:\bank\website\a.html".
    if (root.back() != '\\') root += '\\';
    // Compared without case, so "c:\Bank\WEB\x" matches a root of "C:\bank\web\"; a file shorter
    // than the root never matches.
    if (Lower(file).compare(0, root.size(), Lower(root)) != 0) return {};
    DWORD attributes = GetFileAttributesA(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
    std::replace(file.begin(), file.end(), '\\', '/');
    return "file:///" + file;
}

}  // namespace

std::string AdmitAddress(const std::string& address, const std::string& webRoot) {
    // Tab, CR or LF anywhere refuses the whole address.
    if (address.empty() || address.find_first_of("\r\n\t") != std::string::npos) return {};
    // A drive path ("C:\...") or a path from the root.
    if ((address.size() > 2 && std::isalpha(static_cast<unsigned char>(address[0])) &&
         address[1] == ':' && (address[2] == '\\' || address[2] == '/')) ||
        address[0] == '\\' || address[0] == '/')
        return AdmitLocalFile(address, webRoot);
    size_t colon = address.find(':');
    // A leading colon would leave an empty scheme.
    if (colon == std::string::npos || colon == 0) return {};
    std::string scheme = Lower(address.substr(0, colon));
    for (char c : scheme)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return {};
    std::string rest = address.substr(colon + 1);
    if (scheme == "file") {
        size_t start = rest.find_first_not_of('/');
        return start == std::string::npos ? std::string()
                                          : AdmitLocalFile(rest.substr(start), webRoot);
    }
    // More than two characters must follow "res:"; the address itself is returned, not rebuilt.
    if (scheme == "res") return rest.size() > 2 ? address : std::string();
    if (scheme != "http" && scheme != "https") return {};
    if (rest.compare(0, 2, "//") != 0) return {};
    size_t hostEnd = rest.find_first_of("/?#", 2);
    std::string host =
        rest.substr(2, hostEnd == std::string::npos ? std::string::npos : hostEnd - 2);
    return host.empty() ? std::string() : address;
}

}  // namespace LarkWin
