/*
 * Hosts the WebBrowser ActiveX control inside a container window and forwards four of its events
 * to a BrowserEvents object. CBrowser::Create builds a BrowserSite and creates the control. It
 * gives the control the site as its client site, activates it in place and advises the site on the
 * control's event connection point. It then keeps the control's IDispatch, through which Navigate
 * and Refresh are invoked by id. BrowserSite is reference counted and shared between CBrowser and
 * the control. Destroy detaches it first, so events raised during teardown are dropped, then
 * unadvises, closes and releases in turn.
 */
#include "Browser.h"

#include <exdisp.h>
#include <exdispid.h>
#include <ocidl.h>
#include <oleauto.h>
#include <oleidl.h>

#include "Module.h"

namespace LarkWin {

namespace {

// The class CoCreateInstance creates, and the event interface the site answers to in
// QueryInterface and is advised on.
const CLSID kWebBrowser = {
    0x8856F961, 0x340A, 0x11D0, {0xA9, 0x6B, 0x00, 0xC0, 0x4F, 0xD7, 0x05, 0xA2}};
const IID kWebBrowserEvents2 = {
    0x34A715A0, 0x6587, 0x11D0, {0x92, 0x4A, 0x00, 0x20, 0xAF, 0xC7, 0xAC, 0x4D}};
constexpr DISPID kNavigate = 104;
constexpr DISPID kRefresh = -550;

// The text of an event argument: a string, or a reference to a variant holding one.
std::string ArgText(const VARIANT& arg) {
    const VARIANT* v = &arg;
    // One level of VT_BYREF|VT_VARIANT is unwrapped, since the control passes its event arguments
    // that way.
    if (V_VT(v) == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(v) != nullptr) v = V_VARIANTREF(v);
    if (V_VT(v) == VT_BSTR && V_BSTR(v) != nullptr) return Narrow(V_BSTR(v));
    if (V_VT(v) == (VT_BYREF | VT_BSTR) && V_BSTRREF(v) && *V_BSTRREF(v))
        return Narrow(*V_BSTRREF(v));
    return {};
}

int ArgInt(const VARIANT& arg) {
    const VARIANT* v = &arg;
    if (V_VT(v) == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(v) != nullptr) v = V_VARIANTREF(v);
    VARIANT copy;
    VariantInit(&copy);
    // A failed conversion yields 0; the copy holds a plain VT_I4, so it owns nothing that would
    // need VariantClear.
    if (FAILED(VariantChangeType(&copy, const_cast<VARIANT*>(v), 0, VT_I4))) return 0;
    return V_I4(&copy);
}

// The cancel flag is written only when the argument really is a by-reference bool; any other type
// is left untouched.
void SetCancel(const VARIANT& arg, bool cancel) {
    if (V_VT(&arg) == (VT_BYREF | VT_BOOL) && V_BOOLREF(&arg) != nullptr)
        *V_BOOLREF(&arg) = cancel ? VARIANT_TRUE : VARIANT_FALSE;
}

}  // namespace

// The container's side of the control: client site, in-place site and frame, and the event sink.
class BrowserSite : public IOleClientSite,
                    public IOleInPlaceSite,
                    public IOleInPlaceFrame,
                    public IDispatch {
  public:
    BrowserSite(HWND container, BrowserEvents& events)
        : m_container(container), m_events(&events) {}
    // After this, Invoke returns at once, so the dialog hears no more events once CBrowser has let
    // go.
    void Detach() { m_events = nullptr; }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        // Each interface id is mapped to the base that implements it; the events interface maps to
        // IDispatch, so Advise can deliver events through Invoke.
        if (iid == IID_IUnknown || iid == IID_IOleClientSite)
            *out = static_cast<IOleClientSite*>(this);
        else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite)
            *out = static_cast<IOleInPlaceSite*>(this);
        else if (iid == IID_IOleInPlaceUIWindow || iid == IID_IOleInPlaceFrame)
            *out = static_cast<IOleInPlaceFrame*>(this);
        else if (iid == IID_IDispatch || iid == kWebBrowserEvents2)
            *out = static_cast<IDispatch*>(this);
        if (*out == nullptr) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override {
        return static_cast<ULONG>(InterlockedIncrement(&m_refs));
    }
    STDMETHODIMP_(ULONG) Release() override {
        LONG refs = InterlockedDecrement(&m_refs);
        // The destructor is private, so the last Release is the only way the site is deleted.
        if (refs == 0) delete this;
        return static_cast<ULONG>(refs);
    }

    // IOleClientSite
    STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP GetContainer(IOleContainer** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow
    STDMETHODIMP GetWindow(HWND* out) override {
        *out = m_container;
        return S_OK;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite
    STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnUIActivate() override { return S_OK; }
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                  LPRECT position, LPRECT clip,
                                  LPOLEINPLACEFRAMEINFO info) override {
        *frame = static_cast<IOleInPlaceFrame*>(this);
        // The frame goes out with its own reference because the caller releases it; no separate
        // document window is offered.
        AddRef();
        *document = nullptr;
        // Position and clip are both the container's whole client area.
        GetClientRect(m_container, position);
        GetClientRect(m_container, clip);
        info->fMDIApp = FALSE;
        info->hwndFrame = GetAncestor(m_container, GA_ROOT);
        info->haccel = nullptr;
        info->cAccelEntries = 0;
        return S_OK;
    }
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
    STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
    STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
    STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }

    // IOleInPlaceUIWindow, IOleInPlaceFrame
    STDMETHODIMP GetBorder(LPRECT) override { return E_NOTIMPL; }
    STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
    STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
    STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }
    STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
    STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    STDMETHODIMP RemoveMenus(HMENU) override { return E_NOTIMPL; }
    STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
    STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
    // S_FALSE tells the control no accelerator was handled here.
    STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

    // IDispatch: the control's events. The frame argument of each event is not looked at.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                        UINT*) override {
        // After Detach, or without arguments, events are swallowed and still answered S_OK.
        if (m_events == nullptr || params == nullptr) return S_OK;
        // With n arguments the event's first parameter is a[n-1]. BeforeNavigate2 has 7, so a[5]
        // is the URL and a[0] the cancel flag. NavigateError has 5, so a[3] is the URL and a[1]
        // the status code. NewWindow3 has 5, so a[0] is the URL and a[3] the cancel flag.
        const VARIANTARG* a = params->rgvarg;  // the arguments in reverse order
        UINT n = params->cArgs;
        switch (id) {
            case DISPID_BEFORENAVIGATE2:
                if (n >= 7 && m_events->OnBeforeNavigate(ArgText(a[5]))) SetCancel(a[0], true);
                break;
            case DISPID_DOCUMENTCOMPLETE:
                if (n >= 2) m_events->OnDocumentComplete(ArgText(a[0]));
                break;
            case DISPID_NAVIGATEERROR:
                if (n >= 5) m_events->OnNavigateError(ArgText(a[3]), ArgInt(a[1]));
                break;
            case DISPID_NEWWINDOW3:
                if (n >= 5 && m_events->OnNewWindow(ArgText(a[0]))) SetCancel(a[3], true);
                break;
            default:
                break;
        }
        return S_OK;
    }

  private:
    virtual ~BrowserSite() = default;
    // The starting reference belongs to CBrowser's m_site and is dropped in Destroy.
    LONG m_refs = 1;
    HWND m_container;
    BrowserEvents* m_events;
};

bool CBrowser::Create(HWND container, BrowserEvents& events) {
    m_container = container;
    m_site = new BrowserSite(container, events);
    // Every failing step records its name and HRESULT and then tears down whatever was built so
    // far.
    auto fail = [this](const char* step, HRESULT result) {
        m_createStep = step;
        m_createResult = result;
        Destroy();
        return false;
    };
    HRESULT hr = CoCreateInstance(kWebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                  reinterpret_cast<void**>(&m_object));
    if (FAILED(hr)) return fail("CoCreateInstance", hr);
    // The client site must be set before DoVerb, which asks it for the window and its context.
    hr = m_object->SetClientSite(static_cast<IOleClientSite*>(m_site));
    if (FAILED(hr)) return fail("SetClientSite", hr);
    RECT area{};
    GetClientRect(container, &area);
    hr = m_object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite*>(m_site),
                          0, container, &area);
    if (FAILED(hr)) return fail("DoVerb", hr);
    IConnectionPointContainer* points = nullptr;
    hr = m_object->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&points));
    if (FAILED(hr)) return fail("IConnectionPointContainer", hr);
    hr = points->FindConnectionPoint(kWebBrowserEvents2, &m_events);
    // The container is released whether or not the connection point was found; m_events holds its
    // own reference.
    points->Release();
    if (FAILED(hr)) return fail("FindConnectionPoint", hr);
    hr = m_events->Advise(static_cast<IDispatch*>(m_site), &m_cookie);
    if (FAILED(hr)) return fail("Advise", hr);
    // The dispatch is taken last, so Exists is true only after every step has succeeded.
    hr = m_object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&m_dispatch));
    if (FAILED(hr)) return fail("IDispatch", hr);
    m_createResult = S_OK;
    return true;
}

void CBrowser::Destroy() {
    // The site is detached first, so events fired by Unadvise or Close never reach a dialog that
    // may be going away.
    if (m_site) m_site->Detach();
    if (m_events) {
        if (m_cookie) m_events->Unadvise(m_cookie);
        m_events->Release();
        m_events = nullptr;
        m_cookie = 0;
    }
    if (m_dispatch) {
        m_dispatch->Release();
        m_dispatch = nullptr;
    }
    if (m_object) {
        // Close and then SetClientSite(nullptr) make the control drop its references to the site
        // before the site's own reference is released below.
        m_object->Close(OLECLOSE_NOSAVE);
        m_object->SetClientSite(nullptr);
        m_object->Release();
        m_object = nullptr;
    }
    if (m_site) {
        // The site is deleted here only once the control has released every reference it took.
        m_site->Release();
        m_site = nullptr;
    }
}

HRESULT CBrowser::Navigate(const std::string& address) {
    if (m_dispatch == nullptr) return E_POINTER;
    // Dispatch arguments run in reverse, so args[4] is Navigate's first parameter, the URL; the
    // other four stay VT_EMPTY from VariantInit.
    VARIANTARG args[5];
    for (VARIANTARG& arg : args) VariantInit(&arg);
    V_VT(&args[4]) = VT_BSTR;
    V_BSTR(&args[4]) = SysAllocString(Widen(address).c_str());
    DISPPARAMS params{args, nullptr, 5, 0};
    HRESULT hr = m_dispatch->Invoke(kNavigate, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                                    &params, nullptr, nullptr, nullptr);
    // Frees the BSTR; the empty arguments own nothing.
    VariantClear(&args[4]);
    return hr;
}

HRESULT CBrowser::Refresh() {
    if (m_dispatch == nullptr) return E_POINTER;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    return m_dispatch->Invoke(kRefresh, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none,
                              nullptr, nullptr, nullptr);
}

void CBrowser::Resize() {
    if (m_object == nullptr) return;
    IOleInPlaceObject* inPlace = nullptr;
    // Position and clip are both set to the container's client rect, so the control fills it after
    // the container is resized.
    if (SUCCEEDED(
            m_object->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) {
        RECT area{};
        GetClientRect(m_container, &area);
        inPlace->SetObjectRects(&area, &area);
        inPlace->Release();
    }
}

}  // namespace LarkWin
