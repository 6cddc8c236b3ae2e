// The terminal's page view: it takes the launcher's page requests under the same navigation rules
// as the window (a request that is not immediate waits for the running one, and a later waiting
// request replaces an earlier one), fetches each page on a thread of its own and, back on the
// loop's thread, prints its title and text, or one line saying that it could not be shown; a
// failure is reported to the launcher through the window's fallback chain. Page addresses, which
// carry the web session and the usage report, go to the log only; with LARK_SHOW_PAGE_ADDRESSES=1
// they are printed too, with those values masked.
#pragma once

#include <cstdint>
#include <string>

#include "CommandSink.h"
#include "Navigator.h"
#include "PageFetcher.h"
#include "TermOutput.h"

namespace LarkTerm {

struct PageSettings {
    std::string webRoot;  // the bank's web folder, where local pages must lie
    PageLimits limits;
    bool showAddresses = false;  // print each page's (masked) address
    size_t maxLines = 200;       // a longer page is cut, and says so
};

class TermPages : private LarkUi::NavigationHost {
  public:
    TermPages(LarkUi::CommandSink& commands, TermOutput& output, PageSettings settings);

    void GotoPage(const std::string& address, bool immediate, uint64_t nowMs);
    // On the loop's thread: shows the page whose fetch has ended and reports it.
    void Poll(uint64_t nowMs);
    // Milliseconds until Poll has something to do; -1 when nothing is being fetched.
    int DueInMs(uint64_t nowMs) const { return m_fetcher.DueInMs(nowMs); }

    // The Login action starts the failure chain again.
    void ResetFallback() { m_navigator.ResetFallback(); }
    // A start without a licence never asks for the static page.
    void SetStaticTried() { m_navigator.SetStaticTried(); }
    const LarkUi::Navigator& Navigation() const { return m_navigator; }

    // Reads LARK_SHOW_PAGE_ADDRESSES.
    static bool ShowAddressesFromEnvironment();

  private:
    bool BrowserExists() const override { return true; }
    void Navigate(const std::string& address) override;
    // No cookies are kept between requests, so reloading would only fetch the same text again.
    void Refresh() override {}
    void ShowBrowser() override {}
    // Links are not followed in the terminal, so no "patcher:" link or new window reaches these.
    void FillLoginFields(const std::u16string&, const std::u16string&) override {}
    bool OpenExternally(const std::string&) override { return false; }

    void Show(const PageOutcome& outcome);

    LarkUi::CommandSink& m_commands;
    TermOutput& m_output;
    PageSettings m_settings;
    PageFetcher m_fetcher;
    LarkUi::Navigator m_navigator;
    uint64_t m_nowMs = 0;
};

}  // namespace LarkTerm
