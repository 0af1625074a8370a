/*
 * Presents the text progress bar to accessibility clients such as screen readers.
 * AnswerBarAccessibleObject creates the system's standard object for the window's client area,
 * wraps it in a CBarAccessible and packs the wrapper into a message result. The wrapper answers
 * role, name, value and description for the bar itself and forwards other queries to the standard
 * object. Clients hold it by reference count, so it can outlive the window; the value and
 * description answers therefore check that the window still exists.
 */
#include "ui/text_progress_accessible_win.h"

#include <commctrl.h>
#include <oleacc.h>

#include <string>

#include "ui/text_progress_win.h"

namespace vl {

namespace {

// A child id of CHILDID_SELF asks about the object itself. The methods that use this test hand any
// other id to the standard object.
bool IsSelf(const VARIANT& child) { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }

// Follows the COM convention for text answers: the output is null unless a string is returned,
// S_FALSE says there is no text, and the caller frees the BSTR.
HRESULT AnswerText(const std::wstring& text, BSTR* out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (text.empty()) return S_FALSE;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// The buffer has one element more than the reported length for the terminator; the resize then
// keeps just the characters that were copied.
std::wstring WindowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// The standard object does everything but the four answers that make the
// bar a progress bar; it also keeps its window and place in the tree.
class CBarAccessible final : public IAccessible {
  public:
    // Takes over the caller's reference to the standard object without an AddRef; the destructor
    // gives it back.
    CBarAccessible(HWND bar, IAccessible* standard) : m_hWnd(bar), m_pStandard(standard) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_POINTER;
        // One pointer serves all three ids, because IAccessible derives from IDispatch and that
        // from IUnknown. The reference is counted here for the caller, who must release it.
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IDispatch) ||
            riid == __uuidof(IAccessible)) {
            *out = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        // IOleWindow, IEnumVARIANT: the window and children are the standard's.
        return m_pStandard->QueryInterface(riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        // Interlocked, so the count stays right when references are taken and dropped on different
        // threads.
        return static_cast<ULONG>(InterlockedIncrement(&m_nRefs));
    }
    ULONG STDMETHODCALLTYPE Release() override {
        // The new count is kept in a local because m_nRefs is gone once the object has deleted
        // itself.
        const LONG left = InterlockedDecrement(&m_nRefs);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        return m_pStandard->GetTypeInfoCount(count);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override {
        return m_pStandard->GetTypeInfo(index, lcid, info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                            DISPID* ids) override {
        return m_pStandard->GetIDsOfNames(riid, names, count, lcid, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags,
                                     DISPPARAMS* params, VARIANT* result, EXCEPINFO* info,
                                     UINT* argError) override {
        return m_pStandard->Invoke(id, riid, lcid, flags, params, result, info, argError);
    }

    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
        if (!IsSelf(child)) return m_pStandard->get_accRole(child, role);
        if (role == nullptr) return E_POINTER;
        role->vt = VT_I4;
        role->lVal = ROLE_SYSTEM_PROGRESSBAR;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
        if (!IsSelf(child)) return m_pStandard->get_accName(child, name);
        return AnswerText(TextProgressName(m_hWnd), name);
    }
    // As the system's progress bar answers: the percentage done.
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
        if (!IsSelf(child)) return m_pStandard->get_accValue(child, value);
        // A client may still ask after the bar is destroyed; the empty text then becomes S_FALSE
        // with a null string.
        if (!IsWindow(m_hWnd)) return AnswerText(std::wstring(), value);
        // Starts as zeros, so if the range is not filled in, the span is 0 and the answer is "0%".
        PBRANGE range{};
        SendMessageW(m_hWnd, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
        const long long pos = SendMessageW(m_hWnd, PBM_GETPOS, 0, 0);
        // Widened before subtracting, since the distance between two int limits may not fit an
        // int.
        const long long span = static_cast<long long>(range.iHigh) - range.iLow;
        // Measured from the low limit and cut to a whole number: with a range of 100 to 300 and
        // position 175, 75 * 100 / 200 gives 37. An empty or reversed range gives 0 instead of
        // dividing by zero.
        const long long percent = span > 0 ? (pos - range.iLow) * 100 / span : 0;
        return AnswerText(std::to_wstring(percent) + L"%", value);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override {
        if (!IsSelf(child)) return m_pStandard->get_accDescription(child, text);
        // The description is the bar's current window text, read anew at each request.
        return AnswerText(IsWindow(m_hWnd) ? WindowText(m_hWnd) : std::wstring(), text);
    }

    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
        return m_pStandard->get_accParent(parent);
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override {
        return m_pStandard->get_accChildCount(count);
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
        return m_pStandard->get_accChild(child, out);
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
        return m_pStandard->get_accState(child, state);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
        return m_pStandard->get_accHelp(child, help);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override {
        return m_pStandard->get_accHelpTopic(file, child, topic);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* keys) override {
        return m_pStandard->get_accKeyboardShortcut(child, keys);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override {
        return m_pStandard->get_accFocus(focus);
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
        return m_pStandard->get_accSelection(selection);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
        return m_pStandard->get_accDefaultAction(child, action);
    }
    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override {
        return m_pStandard->accSelect(flags, child);
    }
    HRESULT STDMETHODCALLTYPE accLocation(long* x, long* y, long* width, long* height,
                                          VARIANT child) override {
        return m_pStandard->accLocation(x, y, width, height, child);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
        return m_pStandard->accNavigate(direction, start, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* child) override {
        return m_pStandard->accHitTest(x, y, child);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
        return m_pStandard->accDoDefaultAction(child);
    }
    // Clients can't set the name or the value; both setters refuse without asking the standard
    // object.
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

  private:
    // Private, so code outside the class can't delete the object or put one on the stack; it ends
    // through Release.
    ~CBarAccessible() { m_pStandard->Release(); }

    // Starts at 1 for the creator's own reference, which AnswerBarAccessibleObject drops when it
    // is done.
    LONG m_nRefs = 1;
    // Not owned: the window may be destroyed while clients still hold this object.
    HWND m_hWnd;
    IAccessible* m_pStandard;
};

}  // namespace

// A result of 0 tells the asker that no object is offered here, both for ids other than the client
// area and when the standard object can't be created.
LRESULT AnswerBarAccessibleObject(HWND bar, WPARAM wParam, LPARAM lParam) {
    // The object id travels as a 32-bit signed value.
    if (static_cast<LONG>(lParam) != OBJID_CLIENT) return 0;
    IAccessible* standard = nullptr;
    if (FAILED(CreateStdAccessibleObject(bar, OBJID_CLIENT, __uuidof(IAccessible),
                                         reinterpret_cast<void**>(&standard)))) {
        return 0;
    }
    // From here the wrapper owns the standard object, so there is no separate release for it
    // below.
    auto* own = new CBarAccessible(bar, standard);
    const LRESULT result = LresultFromObject(__uuidof(IAccessible), wParam, own);
    // LresultFromObject takes the references it needs, so the creator's is dropped whatever the
    // result. If packing failed, this is the last reference, and the wrapper and the standard
    // object's reference go with it.
    own->Release();
    return result;
}

}  // namespace vl
