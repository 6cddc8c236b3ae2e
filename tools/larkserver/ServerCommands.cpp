/*
 * Turns larkserver's command line into running servers or a changed accounts file. RunLarkServer
 * picks a command by the first word. Each role command checks its words with ParseOptions against
 * the options it accepts and requires its own ones. It then fills a ServeConfig through ParsePort
 * and ReadCommonOptions and passes it, with the shared stop flag, to RunServers, whose result it
 * returns. add-account instead builds a LoginAccount from its options and a password from standard
 * input, then loads, extends and saves the accounts file. Usage mistakes return 2 with the usage
 * text on err; failures after parsing return 1.
 */
#include "ServerCommands.h"

#include <cstdlib>
#include <istream>
#include <map>
#include <optional>
#include <ostream>

#include "CredentialProtection.h"
#include "LoginAccounts.h"
#include "OsFile.h"
#include "ServerRoles.h"

namespace {

// Printed on err after every usage mistake, and on out before kHelp for help; keep its option
// lists in step with the lists each command passes to ParseOptions.
constexpr const char* kUsage =
    "usage:\n"
    "  larkserver login --port N --data DIR --accounts FILE [--listen ADDRESS] [--log FILE]\n"
    "  larkserver add-account --accounts FILE --name NAME [--id N] [--paying N]\n"
    "                         [--outcome NAME] [--ban TEXT]   (password on standard input)\n"
    "  larkserver patch --port N --data DIR --repository REPO [--http-port N] [--listen ADDRESS]\n"
    "                   [--url-host HOST] [--url-suffix TEXT] [--log FILE]\n"
    "  larkserver web --port N --web DIR [--metrics-path PATH] [--listen ADDRESS] [--log FILE]\n"
    "  larkserver serve [--data DIR] [--login-port N --accounts FILE]\n"
    "                   [--patch-port N --repository REPO [--http-port N]]\n"
    "                   [--web-port N --web DIR [--metrics-path PATH]] [--listen ADDRESS]\n"
    "                   [--url-host HOST] [--url-suffix TEXT] [--log FILE]\n"
    "  larkserver --help\n";

// Printed only for --help, -h or help; its leading newline leaves a blank line after kUsage, which
// ends with one.
constexpr const char* kHelp = R"help(
Roles:
  login        the development login server: signs in the accounts of the accounts file
               (add them with add-account; only password hashes are stored). Pass keys live
               in memory only, so a restart refuses earlier pass keys.
  patch        the development patch server: answers the launcher's latest-file-list request
               with the list of the repository REPO that larkpublish wrote, and serves REPO's
               files over HTTP/1.1 (ranges, keep-alive) on --http-port. A locale that
               REPO/repository.txt does not list is answered with the locale "ERROR1". A new
               publish into REPO is served from the next request on, without a restart.
  web          the game's web pages: serves the folder DIR (the repository's web/ folder, or
               an operator's own) at the addresses the launcher forms from its NewsURL,
               PatchErrorURL, FallBackURL and EulaURL (see "Web pages" below), and answers
               the usage reports sent to its SilentMetricsURL without keeping or logging them.
  serve        any of the roles in one process (give each role's options; --data is needed
               by the login and patch roles).
  add-account  adds an account to the accounts file; the password is read from standard input.

Ports: N = 0 picks a free port. Once listening, each role prints one line
  larkserver: login server listening on ADDRESS:PORT
  larkserver: patch server listening on ADDRESS:PORT
  larkserver: http server listening on ADDRESS:PORT
  larkserver: web server listening on ADDRESS:PORT
and the patch role adds "larkserver: serving <list file> version V of REPO". The server
runs until SIGINT or SIGTERM.

Options:
  --data DIR        the message modules (Root.wad or the loose .xml files)
  --listen ADDRESS  the address every role listens on (default 127.0.0.1; 0.0.0.0 for all)
  --url-host HOST   the host name in the URLs the patch server announces (default: the
                    listen address, 127.0.0.1 for 0.0.0.0)
  --http-port N     the HTTP port of the patch role (default 0, a free port)
  --url-suffix TEXT appended to every file URL the launcher forms (e.g. "?build=3")
  --web DIR         the folder of web pages the web role serves
  --metrics-path P  the path of the usage reports (default /metrics; "" for none)
  --log FILE        the log file (default LarkServer.Log.txt)

A launcher on this machine reaches a server on 127.0.0.1 when it runs with
HY_HOSTNAME=localhost (otherwise it turns 127.0.0.1 into the machine's own address).
The HTTP role serves only regular files below REPO by the names larkpublish gives them:
a path with "..", "." or empty parts, a character outside letters, digits and
"._-+~@()" (backslashes and control characters among them), or one leading outside REPO
through a symbolic link is refused with 403. REPO's layout: see "larkpublish --help".

Web pages: a request for /PATH is answered with DIR/PATH, DIR/PATH.html or
DIR/PATH/index.html, whichever is a file first; "/autologin/PATH" is the same page as
"/PATH", and the query (usage report, jsessionid) is ignored. With a launcher configured
with NewsURL http://HOST:PORT/news, PatchErrorURL http://HOST:PORT/error/, FallBackURL
http://HOST:PORT/fallback.html, EulaURL http://HOST:PORT/eula.html and SilentMetricsURL
http://HOST:PORT/metrics, the repository's web/ folder has a page for every address the
launcher asks for. Only GET and HEAD of .html, .css, image and font files are answered;
paths are checked as for the HTTP role.
)help";

// "--name value" pairs after the command word; false on a stray word, a missing value or an
// option the command does not know.
bool ParseOptions(const std::vector<std::string>& args, std::initializer_list<const char*> known,
                  std::map<std::string, std::string>& options, std::ostream& err) {
    // Starts at 1 because args[0] is the command word, and steps by 2 because every option takes
    // exactly one value, with no bare flags. Example: {"patch", "--port", "0", "--data", "D"}
    // gives port=0 and data=D.
    for (size_t i = 1; i < args.size(); i += 2) {
        // A word without the leading -- gets an empty name, which no command lists, so it is
        // reported as unexpected.
        std::string name = args[i].rfind("--", 0) == 0 ? args[i].substr(2) : std::string();
        bool isKnown = false;
        for (const char* option : known) isKnown = isKnown || name == option;
        // A known option as the last word has no value and fails here too.
        if (!isKnown || i + 1 >= args.size()) {
            err << "larkserver: unexpected argument '" << args[i] << "' for " << args[0] << "\n"
                << kUsage;
            return false;
        }
        // A repeated option keeps its last value.
        options[name] = args[i + 1];
    }
    return true;
}

// Accepts plain decimal digits only, with no sign, space or prefix, and at most 20 of them, the
// length of the largest 64-bit value. It fails above `limit`: "65536" against 65535 fails, and so
// does "".
bool ParseNumber(const std::string& text, uint64_t limit, uint64_t& value) {
    if (text.empty() || text.size() > 20) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    value = std::strtoull(text.c_str(), nullptr, 10);
    return value <= limit;
}

// An absent option succeeds and leaves `port` unset, which is how serve tells a role that was not
// asked for. A present one must be 0 to 65535, where 0 asks for a free port.
bool ParsePort(std::map<std::string, std::string>& options, const char* name,
               std::optional<uint16_t>& port) {
    uint64_t value = 0;
    if (!options.count(name)) return true;
    if (!ParseNumber(options[name], 65535, value)) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

// Reads the options every role shares; false after a message on `err`.
bool ReadCommonOptions(std::map<std::string, std::string>& options, ServeConfig& config,
                       std::ostream& err) {
    // Only options actually given overwrite the ServeConfig's own values. Options a command does
    // not accept were already refused by ParseOptions, so for login, --metrics-path and
    // --http-port never arrive here.
    if (options.count("listen")) config.listen = options["listen"];
    if (options.count("log")) config.logFile = options["log"];
    if (options.count("data")) config.data = options["data"];
    if (options.count("repository")) config.repository = options["repository"];
    if (options.count("url-host")) config.urlHost = options["url-host"];
    if (options.count("url-suffix")) config.urlSuffix = options["url-suffix"];
    if (options.count("accounts")) config.accounts = options["accounts"];
    if (options.count("web")) config.web = options["web"];
    if (options.count("metrics-path")) config.metricsPath = options["metrics-path"];
    // An empty path passes; the help describes it as answering no usage reports.
    if (!config.metricsPath.empty() && config.metricsPath[0] != '/') {
        err << "larkserver: --metrics-path must start with /\n" << kUsage;
        return false;
    }
    std::optional<uint16_t> http;
    if (!ParsePort(options, "http-port", http)) {
        err << "larkserver: --http-port takes 0 to 65535\n" << kUsage;
        return false;
    }
    // Without --http-port, the HTTP role takes 0, a free port.
    config.httpPort = http.value_or(0);
    return true;
}

}  // namespace

// Requires --port, --data and --accounts. The port lands in config.loginPort, the only role port
// this command sets, and a bad port or missing option returns 2 before any server starts.
int RunLoginCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                    const std::atomic<bool>& stop) {
    std::map<std::string, std::string> options;
    if (!ParseOptions(args, {"port", "data", "accounts", "listen", "log"}, options, err)) return 2;
    ServeConfig config;
    if (!options.count("port") || !options.count("data") || !options.count("accounts") ||
        !ParsePort(options, "port", config.loginPort) || !ReadCommonOptions(options, config, err)) {
        err << "larkserver: login needs --port (0 to 65535), --data and --accounts\n" << kUsage;
        return 2;
    }
    return RunServers(config, out, err, stop);
}

// As login, for the patch role. Here ReadCommonOptions can fail on --http-port, and it then prints
// its own line before the patch line below.
int RunPatchCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                    const std::atomic<bool>& stop) {
    std::map<std::string, std::string> options;
    if (!ParseOptions(
            args,
            {"port", "data", "repository", "http-port", "listen", "url-host", "url-suffix", "log"},
            options, err))
        return 2;
    ServeConfig config;
    if (!options.count("port") || !options.count("data") || !options.count("repository") ||
        !ParsePort(options, "port", config.patchPort) || !ReadCommonOptions(options, config, err)) {
        err << "larkserver: patch needs --port (0 to 65535), --data and --repository\n" << kUsage;
        return 2;
    }
    return RunServers(config, out, err, stop);
}

// As login, for the web role. A --metrics-path without a leading / prints the common-option
// message and then the web line.
int RunWebCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  const std::atomic<bool>& stop) {
    std::map<std::string, std::string> options;
    if (!ParseOptions(args, {"port", "web", "metrics-path", "listen", "log"}, options, err))
        return 2;
    ServeConfig config;
    if (!options.count("port") || !options.count("web") ||
        !ParsePort(options, "port", config.webPort) || !ReadCommonOptions(options, config, err)) {
        err << "larkserver: web needs --port (0 to 65535) and --web\n" << kUsage;
        return 2;
    }
    return RunServers(config, out, err, stop);
}

// Every role port is optional here, so the ports are parsed first on their own. Whether each role
// is complete is judged afterwards from which ports and folders were given.
int RunServeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                    const std::atomic<bool>& stop) {
    std::map<std::string, std::string> options;
    if (!ParseOptions(
            args,
            {"data", "login-port", "accounts", "patch-port", "repository", "http-port", "web-port",
             "web", "metrics-path", "listen", "url-host", "url-suffix", "log"},
            options, err))
        return 2;
    ServeConfig config;
    if (!ParsePort(options, "login-port", config.loginPort) ||
        !ParsePort(options, "patch-port", config.patchPort) ||
        !ParsePort(options, "web-port", config.webPort)) {
        err << "larkserver: ports take 0 to 65535\n" << kUsage;
        return 2;
    }
    if (!ReadCommonOptions(options, config, err)) return 2;
    // A role is complete when its port and its file or folder come together or are both left out.
    // Example: --patch-port 0 without --repository makes patchComplete false, and the command
    // returns 2.
    bool loginComplete = config.loginPort.has_value() == !config.accounts.empty();
    bool patchComplete = config.patchPort.has_value() == !config.repository.empty();
    bool webComplete = config.webPort.has_value() == !config.web.empty();
    // --data is needed only when the login or patch role runs.
    bool dataComplete = !config.data.empty() || (!config.loginPort && !config.patchPort);
    if (!dataComplete || !loginComplete || !patchComplete || !webComplete ||
        (!config.loginPort && !config.patchPort && !config.webPort)) {
        err << "larkserver: serve needs at least one role: --login-port with --accounts, "
               "--patch-port with --repository (both with --data), --web-port with --web\n"
            << kUsage;
        return 2;
    }
    return RunServers(config, out, err, stop);
}

// Every option is checked before the password is read, so a bad option returns 2 without consuming
// standard input.
int RunAddAccountCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                         std::ostream& err) {
    std::map<std::string, std::string> options;
    if (!ParseOptions(args, {"accounts", "name", "id", "paying", "outcome", "ban"}, options, err))
        return 2;
    if (!options.count("accounts") || !options.count("name")) {
        err << "larkserver: add-account needs --accounts and --name\n" << kUsage;
        return 2;
    }
    LoginAccount account;
    account.name = options["name"];
    uint64_t number = 0;
    if (options.count("id")) {
        if (!ParseNumber(options["id"], UINT64_MAX, number)) {
            err << "larkserver: --id must be a number\n";
            return 2;
        }
        account.accountId = number;
    }
    if (options.count("paying")) {
        // The limit of 1000000 keeps the cast to int below in range.
        if (!ParseNumber(options["paying"], 1000000, number)) {
            err << "larkserver: --paying must be a small number\n";
            return 2;
        }
        account.paying = static_cast<int>(number);
    }
    if (options.count("outcome")) {
        std::optional<LoginOutcome> outcome = LoginOutcomeFromName(options["outcome"]);
        if (!outcome) {
            err << "larkserver: unknown outcome '" << options["outcome"] << "'\n";
            return 2;
        }
        account.outcome = *outcome;
    }
    if (options.count("ban")) account.banText = options["ban"];

    std::string password;
    // Only the first line of standard input is read. Empty input fails here, while a last line
    // without a newline still counts.
    if (!std::getline(in, password) && password.empty()) {
        err << "larkserver: no password on standard input\n";
        return 1;
    }
    // A line ended by \r\n leaves the \r behind: "secret\r" becomes "secret", so a password piped
    // with such line ends hashes the same as one without.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty()) {
        err << "larkserver: the password is empty\n";
        return 1;
    }
    // Only the hash goes into the account; the plain text is wiped as soon as it is hashed.
    account.passwordHash = HashText(password);
    WipeString(password);

    LoginAccounts accounts;
    std::string error;
    const std::string& path = options["accounts"];
    // A missing accounts file starts an empty list. An existing one that cannot be loaded stops
    // here, before Save could overwrite it.
    if (HY_OS::FileExists(path) && !accounts.Load(path, error)) {
        err << "larkserver: " << error << "\n";
        return 1;
    }
    // Copied before the move, since `account` is given away to Add.
    std::string name = account.name;
    if (!accounts.Add(std::move(account), error)) {
        err << "larkserver: " << error << "\n";
        return 1;
    }
    if (!accounts.Save(path)) {
        err << "larkserver: cannot write " << path << "\n";
        return 1;
    }
    // The id is read back from the list after Add rather than from the moved `account`, so it is
    // the id the stored entry holds, whether or not --id was given.
    out << "larkserver: added '" << name << "' with id " << accounts.FindByName(name)->accountId
        << "\n";
    return 0;
}

// login, patch, web and serve share the stop flag, and add-account alone reads `in`. Help goes to
// out with status 0; no word, or any other word, gives the usage on err with status 2.
int RunLarkServer(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                  std::ostream& err, const std::atomic<bool>& stop) {
    if (!args.empty() && args[0] == "login") return RunLoginCommand(args, out, err, stop);
    if (!args.empty() && args[0] == "patch") return RunPatchCommand(args, out, err, stop);
    if (!args.empty() && args[0] == "web") return RunWebCommand(args, out, err, stop);
    if (!args.empty() && args[0] == "serve") return RunServeCommand(args, out, err, stop);
    if (!args.empty() && args[0] == "add-account") return RunAddAccountCommand(args, in, out, err);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
        out << kUsage << kHelp;
        return 0;
    }
    err << kUsage;
    return 2;
}
