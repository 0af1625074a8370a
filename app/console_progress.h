// The unattended run's live progress line on a terminal: which file of how
// many, how much of it, and how fast. Pure formatting; the console run on the
// main thread keeps the counts.
#pragma once

#include <cstddef>
#include <cstdint>

#include <string>

namespace vl {

struct FileProgress {
    int file;                   // 1-based: the step the file stands for
    int files;                  // the manifest's lines, 0 when not known yet
    std::int64_t total;         // bytes of the file, 0 or less when not known
    std::int64_t received;      // bytes so far
    double seconds;             // since the file's transfer began, or since the line took it up
    std::int64_t counted = -1;  // what arrived in those seconds; -1: all it received
};

// "  [3/120] Data\x.bin  45%  1.2 MB/s", without a line end. UTF-8. Given
// the terminal's width (0: unknown), the line takes fewer columns than that,
// so that it never wraps: a long name keeps its end ("...ta\x.bin"), and a
// terminal too narrow even for that gets the line's start.
std::string FormatProgressLine(const std::string& name, const FileProgress& progress,
                               int columns = 0);

// Several downloads at once.
struct FlightProgress {
    int file;               // 1-based: the first step not dealt with
    int files;              // the manifest's lines, 0 when not known yet
    int running;            // downloads at once
    std::int64_t total;     // the sum of their sizes, 0 or less when one is not known
    std::int64_t received;  // the sum of their bytes so far
    double seconds;         // since the line took them up
    std::int64_t counted;   // what arrived in those seconds
};

// "  [3/120] 4 downloads  1.2 MB of 4.5 MB  2.3 MB/s", cut like the line of
// one file (no name to shorten: the line's start is kept).
std::string FormatFlightLine(const FlightProgress& progress, int columns = 0);

// The columns UTF-8 text takes: one per character (names are mostly in
// scripts of one column each).
size_t TextColumns(const std::string& text);

// The unattended run's last line: "Placed 7 files (1.5 MB) in 2.1 s".
std::string FormatSummary(int files, std::uint64_t bytes, double seconds);

}  // namespace vl
