// What an update run tells whoever watches it: a window, the console, a test.
// The run calls these on its own threads (the worker, the scan, the download
// workers), several at once in an unattended run: an observer that is not a
// window's message queue guards its own state. None of them may block for
// long: a transfer waits for the answer to Bytes.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/updater_messages.h"
#include "transfer/transfer_failure.h"

namespace vl {

// How a run ended, as the user is told.
struct RunEnd {
    // One of the fixed texts of runtime/updater_messages.h: it lives for the
    // whole process, so a window may get it by pointer.
    const char16_t* text = nullptr;
    bool failed = false;
    // Why it failed: the failed transfer's code, answers and words, or just
    // words (code 0) for a failure no transfer caused. Empty on success.
    TransferOutcome cause;
    // The listed file whose transfer failed, as the manifest names it; empty
    // when the words name what failed.
    std::u16string file;
};

// Several downloads at once, as one: how many run, the sum of their sizes
// (0 when one of them is not known), the sum of what they received, and all
// the bytes that arrived for them since the first of them started (it never
// goes down when one ends, so a rate can be taken from it).
struct InFlight {
    int running = 0;
    std::uint64_t total = 0;
    std::uint64_t received = 0;
    std::uint64_t arrived = 0;
};

class UpdateObserver {
  public:
    virtual ~UpdateObserver() = default;

    // A fixed text for the status line.
    virtual void Status(const char16_t* text) = 0;

    // count != 0: the whole run has this many steps (manifest lines); done:
    // this many more are dealt with.
    virtual void Steps(int count, int done) = 0;

    // A file's download starts, or (shown) takes over the byte progress.
    virtual void FileStarted(const std::u16string& name, FileShown shown) = 0;

    // A downloaded file, checked, is in place (`bytes` long): one more step,
    // told with the file so that a count shown beside it is its own.
    virtual void FilePlaced(const std::u16string& name, std::uint64_t bytes) = 0;

    // The bytes of the file shown; total 0 when unknown. False stops its
    // transfer.
    [[nodiscard]] virtual bool Bytes(std::uint64_t total, std::uint64_t received) = 0;

    // The bytes of the downloads at once of an unattended run, while more
    // than one runs (FileStarted and Bytes tell a lone one). False stops the
    // transfer that reported.
    [[nodiscard]] virtual bool Downloads(const InFlight& flight) = 0;

    // The run's end; told once a run, except that a user's stop may follow a
    // failure the stop caused.
    virtual void Finished(const RunEnd& end) = 0;

    // The updater replaced itself and started its successor, which finishes
    // the update: this process should end.
    virtual void Restarting() = 0;
};

// Watches nothing; a base for observers that watch one thing.
class NoObserver : public UpdateObserver {
  public:
    void Status(const char16_t*) override {}
    void Steps(int, int) override {}
    void FileStarted(const std::u16string&, FileShown) override {}
    void FilePlaced(const std::u16string&, std::uint64_t) override {}
    bool Bytes(std::uint64_t, std::uint64_t) override { return true; }
    bool Downloads(const InFlight&) override { return true; }
    void Finished(const RunEnd&) override {}
    void Restarting() override {}
};

}  // namespace vl
