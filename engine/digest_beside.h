// The digest of a body taken while it arrives, on a thread of its own beside
// the thread that receives it: a large download then costs the time of its
// transfer, not that of the transfer and a digest in a row. The receiving
// thread copies each block into a bounded ring (kRingBytes, whatever the
// body's size) and waits only when the digest falls that far behind.
//
// Small bodies never start a thread: the first kBesideFrom bytes are
// digested on the receiving thread, and so is everything when no thread can
// be started. The value is the same either way.
//
// Update, Finish and Abandon are called by one thread, the receiving one.
// The progress function, when given, runs on whichever thread digests, after
// each span, with the count of bytes digested so far (in order, from the
// first byte given).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/digest.h"
#include "platform/thread.h"

namespace vl {

class DigestBeside {
  public:
    static constexpr size_t kRingBytes = size_t{1} << 20;
    static constexpr std::uint64_t kBesideFrom = std::uint64_t{1} << 20;

    using Progress = std::function<void(std::uint64_t digested)>;

    explicit DigestBeside(Progress progress = {});
    // Abandons what is still queued and waits for the thread.
    ~DigestBeside();
    DigestBeside(const DigestBeside&) = delete;
    DigestBeside& operator=(const DigestBeside&) = delete;

    void Update(const void* data, size_t size);

    // Bytes that come before everything given to Update (a part kept from a
    // cut run): digested at once on this thread and counted, not reported.
    void Prefix(const void* data, size_t size);

    // Waits until every byte given is digested, ends the thread, and gives
    // the value; false when the hash failed on the way. Once.
    bool Finish(std::u16string* digest);

    // The body is of no use (a cut, a stop): the queued bytes are dropped and
    // the thread ends; the progress function runs no more. Later calls to
    // Update are ignored.
    void Abandon();

    // Whether the digest runs on a thread of its own.
    [[nodiscard]] bool Beside() const { return thread_.Started(); }

  private:
    static unsigned Run(void* self);
    void Digest(const char* data, size_t size);
    void Stop(bool abandon);

    DigestStream digest_;
    Progress progress_;
    std::uint64_t given_ = 0;     // the receiving thread's count
    std::uint64_t digested_ = 0;  // the digesting thread's count
    bool triedThread_ = false;
    bool ended_ = false;

    std::unique_ptr<char[]> ring_;
    std::mutex lock_;
    std::condition_variable room_;   // the ring has free space
    std::condition_variable bytes_;  // the ring holds bytes, or the end came
    size_t start_ = 0;               // under lock_: the first queued byte
    size_t filled_ = 0;              // under lock_: how many are queued
    bool closing_ = false;           // under lock_: no more bytes come
    bool abandoned_ = false;         // under lock_: drop what is queued
    platform::Thread thread_;
};

}  // namespace vl
