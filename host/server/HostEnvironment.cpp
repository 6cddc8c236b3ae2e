/*
 * Builds the environment variables the host sets on itself and passes to tasks. Folder locations
 * come from the XDG variables or the home folder. SetHostEnvironment first repairs HOME, then sets
 * the bottle variables from the defaults and the managed path, which may also create a link in the
 * support folder. TaskEnvironment starts from a copy of a given list, such as CurrentEnvironment,
 * and replaces entries through SetOrRemove.
 */
#include "HostEnvironment.h"

#include <glib.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>

#include "HomeDirectory.h"
#include "LogMessage.h"

namespace larkhost {
namespace {

constexpr const char* kCategory = "HOST";

// Removes every entry for the name, duplicates included, then appends the new one when a value is
// given, so the name appears at most once.
void SetOrRemove(std::vector<std::string>& env, const std::string& name, const std::string* value) {
    std::string prefix = name + "=";
    for (auto it = env.begin(); it != env.end();) {
        if (it->compare(0, prefix.size(), prefix) == 0)
            it = env.erase(it);
        else
            ++it;
    }
    if (value != nullptr) env.push_back(prefix + *value);
}

}  // namespace

std::string ApplicationSupportDirectory() {
    // XDG_DATA_HOME is used only when it is an absolute path.
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base =
        data != nullptr && *data == '/' ? data : HomeDirectory() + "/.local/share";
    return base + "/Larkspur";
}

std::string DefaultBottleDirectory() { return ApplicationSupportDirectory() + "/Bottles"; }

std::optional<std::string> ManagedBottlePath(const HostDefaults& defaults,
                                             const std::string& porticoRoot,
                                             const std::string& appSupport) {
    std::optional<std::string> generic;
    const char* env = std::getenv("PT_MANAGED_BOTTLE_PATH");
    // The environment variable wins over any default. A list default contributes only when it has
    // at least one entry.
    if (env != nullptr) {
        generic = env;
    } else if (defaults.IsList("ManagedBottleDirs")) {
        std::string joined;
        for (const auto& dir : defaults.GetList("ManagedBottleDirs"))
            joined += (joined.empty() ? "" : ":") + dir;
        if (!joined.empty()) generic = joined;
    } else if (auto text = defaults.GetString("ManagedBottleDirs"); text && !text->empty()) {
        generic = *text;
    }
    if (porticoRoot.empty()) return generic;

    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(appSupport, ec);
    fs::path link = fs::path(appSupport) / "BuiltinBottles";
    auto status = fs::symlink_status(link, ec);
    // An existing link is replaced on every call and a missing one is made. Any other entry there
    // is left alone, but its path still leads the answer. A failed link is logged and the path is
    // still returned.
    if (!fs::exists(status) || fs::is_symlink(status)) {
        fs::remove(link, ec);
        fs::create_directory_symlink(fs::path(porticoRoot) / "support", link, ec);
        if (ec)
            HY_LOG(LL_Warning, kCategory, "PTServerOEM::managedBottlePath", "cannot link %s: %s",
                   link.c_str(), ec.message().c_str());
    }
    std::string path = link.string();
    if (generic) path += ":" + *generic;
    return path;
}

void EnsureUsableHome() {
    const char* home = std::getenv("HOME");
    std::error_code ec;
    // An empty HOME is not a folder, so it is replaced too.
    if (home != nullptr && std::filesystem::is_directory(home, ec)) return;
    std::string userHome = UserHomeDirectory();
    HY_LOG(LL_Status, kCategory, "PTServer::setEnvironmentVariables", "Setting HOME=%s\n",
           userHome.c_str());
    setenv("HOME", userHome.c_str(), 1);
}

void SetHostEnvironment(const HostDefaults& defaults, const std::string& porticoRoot,
                        const std::string& appSupport, const std::string& bundlePath) {
    EnsureUsableHome();
    setenv("PT_BOTTLE_PATH",
           defaults.GetString("BottleDir").value_or(DefaultBottleDirectory()).c_str(), 1);
    if (auto managed = ManagedBottlePath(defaults, porticoRoot, appSupport))
        setenv("PT_MANAGED_BOTTLE_PATH", managed->c_str(), 1);
    setenv("PT_APP_BUNDLE_PATH", bundlePath.c_str(), 1);
}

void ApplyHttpProxy(const std::optional<std::string>& host, int port) {
    if (host && !host->empty())
        setenv("http_proxy", ("http://" + *host + ":" + std::to_string(port) + "/").c_str(), 1);
    else
        unsetenv("http_proxy");
}

std::vector<std::string> TaskEnvironment(const std::vector<std::string>& base,
                                         const TaskEnvironmentInputs& in) {
    std::vector<std::string> env = base;
    if (in.helperServerReady) {
        SetOrRemove(env, "PT_ROOT", &in.porticoRoot);
        SetOrRemove(env, "PYTHONPATH", nullptr);
    }
    if (!in.launchNotifySocket.empty())
        SetOrRemove(env, "PT_LAUNCH_NOTIFY_SOCKET", &in.launchNotifySocket);
    // The loader variable is always cleared from base first, so an inherited value never reaches a
    // task when the integration is disabled or there is no socket.
    if (!in.disableWineIntegration && !in.loaderSocket.empty())
        SetOrRemove(env, "PT_WINEWRAPPER_ALT_LOADER_SOCKET", &in.loaderSocket);
    else
        SetOrRemove(env, "PT_WINEWRAPPER_ALT_LOADER_SOCKET", nullptr);
    return env;
}

std::vector<std::string> CurrentEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    return env;
}

}  // namespace larkhost
