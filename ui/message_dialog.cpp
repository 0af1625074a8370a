#include "ui/message_dialog.h"

#include <mutex>

namespace vl {

wxDEFINE_EVENT(vlEVT_WINDOW_MESSAGE, CWindowMessageEvent);

namespace {

// One of these is queued to the window for every message that arrives.
wxDEFINE_EVENT(vlEVT_MESSAGE_READY, wxThreadEvent);

}  // namespace

CWindowMessageEvent::CWindowMessageEvent(UINT message, WPARAM wParamIn, LPARAM lParamIn)
    : wxEvent(static_cast<int>(message), vlEVT_WINDOW_MESSAGE),
      wParam(wParamIn),
      lParam(lParamIn) {}

// Wakes the window's event loop from the sender's thread. The window may be
// going away while a sender is inside Wake, so both sides meet under a lock.
class CMessageDialog::Pump {
  public:
    explicit Pump(wxEvtHandler* owner) : owner_(owner) {}

    void Wake() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (owner_ != nullptr) wxQueueEvent(owner_, new wxThreadEvent(vlEVT_MESSAGE_READY));
    }

    void Detach() {
        std::lock_guard<std::mutex> lock(mutex_);
        owner_ = nullptr;
    }

  private:
    std::mutex mutex_;
    wxEvtHandler* owner_;
};

CMessageDialog::CMessageDialog() : m_pump(std::make_shared<Pump>(this)) {
    std::shared_ptr<Pump> pump = m_pump;
    m_queue = std::make_shared<platform::MessageQueue>([pump] { pump->Wake(); });
    m_hWnd = platform::RegisterMessageTarget(m_queue);
}

CMessageDialog::~CMessageDialog() {
    m_pump->Detach();
    platform::UnregisterMessageTarget(m_hWnd);
    // What is still queued is never handled: handed-over texts are released
    // and waiting senders learn it at once.
    m_queue->Close();
}

bool CMessageDialog::PostWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return platform::PostWindowMessage(m_hWnd, message, wParam, lParam);
}

void CMessageDialog::OnMessageReady(wxThreadEvent&) {
    // One wake-up per message: the queue keeps the order, whoever woke first.
    platform::Message message;
    if (!m_queue->Get(&message, 0)) return;
    Dispatch(message);
}

void CMessageDialog::Dispatch(platform::Message& message) {
    CWindowMessageEvent event(message.message, message.wParam, message.lParam);
    event.SetEventObject(this);
    ProcessEvent(event);
    LRESULT result = event.result;
    if (!event.handled) {
        // Nobody took the handed-over parameter.
        if (message.release != nullptr) message.release(message.wParam);
        message.release = nullptr;
        result = DefWindowProc(message.message, message.wParam, message.lParam);
    }
    platform::ReplyMessage(message, result);
}

LRESULT CMessageDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case platform::kWmCommand:
            ExecuteCommand(static_cast<int>(wParam & 0xFFFF));
            return 0;
        case platform::kWmClose:
            ExecuteCommand(wxID_CANCEL);
            return 0;
        case platform::kWmQuit:
            EndWindow(static_cast<int>(wParam));
            return 0;
        default:
            return 0;
    }
}

void CMessageDialog::ExecuteCommand(int id) {
    wxCommandEvent event(wxEVT_BUTTON, id);
    wxWindow* control = FindWindow(id);
    if (control == nullptr || control == this) control = this;
    event.SetEventObject(control);
    control->HandleWindowEvent(event);
}

void CMessageDialog::EndWindow(int result) {
    if (IsModal()) {
        EndModal(result);
    } else {
        SetReturnCode(result);
        Hide();
    }
}

// clang-format off
wxBEGIN_EVENT_TABLE(CMessageDialog, wxDialog)
    wx__DECLARE_EVT1(vlEVT_MESSAGE_READY, wxID_ANY,
                     wxThreadEventHandler(CMessageDialog::OnMessageReady))
wxEND_EVENT_TABLE()

}  // namespace vl
// clang-format on
