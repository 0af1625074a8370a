// Stopping a run while a file trickles in from nginx: Abort, and every way
// of ending the window during a run. The window's thread handles nothing
// while it waits for the engine's threads, so the transfer's progress sends
// time out and the transfer stops.
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/work_queue.h"
#include "window_test.h"

namespace vltest {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kBigSize = 4 << 20;  // two minutes at the rate below

// Times the Abort command around the window's own handler.
class TimedUpdaterDlg : public vl::CUpdaterDlg {
  public:
    using CUpdaterDlg::CUpdaterDlg;
    Clock::time_point abortBegan{}, abortEnded{};

  private:
    void OnTimedAbort(wxCommandEvent& event) {
        abortBegan = Clock::now();
        OnAbort(event);
        abortEnded = Clock::now();
    }
    wxDECLARE_EVENT_TABLE();
};

// Asks the window, again and again from a thread of its own, for an answer
// within 100 ms, and notes when each came or failed to come.
class Prober {
  public:
    struct Probe {
        Clock::time_point sent, returned;
        bool answered;
    };

    explicit Prober(platform::HWND window)
        : thread_([this, window] {
              while (!stop_) {
                  const Clock::time_point sent = Clock::now();
                  const bool answered = platform::SendWindowMessageTimeout(
                      window, platform::kWmUser + 0x3FE, 0, 0, platform::kSmtoNormal, 100, nullptr);
                  std::lock_guard<std::mutex> lock(mutex_);
                  probes_.push_back({sent, Clock::now(), answered});
              }
          }) {}
    ~Prober() { Stop(); }

    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::vector<Probe> probes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return probes_;
    }

  private:
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Probe> probes_;
    std::thread thread_;
};

class RunControl : public WindowTest {
  protected:
    void ServeSlowly() {
        NginxOptions options;
        options.limitRate = 32 * 1024;
        StartServer(options);
        Publish({{"big.bin", std::string(kBigSize, 'x')}});
    }

    // Clicks Update and waits until the file's bytes are coming in.
    void StartTrickle(vl::CUpdaterDlg& dialog) {
        ASSERT_TRUE(Click(dialog.FindWindow(vl::IDC_UPDATE)));
        ASSERT_TRUE(PumpUntil([&] {
            return Label(dialog, vl::IDC_PROGRESS_FILE).rfind("big.bin (", 0) == 0;
        })) << "lower bar: "
            << Label(dialog, vl::IDC_PROGRESS_FILE);
        EXPECT_EQ(ReadButtons(dialog), RunningButtons(false));
    }

    // The request for big.bin ended, and with fewer bytes than the file has.
    void ExpectTransferCutShort() {
        ASSERT_TRUE(
            WaitUntil([&] { return server_.AccessLog().find("big.bin") != std::string::npos; },
                      std::chrono::seconds(10)))
            << "the transfer is still going";
        const std::string log = server_.AccessLog();
        const std::size_t line = log.find("big.bin");
        const std::size_t end = log.find('\n', line);
        const std::string entry = log.substr(line, end - line);
        const std::size_t sent = std::stoul(entry.substr(entry.rfind(' ') + 1));
        EXPECT_LT(sent, kBigSize) << entry;
        EXPECT_FALSE(prog_.Exists("big.bin") && prog_.ReadFile("big.bin").size() == kBigSize);
    }
};

TEST_F(RunControl, AbortWaitsUnansweringUntilTheTransferStopsThenReadsUserAborted) {
    ServeSlowly();
    if (IsSkipped()) return;
    TimedUpdaterDlg dialog(Link());
    Prober prober(dialog.GetSafeHwnd());
    RunModal(dialog, [&] {
        StartTrickle(dialog);
        ASSERT_TRUE(Click(dialog.FindWindow(vl::IDC_ABORT), 30s));
        // The worker and the scan ended before the Abort command returned.
        EXPECT_EQ(platform::ThreadHandlesHeld(), 0);
        ASSERT_TRUE(PumpUntil([&] { return StatusText(dialog) == "User aborted"; }))
            << "status: " << StatusText(dialog);
        for (const vl::CTextProgressCtrl* bar : {dialog.m_progressTotal, dialog.m_progressFile}) {
            EXPECT_EQ(bar->GetLabel(), "");
            EXPECT_EQ(bar->GetPos(), 0);
        }
        EXPECT_EQ(ReadButtons(dialog), EndedWithErrorButtons(false));
        EXPECT_FALSE(dialog.m_bReady);
        dialog.EndModal(wxID_CANCEL);
    });
    prober.Stop();
    ExpectTransferCutShort();

    // Nothing was answered while Abort waited, and it waited at least for
    // one probe's time limit; before and after, the window answered.
    // (The prober notes a time a little after the answer came: a margin.)
    const Clock::time_point waitBegan = dialog.abortBegan + 50ms;
    int unansweredDuringWait = 0, answeredBefore = 0, answeredAfter = 0;
    for (const Prober::Probe& p : prober.probes()) {
        if (p.answered) {
            EXPECT_FALSE(p.returned > waitBegan && p.returned < dialog.abortEnded)
                << "answered "
                << std::chrono::duration_cast<std::chrono::milliseconds>(p.returned -
                                                                         dialog.abortBegan)
                       .count()
                << " ms into the wait";
            if (p.returned <= dialog.abortBegan) ++answeredBefore;
            if (p.returned >= dialog.abortEnded) ++answeredAfter;
        } else if (p.sent >= dialog.abortBegan && p.returned <= dialog.abortEnded) {
            ++unansweredDuringWait;
        }
    }
    EXPECT_GT(unansweredDuringWait, 0);
    EXPECT_GT(answeredBefore, 0);
    EXPECT_GT(answeredAfter, 0);
}

struct Ending {
    const char* name;
    void (*act)(vl::CUpdaterDlg&);
    int result;  // the modal result, or kLeftOpen when the window must stay
};

void PrintTo(const Ending& e, std::ostream* out) { *out << e.name; }

const Ending kEndings[] = {
    {"Escape", [](vl::CUpdaterDlg& d) { PressKey(&d, WXK_ESCAPE); }, wxID_CANCEL},
    // Update had the focus and is disabled now: no push button has it.
    {"Enter", [](vl::CUpdaterDlg& d) { PressKey(&d, WXK_RETURN); }, wxID_OK},
    {"WorkerClose",
     [](vl::CUpdaterDlg& d) {
         std::thread([w = d.GetSafeHwnd()] {
             platform::PostWindowMessage(w, platform::kWmClose, 0, 0);
         }).join();
     },
     wxID_CANCEL},
    // The close box is greyed during a run: the request is refused.
    {"CloseBox", [](vl::CUpdaterDlg& d) { d.Close(); }, kLeftOpen},
};

class EndingDuringARun : public RunControl, public ::testing::WithParamInterface<Ending> {};

TEST_P(EndingDuringARun, WindowEndsOnlyAfterTheEngineThreads) {
    const Ending& ending = GetParam();
    ServeSlowly();
    if (IsSkipped()) return;
    vl::CUpdaterDlg dialog(Link());
    bool ended = false;
    const int result = RunModal(dialog, [&] {
        StartTrickle(dialog);
        ending.act(dialog);
        ended = PumpUntil([&] { return !dialog.IsModal(); }, ending.result == kLeftOpen ? 1s : 30s);
        if (!ended) {
            EXPECT_EQ(ReadButtons(dialog), RunningButtons(false));
            ASSERT_TRUE(Click(dialog.FindWindow(vl::IDC_ABORT), 30s));
            dialog.EndModal(kLeftOpen);
        }
    });
    EXPECT_EQ(result, ending.result);
    EXPECT_EQ(ended, ending.result != kLeftOpen);
    ExpectTransferCutShort();
}

INSTANTIATE_TEST_SUITE_P(Endings, EndingDuringARun, ::testing::ValuesIn(kEndings),
                         [](const ::testing::TestParamInfo<Ending>& row) {
                             return std::string(row.param.name);
                         });

// clang-format off
wxBEGIN_EVENT_TABLE(TimedUpdaterDlg, vl::CUpdaterDlg)
    EVT_BUTTON(vl::IDC_ABORT, TimedUpdaterDlg::OnTimedAbort)
wxEND_EVENT_TABLE()

}  // namespace
}  // namespace vltest
// clang-format on
