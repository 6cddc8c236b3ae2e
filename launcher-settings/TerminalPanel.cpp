/*
 * Runs the settings as a console dialogue. A Prompter asks one question at a time on the given
 * streams, and each answer is checked by a parse function that writes into a copy of the current
 * settings. Every question after the first is chained behind `answered &&`, so the end of the
 * input at any question skips the rest and returns PO_Unchanged without writing. Only a full set
 * of answers reaches files.Write, which is given both the original and the chosen settings.
 */
#include "TerminalPanel.h"

#include <unistd.h>

#include <functional>
#include <string>

namespace LarkSettings {

namespace {

// Whether answers are echoed is decided once, from whether the input stream is a terminal.
class Prompter {
  public:
    // Answers that do not come from a terminal are echoed, so the transcript reads as a dialogue.
    Prompter(std::FILE* in, std::FILE* out)
        : m_in(in), m_out(out), m_echo(::isatty(::fileno(in)) == 0) {}

    // Asks `question` until `accept` takes the answer; an empty answer keeps the current value
    // (true without calling `accept`). False at the end of the input.
    bool Ask(const std::string& question, const std::string& current, const std::string& hint,
             const std::function<bool(const std::string&)>& accept) {
        for (;;) {
            std::fprintf(m_out, "%s [%s]: ", question.c_str(), current.c_str());
            std::fflush(m_out);
            std::string answer;
            // The end of the input returns before any echo, so the caller can tell it apart from
            // an empty answer.
            if (!ReadLine(answer)) return false;
            if (m_echo) std::fprintf(m_out, "%s\n", answer.c_str());
            // A line holding only spaces, tabs or carriage returns counts as Enter, so a piped
            // "\r\n" line still keeps the value.
            if (answer.find_first_not_of(" \t\r") == std::string::npos) return true;
            if (accept(answer)) return true;
            // A rejected answer prints the indented hint and the loop asks the same question
            // again.
            std::fprintf(m_out, "  %s\n", hint.c_str());
        }
    }

    void Say(const std::string& text) {
        std::fprintf(m_out, "%s\n", text.c_str());
        std::fflush(m_out);
    }

  private:
    bool ReadLine(std::string& line) {
        line.clear();
        for (;;) {
            int c = std::fgetc(m_in);
            // EOF ends the read even partway through a line, so a last line without a newline
            // counts as the end of the input.
            if (c == EOF) return false;
            if (c == '\n') return true;
            // A line longer than any answer is cut; the rest is still read away.
            if (line.size() < 1024) line.push_back(static_cast<char>(c));
        }
    }

    std::FILE* m_in;
    std::FILE* m_out;
    bool m_echo;
};

// Gives the bracketed current value for the yes/no questions.
std::string YesNo(bool yes) { return yes ? "y" : "n"; }

// The key that ends the input on this system's terminal.
#ifdef _WIN32
constexpr const char* kEndOfInputKey = "Ctrl+Z then Enter";
#else
constexpr const char* kEndOfInputKey = "Ctrl-D";
#endif

}  // namespace

PanelOutcome RunTerminalPanel(std::FILE* in, std::FILE* out, const PlayerSettingsFiles& files,
                              const PanelSettings& current) {
    Prompter prompter(in, out);
    // Starts as a copy, so a skipped question or an Enter keeps the current value in what is
    // written.
    PanelSettings chosen = current;
    prompter.Say(std::string("Larkspur settings. Press Enter to keep a value; ") + kEndOfInputKey +
                 " leaves without changing anything.");
    // Starts true so that the locked-language path, which asks nothing, lets the later questions
    // run.
    bool answered = true;

    if (current.languageLocked) {
        prompter.Say("Language: " + current.language + ". " + kLanguageLockedText);
    } else {
        prompter.Say("Languages:");
        // The list is numbered from 1, the way ParseLanguageAnswer reads a number ("2" picks the
        // second entry).
        for (size_t i = 0; i < current.languages.size(); ++i)
            prompter.Say("  " + std::to_string(i + 1) + ". " + current.languages[i]);
        answered =
            prompter.Ask("Language (number or name)", current.language,
                         "Please give the number or the name of a language in the list.",
                         [&](const std::string& answer) {
                             return ParseLanguageAnswer(answer, current.languages, chosen.language);
                         });
    }
    answered = answered &&
               prompter.Ask(
                   "Download limit in KB/s, 0 for none", std::to_string(current.downloadLimitKbps),
                   "Please give a whole number of kilobytes per second from 0 (no limit) to " +
                       std::to_string(kMaxDownloadLimitKbps) + ".",
                   [&](const std::string& answer) {
                       return ParseDownloadLimitAnswer(answer, chosen.downloadLimitKbps);
                   });
    answered =
        answered && prompter.Ask("Download sessions (files fetched at once), 1 to " +
                                     std::to_string(kMaxDownloadSessions),
                                 std::to_string(current.downloadSessions),
                                 "Please give a whole number from 1 to " +
                                     std::to_string(kMaxDownloadSessions) + ".",
                                 [&](const std::string& answer) {
                                     return ParseDownloadSessions(answer, chosen.downloadSessions);
                                 });
    if (answered) {
        // Asked only when a name is remembered, which is why the bracketed current answer is
        // always "y".
        if (current.rememberName)
            answered =
                prompter.Ask("Remember the account name \"" + current.rememberedName + "\"? (y/n)",
                             "y", "Please answer y or n.", [&](const std::string& answer) {
                                 return ParseYesNoAnswer(answer, chosen.rememberName);
                             });
        else
            prompter.Say(
                "No account name is remembered; tick \"Remember Username\" in the launcher to keep "
                "one.");
    }
    answered =
        answered && prompter.Ask("Verify files: check every game file on the next update? (y/n)",
                                 YesNo(current.verifyFiles), "Please answer y or n.",
                                 [&](const std::string& answer) {
                                     return ParseYesNoAnswer(answer, chosen.verifyFiles);
                                 });
    if (!answered) {
        prompter.Say("\nNothing was changed.");
        return PO_Unchanged;
    }
    std::string problem;
    // Write compares current with chosen; on failure its problem text is shown and nothing more is
    // said.
    if (!files.Write(current, chosen, problem)) {
        prompter.Say(problem);
        return PO_Failed;
    }
    prompter.Say("Settings saved.");
    // The sessions note is printed only when the count actually changed.
    if (chosen.downloadSessions != current.downloadSessions)
        prompter.Say("The launcher fetches with " + std::to_string(chosen.downloadSessions) +
                     " sessions from its next start.");
    return PO_Saved;
}

}  // namespace LarkSettings
