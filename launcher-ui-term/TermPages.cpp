/*
 * Connects the shared Navigator to a PageFetcher and the terminal output. GotoPage records the
 * time and lets the navigator decide. When the navigator calls Navigate back, a fetch starts using
 * the latest recorded time. Poll, called from the loop, takes a finished fetch, prints it through
 * Show and only then tells the navigator of success or failure. Then anything the navigator starts
 * in reply finds the page already on screen.
 */
#include "TermPages.h"

#include <algorithm>

#include "OsEnv.h"
#include "PageLayout.h"
#include "TextConvert.h"

namespace LarkTerm {

namespace {

// The launcher's 8-bit text as printable UTF-8.
std::string Shown(const std::string& ansi) {
    // The text is widened to UTF-16, then encoded as UTF-8, so Printable can strip the control
    // characters from it.
    return Printable(LarkUi::Utf16ToUtf8(LarkUi::AnsiToUtf16(ansi)));
}

// An exact multiple of a mebibyte prints in MB; anything else is rounded up to KB, so 1500000
// bytes gives "1465 KB".
std::string SizeText(size_t bytes) {
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return std::to_string(bytes / (1024 * 1024)) + " MB";
    return std::to_string((bytes + 1023) / 1024) + " KB";
}

}  // namespace

// m_fetcher reads the moved-in m_settings, which is declared before it, not the moved-from
// parameter.
TermPages::TermPages(LarkUi::CommandSink& commands, TermOutput& output, PageSettings settings)
    : m_commands(commands),
      m_output(output),
      m_settings(std::move(settings)),
      m_fetcher(m_settings.webRoot, m_settings.limits),
      m_navigator(*this, commands) {}

bool TermPages::ShowAddressesFromEnvironment() {
    std::string value;
    // Only the exact value "1" turns the addresses on; "true" or "yes" does not.
    return HY_OS::GetEnv("LARK_SHOW_PAGE_ADDRESSES", value) && value == "1";
}

void TermPages::GotoPage(const std::string& address, bool immediate, uint64_t nowMs) {
    m_nowMs = nowMs;
    m_navigator.GotoPage(address, immediate);
}

void TermPages::Navigate(const std::string& address) { m_fetcher.Start(address, m_nowMs); }

void TermPages::Poll(uint64_t nowMs) {
    m_nowMs = nowMs;
    PageOutcome outcome;
    if (!m_fetcher.TakeResult(outcome, nowMs)) return;
    Show(outcome);
    // The navigator may start the next page from here (a waiting one, or the launcher's answer
    // to a failure), so the outcome is reported last.
    if (outcome.fetched.ok) {
        m_navigator.OnDocumentComplete(outcome.address);
    } else {
        m_navigator.OnNavigateError(outcome.address, outcome.fetched.code);
    }
}

void TermPages::Show(const PageOutcome& outcome) {
    if (m_settings.showAddresses)
        m_output.Line("Page address: " + Shown(MaskedAddress(outcome.address)));
    const FetchedPage& fetched = outcome.fetched;
    if (!fetched.ok) {
        // The log gets the full, unmasked address; the terminal gets only the reason.
        m_commands.LogToLauncher("Status", "The page %s could not be fetched: %s",
                                 outcome.address.c_str(), fetched.reason.c_str());
        m_output.Line("The page could not be shown: " + Printable(fetched.reason) + ".");
        return;
    }
    std::vector<std::string> lines =
        PageLines(outcome.text, static_cast<size_t>(std::max(m_output.Columns() - 1, 1)),
                  m_output.ShowsLinks());
    if (lines.empty()) lines.push_back("(The page has no text.)");
    // With the default of 200, a 250-line page shows 200 lines and then "(50 more lines of this
    // page are not shown.)".
    size_t shown = std::min(lines.size(), m_settings.maxLines);
    m_output.Line("");
    for (size_t i = 0; i < shown; ++i) m_output.Line(lines[i]);
    if (shown < lines.size())
        m_output.Line("(" + std::to_string(lines.size() - shown) +
                      " more lines of this page are not shown.)");
    if (fetched.truncated)
        m_output.Line("(The page is larger than " + SizeText(m_settings.limits.maxBytes) +
                      "; only its beginning is shown.)");
}

}  // namespace LarkTerm
