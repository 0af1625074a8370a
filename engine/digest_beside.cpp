/*
 * Digests a stream on the caller's thread until it proves large, then on a second thread fed
 * through a ring. Update copies bytes in and Run takes them out, with lock_ guarding the
 * positions. Prefix touches the digest directly, so it must come before any Update. Finish,
 * Abandon and the destructor all go through Stop.
 */
#include "engine/digest_beside.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace vl {

namespace {

// The digest takes the ring in spans of this size: few enough wake-ups, and
// the receiving thread finds room again soon.
constexpr size_t kSpanBytes = 256 * 1024;

}  // namespace

DigestBeside::DigestBeside(Progress progress) : progress_(std::move(progress)) {}

DigestBeside::~DigestBeside() { Stop(true); }

void DigestBeside::Digest(const char* data, size_t size) {
    digest_.Update(data, size);
    // No lock is needed: before the thread starts only the caller gets here, and afterwards only
    // Run does.
    digested_ += size;
    if (progress_) progress_(digested_);
}

unsigned DigestBeside::Run(void* self) {
    auto* pipe = static_cast<DigestBeside*>(self);
    for (;;) {
        size_t at = 0;
        size_t span = 0;
        {
            std::unique_lock<std::mutex> hold(pipe->lock_);
            pipe->bytes_.wait(hold, [pipe] { return pipe->filled_ > 0 || pipe->closing_; });
            // Closing alone does not end the thread while bytes are queued; abandoning does.
            if (pipe->abandoned_ || pipe->filled_ == 0) return 0;
            at = pipe->start_;
            // A span ends at the ring's edge: with start_ at 900000 and 300000 queued it is 148576
            // bytes, and the next begins at 0.
            span = std::min({pipe->filled_, kRingBytes - at, kSpanBytes});
        }
        pipe->Digest(pipe->ring_.get() + at, span);
        {
            const std::lock_guard<std::mutex> hold(pipe->lock_);
            pipe->start_ = (at + span) % kRingBytes;
            // Room is given back only after the span is digested, so Update cannot overwrite bytes
            // still being read.
            pipe->filled_ -= span;
        }
        pipe->room_.notify_one();
    }
}

void DigestBeside::Update(const void* data, size_t size) {
    if (ended_ || size == 0) return;
    const auto* bytes = static_cast<const char*>(data);
    if (!thread_.Started()) {
        // After 1000000 bytes, a block of 48576 is still digested here; one byte more tries the
        // thread.
        if (!triedThread_ && given_ + size > kBesideFrom) {
            // Once, when the body shows itself large: a thread is not worth a small file.
            triedThread_ = true;
            ring_.reset(new (std::nothrow) char[kRingBytes]);
            if (ring_ != nullptr) thread_ = platform::Thread(&Run, this);
            if (!thread_.Started()) ring_.reset();
        }
        if (!thread_.Started()) {
            given_ += size;
            Digest(bytes, size);
            return;
        }
    }
    given_ += size;
    while (size > 0) {
        size_t at = 0;
        size_t room = 0;
        {
            std::unique_lock<std::mutex> hold(lock_);
            room_.wait(hold, [this] { return filled_ < kRingBytes; });
            at = (start_ + filled_) % kRingBytes;
            room = std::min({size, kRingBytes - filled_, kRingBytes - at});
        }
        // Outside the lock: the digest reads only the bytes already queued.
        std::memcpy(ring_.get() + at, bytes, room);
        {
            const std::lock_guard<std::mutex> hold(lock_);
            // Counted only after the copy, so Run never takes bytes not yet written.
            filled_ += room;
        }
        bytes_.notify_one();
        bytes += room;
        size -= room;
    }
}

void DigestBeside::Prefix(const void* data, size_t size) {
    digest_.Update(data, size);
    given_ += size;
    digested_ += size;
}

void DigestBeside::Stop(bool abandon) {
    ended_ = true;
    if (!thread_.Started()) return;
    {
        // Setting the flags under the lock keeps Run from missing the wake-up between its test and
        // its sleep.
        const std::lock_guard<std::mutex> hold(lock_);
        closing_ = true;
        abandoned_ = abandoned_ || abandon;
    }
    bytes_.notify_one();
    // The ring may be freed, and Finish may read digest_, only once the thread has ended.
    thread_.Join();
    ring_.reset();
}

bool DigestBeside::Finish(std::u16string* digest) {
    if (ended_) return false;
    Stop(false);
    return digest_.Finish(digest);
}

void DigestBeside::Abandon() { Stop(true); }

}  // namespace vl
