#include "engine/shared_line.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/updater_messages.h"

namespace {

// What the line was told, one entry each: "file <name> <shown>", "bytes
// <total>/<received>" or "flight <running> <total>/<received> <arrived>".
class Recorder final : public vl::NoObserver {
  public:
    void FileStarted(const std::u16string& name, vl::FileShown shown) override {
        const std::lock_guard<std::mutex> hold(lock_);
        told_.push_back("file " + std::string(name.begin(), name.end()) + " " +
                        std::to_string(static_cast<int>(shown)));
    }
    bool Bytes(std::uint64_t total, std::uint64_t received) override {
        const std::lock_guard<std::mutex> hold(lock_);
        told_.push_back("bytes " + std::to_string(total) + "/" + std::to_string(received));
        return answer_;
    }
    bool Downloads(const vl::InFlight& f) override {
        const std::lock_guard<std::mutex> hold(lock_);
        told_.push_back("flight " + std::to_string(f.running) + " " + std::to_string(f.total) +
                        "/" + std::to_string(f.received) + " " + std::to_string(f.arrived));
        return answer_;
    }
    std::vector<std::string> Told() {
        const std::lock_guard<std::mutex> hold(lock_);
        return told_;
    }
    bool answer_ = true;

  private:
    std::mutex lock_;
    std::vector<std::string> told_;
};

class SharedLineTest : public ::testing::Test {
  protected:
    std::atomic<bool> stop_{false};
};

// A lone download is itself on the line; several at once are their count
// and sums, the sizes' sum only while every size is known; the one left
// alone is itself again; what arrived only grows within a batch.
TEST_F(SharedLineTest, ALoneDownloadIsItselfSeveralAreTheirSums) {
    Recorder observer;
    vl::SharedLine line(observer, stop_);
    const std::uint64_t a = line.Start(u"a.bin");
    EXPECT_TRUE(line.Report(a, 10, 4));
    const std::uint64_t b = line.Start(u"b.bin");
    const std::uint64_t c = line.Start(u"c.bin");
    EXPECT_TRUE(line.Report(b, 20, 2));
    EXPECT_TRUE(line.Report(c, 0, 5));
    EXPECT_TRUE(line.Report(c, 30, 6));
    line.End(a);
    EXPECT_TRUE(line.Report(b, 20, 7));
    line.End(c);
    EXPECT_TRUE(line.Report(b, 20, 20));
    line.End(b);
    const std::uint64_t d = line.Start(u"d.bin");
    EXPECT_TRUE(line.Report(d, 40, 5));
    EXPECT_EQ(observer.Told(),
              (std::vector<std::string>{"file a.bin 0", "bytes 10/4", "file b.bin 1",
                                        "file c.bin 1", "flight 3 0/6 6", "flight 3 0/11 11",
                                        "flight 3 60/12 12", "flight 2 50/13 17", "file b.bin 2",
                                        "bytes 20/20", "file d.bin 0", "bytes 40/5"}));
}

// Every report carries the stop: the run's own, or the observer's answer.
TEST_F(SharedLineTest, ReportsCarryTheStop) {
    Recorder observer;
    vl::SharedLine line(observer, stop_);
    const std::uint64_t a = line.Start(u"a.bin");
    EXPECT_TRUE(line.Report(a, 1, 1));
    const std::uint64_t b = line.Start(u"b.bin");
    observer.answer_ = false;
    EXPECT_FALSE(line.Report(b, 1, 1));
    observer.answer_ = true;
    stop_ = true;
    EXPECT_FALSE(line.Report(a, 1, 1));
}

// Workers at once: a report named with one file is that file's bytes (each
// download reports its own total), and a report of several never counts more
// downloads than run.
TEST_F(SharedLineTest, UnderWorkersAtOnceNoFileIsNamedWithAnothersBytes) {
    Recorder observer;
    vl::SharedLine line(observer, stop_);
    std::vector<std::thread> workers;
    for (int worker = 0; worker < 4; ++worker) {
        workers.emplace_back([&line, worker] {
            for (int i = 0; i < 50; ++i) {
                const int total = worker * 1000 + i + 1;
                const std::string digits = std::to_string(total);
                const std::uint64_t download =
                    line.Start(u"f" + std::u16string(digits.begin(), digits.end()));
                for (int r = 1; r <= 3; ++r) {
                    EXPECT_TRUE(line.Report(download, static_cast<std::uint64_t>(total),
                                            static_cast<std::uint64_t>(r)));
                }
                line.End(download);
            }
        });
    }
    for (std::thread& t : workers) t.join();
    std::string named;
    int starts = 0;
    int reports = 0;
    for (const std::string& told : observer.Told()) {
        if (told.rfind("file ", 0) == 0) {
            starts += told.back() != '2' ? 1 : 0;
            if (told.back() != '1') named = told.substr(6, told.size() - 8);
        } else if (told.rfind("bytes ", 0) == 0) {
            ++reports;
            EXPECT_EQ(told.substr(6, told.find('/') - 6), named) << told;
        } else {
            ++reports;
            const int running = std::stoi(told.substr(7));
            EXPECT_GE(running, 2) << told;
            EXPECT_LE(running, 4) << told;
        }
    }
    EXPECT_EQ(starts, 200);
    EXPECT_GT(reports, 0);
}

}  // namespace
