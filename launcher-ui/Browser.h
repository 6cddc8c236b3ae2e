// CBrowser: the embedded web view of the launcher window. It loads the addresses the navigator
// hands it (refusing those the address policy does not admit) and turns the web view's events
// into the navigator's: page loaded, link about to be followed, new window, page failed. A page
// that answers with an HTTP error, or that has not finished loading within the page time-out,
// counts as failed.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <utility>
#include <vector>

#include "Navigator.h"
#include "UiHooks.h"

namespace LarkUi {

class Browser {
  public:
    // `webRoot`: the folder whose pages may be shown by path or "file:" address.
    explicit Browser(std::string webRoot);
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // The navigator that receives the web view's events.
    void SetNavigator(Navigator* navigator) { m_navigator = navigator; }
    GtkWidget* Widget() const { return GTK_WIDGET(m_view); }
    void Navigate(const std::string& address);
    // Reloads the page shown. As with the web browser control, the reload's completion is not
    // reported as a newly loaded page: the navigator answers a page that loaded at another
    // address with a refresh, and the reload of that page would otherwise ask for another.
    void Refresh();
    // The address of the page shown or being loaded.
    std::string Address() const;
    // Opens an address in a window of its own, the way a page's new window opens when the
    // system's browser could not be started. It may be called after the web view has gone, and
    // then does nothing.
    OpenFailed OwnWindowOpener() const;

  private:
    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer);
    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer);
    static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer);
    static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static gboolean OnTimeout(gpointer);
    static gboolean OnFailuresLater(gpointer);
    void QueueFailure(const std::string& address, int code);
    void ReportFailure(const std::string& address, int code);
    void StopTimer();

    Navigator* m_navigator = nullptr;
    std::string m_webRoot;
    WebKitWebView* m_view;
    guint m_timer = 0;
    bool m_failureReported = false;      // the running load's failure has been reported already
    bool m_failedLoadFinishing = false;  // a failure was signalled; its "finished" comes next
    bool m_reloading = false;            // the next load to finish is the refresh's
    std::string m_requested;             // the address last handed to the web view
    guint m_failureId = 0;
    std::vector<std::pair<std::string, int>> m_failures;  // waiting for the loop
};

// Serves the library's own pages under "res:" (registered once per process).
void RegisterResourceScheme(WebKitWebContext* context);

}  // namespace LarkUi
