// A dialog that is also a message target of the platform layer: its handle
// names it in the registry, and what other threads post or send to it is
// handled on the window's own thread, in the order it came, between the
// toolkit's own events. While that thread is busy (or blocked) nothing is
// handled, so a sender that waits for an answer runs into its time limit.
//
// Everything here runs on the window's thread, except that any thread may
// post or send to GetSafeHwnd().
#pragma once

#include <wx/dialog.h>
#include <wx/event.h>

#include <memory>

#include "platform/messages.h"

namespace vl {

using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;

// One message as the event table sees it: the message number is the event's
// id, and the handler leaves its answer in `result`.
class CWindowMessageEvent : public wxEvent {
  public:
    CWindowMessageEvent(UINT message, WPARAM wParam, LPARAM lParam);
    wxEvent* Clone() const override { return new CWindowMessageEvent(*this); }

    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    bool handled = false;
};

wxDECLARE_EVENT(vlEVT_WINDOW_MESSAGE, CWindowMessageEvent);

class CMessageDialog : public wxDialog {
  public:
    CMessageDialog();
    ~CMessageDialog() override;

    // The handle other threads post and send to. Valid from construction on.
    platform::HWND GetSafeHwnd() const { return m_hWnd; }

    // Posts to this window itself; handled after what is queued already.
    bool PostWindowMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // Runs the window modally until EndWindow: its result.
    int DoModal() { return ShowModal(); }

    // Makes an event-table entry call a handler of the form
    // LRESULT Handler(WPARAM, LPARAM), as a message map does.
    template <class T, LRESULT (T::*Handler)(WPARAM, LPARAM)>
    void MessageThunk(wxEvent& event) {
        auto& message = static_cast<CWindowMessageEvent&>(event);
        message.result = (static_cast<T*>(this)->*Handler)(message.wParam, message.lParam);
        message.handled = true;
    }

  protected:
    // Ends the modal loop (or hides a modeless window) with the result. Every
    // way the window ends passes here.
    virtual void EndWindow(int result);

    // What happens to a message the event table does not take: WM_COMMAND
    // runs the command as if its button were pressed, WM_CLOSE becomes the
    // Cancel command, WM_QUIT ends the window. Others are dropped with 0.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // Runs the command handler of the control number, as a click would.
    void ExecuteCommand(int id);

  private:
    class Pump;

    void OnMessageReady(wxThreadEvent& event);
    void Dispatch(platform::Message& message);

    std::shared_ptr<Pump> m_pump;
    std::shared_ptr<platform::MessageQueue> m_queue;
    platform::HWND m_hWnd = 0;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace vl

// ON_MESSAGE of a message map: binds a message number to a handler of the
// form LRESULT Handler(WPARAM, LPARAM) of the class `cls`.
#define VL_ON_MESSAGE(message, cls, handler) \
    wx__DECLARE_EVT1(                        \
        ::vl::vlEVT_WINDOW_MESSAGE, message, \
        static_cast<wxObjectEventFunction>(&cls::template MessageThunk<cls, &cls::handler>))
