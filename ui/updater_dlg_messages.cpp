// The main window's side of the engine's messages.
#include <cstdint>

#include "engine/work_queue.h"
#include "runtime/updater_messages.h"
#include "ui/resource.h"
#include "ui/updater_dlg.h"
#include "ui/wx_text.h"

namespace vl {

namespace {

// Counts travel as 32-bit signed values in a pointer-sized parameter.
int Int32Param(std::uintptr_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value & 0xFFFFFFFFu));
}

wxString FixedText(WPARAM wParam) {
    const char16_t* text = vl::ParamText(wParam);
    return text == nullptr ? wxString() : ToWx(text);
}

}  // namespace

LRESULT CUpdaterDlg::OnUpdaterStatus(WPARAM wParam, LPARAM) {
    if (wxWindow* status = FindWindow(IDC_STATUS)) status->SetLabel(FixedText(wParam));
    return 1;
}

LRESULT CUpdaterDlg::OnUpdaterStep(WPARAM wParam, LPARAM) {
    const int count = Int32Param(wParam);
    if (count != 0) {
        m_nTotal = count;
        m_nDone = 0;
        m_progressTotal->SetRange32(0, count);
    } else {
        ++m_nDone;  // whatever lParam holds
    }
    m_progressTotal->SetLabel(wxString::Format("%i/%i", m_nDone, m_nTotal));
    m_progressTotal->SetPos(m_nDone);
    return 1;
}

LRESULT CUpdaterDlg::OnUpdaterFinished(WPARAM wParam, LPARAM lParam) {
    // Behind everything queued already, so no earlier status overwrites it.
    PostWindowMessage(vl::WM_UPDATER_STATUS, wParam, 0);
    m_progressTotal->SetLabel(wxString());
    m_progressTotal->SetPos(0);
    m_progressFile->SetLabel(wxString());
    m_progressFile->SetPos(0);
    m_bReady = lParam == 0;
    LeaveRunState();
    return 1;
}

LRESULT CUpdaterDlg::OnUpdaterFile(WPARAM wParam, LPARAM) {
    m_strFileName = vl::TakeUpdaterFile(wParam);
    m_progressFile->SetLabel(ToWx(m_strFileName));
    m_progressFile->SetPos(0);
    return 1;
}

LRESULT CUpdaterDlg::OnUpdaterBytes(WPARAM wParam, LPARAM lParam) {
    const int total = Int32Param(wParam);
    if (total != 0) {
        const int received = Int32Param(static_cast<std::uintptr_t>(lParam));
        m_progressFile->SetLabel(ToWx(m_strFileName) +
                                 wxString::Format(" (%i/%i)", received, total));
        m_progressFile->SetRange32(0, total);
        m_progressFile->SetPos(received);
    }
    return AbortRequested.load(std::memory_order_acquire) ? 1 : 0;
}

}  // namespace vl
