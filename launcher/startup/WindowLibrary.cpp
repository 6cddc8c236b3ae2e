/*
 * Chooses between the graphical and terminal window libraries, loads the chosen one on demand, and
 * looks up its exports under a mutex. Instance builds the launcher's binding on first use from
 * ChosenLibrary. ChosenLibrary reads LARK_UI, checks for a display and for the graphical library
 * beside the executable, and prints the choice to standard error. Resolve loads the library when
 * needed, trying a copy beside the program first. A failure gives a BindFailure, which
 * BindFailureText turns into the message that ReportBindFailure shows.
 */
#include "WindowLibrary.h"

#include <cstdio>

#include "DebugOutput.h"
#include "OsEnv.h"
#include "OsFile.h"
#include "OsHost.h"

WindowLibrary::WindowLibrary(std::string library)
    : m_library(std::move(library)),
      m_fileName(m_library.find_first_of("/.") == std::string::npos
                     ? HY_OS::LibraryFileName(m_library)
                     : m_library) {}

WindowLibrary::~WindowLibrary() { HY_OS::FreeLibrary(m_handle); }

FrontEndChoice ChooseWindowFrontEnd(const std::string& larkUi, bool displayAvailable,
                                    bool graphicalInstalled) {
    // The checks run in this order, so LARK_UI overrides both the display and the install state:
    // LARK_UI=graphical picks the graphical window even with no display.
    if (larkUi == "terminal") return {WF_Terminal, "LARK_UI=terminal"};
    if (larkUi == "graphical") return {WF_Graphical, "LARK_UI=graphical"};
    if (!displayAvailable) return {WF_Terminal, "no display"};
    if (!graphicalInstalled) return {WF_Terminal, "the graphical window is not installed"};
    return {WF_Graphical, "a display is available"};
}

std::string WindowLibrary::ChosenLibrary(std::string& message) {
    std::string larkUi;
    HY_OS::GetEnv("LARK_UI", larkUi);
    // Only the graphical library's presence is checked; the terminal library is chosen without
    // looking for it.
    std::string graphical = HY_OS::JoinPath(HY_OS::DirectoryPart(HY_OS::GetExecutablePath()),
                                            HY_OS::LibraryFileName(kLibraryName));
    FrontEndChoice choice =
        ChooseWindowFrontEnd(larkUi, HY_OS::HasGraphicalDisplay(), HY_OS::FileExists(graphical));
    const char* library = choice.frontEnd == WF_Terminal ? kTerminalLibraryName : kLibraryName;
    message = std::string("Larkspur: window front-end: ") +
              (choice.frontEnd == WF_Terminal ? "terminal" : "graphical") + " (" + choice.reason +
              ")";
    // An unknown LARK_UI value is treated like an unset one, and is noted in the message.
    if (!larkUi.empty() && larkUi != "terminal" && larkUi != "graphical")
        message += "; LARK_UI=" + larkUi + " is not known (\"terminal\" or \"graphical\")";
    return library;
}

WindowLibrary& WindowLibrary::Instance() {
    // Never destroyed: the window library may be running code until the very end of the process.
    static WindowLibrary* instance = [] {
        std::string message;
        auto* library = new WindowLibrary(ChosenLibrary(message));
        std::fprintf(stderr, "%s\n", message.c_str());
        return library;
    }();
    return *instance;
}

HY_OS::LibraryHandle WindowLibrary::Load() const {
    // The launcher ships with its window library, so a copy beside the program comes first.
    if (m_fileName == HY_OS::LibraryFileName(m_library)) {
        std::string besideProgram =
            HY_OS::JoinPath(HY_OS::DirectoryPart(HY_OS::GetExecutablePath()), m_fileName);
        if (HY_OS::FileExists(besideProgram)) {
            // If the file beside the program exists but fails to load, loading falls back to
            // lookup by the bare name.
            if (HY_OS::LibraryHandle handle = HY_OS::LoadLibraryByName(besideProgram))
                return handle;
        }
    }
    return HY_OS::LoadLibraryByName(m_library);
}

void* WindowLibrary::Resolve(const WindowExport& function, BindFailure& failure) {
    std::lock_guard<std::mutex> hold(m_lock);
    // While loading keeps failing, m_handle stays nullptr, so every call tries to load again.
    if (m_handle == nullptr) m_handle = Load();
    if (m_handle == nullptr) {
        failure = BF_LibraryMissing;
        return nullptr;
    }
    // The symbol is looked up on every call; nothing here keeps the address.
    void* address = HY_OS::GetLibrarySymbol(m_handle, function.symbol);
    failure = address ? BF_None : BF_FunctionMissing;
    return address;
}

std::string WindowLibrary::BindFailureText(const char* callName, const WindowExport& function,
                                           BindFailure failure) const {
    char text[1024];
    // Any failure other than BF_LibraryMissing, BF_None included, gets the missing-function
    // wording.
    if (failure == BF_LibraryMissing) {
        // snprintf cuts the text at 1023 characters when the names are long.
        std::snprintf(text, sizeof text, "%s: Dll %s was not found", callName, m_fileName.c_str());
    } else {
        std::snprintf(text, sizeof text, "%s: Function %s was not found in %s", callName,
                      function.name, m_fileName.c_str());
    }
    return text;
}

void WindowLibrary::ReportBindFailure(const char* callName, const WindowExport& function,
                                      BindFailure failure) const {
    ShowMessageBox("ERROR", BindFailureText(callName, function, failure).c_str());
}
