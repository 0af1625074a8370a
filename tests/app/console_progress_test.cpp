#include "app/console_progress.h"

#include <gtest/gtest.h>

namespace {

struct Row {
    vl::FileProgress progress;
    const char* line;
};

TEST(ConsoleProgress, FileOfFilesPercentageAndRate) {
    const Row rows[] = {
        {{1, 20, 0, 0, 0.0}, "  [1/20] a\\b.bin"},             // nothing known yet
        {{3, 20, 1000, 450, 0.05}, "  [3/20] a\\b.bin  45%"},  // too early for a rate
        {{3, 20, 1000, 450, 1.0}, "  [3/20] a\\b.bin  45%  450 B/s"},
        {{3, 0, 0, 2600000, 2.0}, "  [3] a\\b.bin  1.3 MB/s"},           // no count, no size
        {{20, 20, 100, 120, 1.0}, "  [20/20] a\\b.bin  100%  120 B/s"},  // more than announced
        {{9, 9, 3000000000L, 1500000000L, 0.5}, "  [9/9] a\\b.bin  50%  3.0 GB/s"},
        // Taken up half-way: the rate counts only what came since.
        {{4, 9, 1000000, 500000, 2.0, 200000}, "  [4/9] a\\b.bin  50%  100.0 kB/s"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(vl::FormatProgressLine("a\\b.bin", row.progress), row.line);
    }
}

// A line never takes the terminal's last column: a long name keeps its end,
// and a terminal too narrow for even that gets the line's start.
TEST(ConsoleProgress, TheLineFitsTheTerminal) {
    const vl::FileProgress progress{3, 20, 1000, 450, 1.0};
    const std::string name = "Data\\Deep\\Folder\\a-rather-long-file-name.bin";
    struct Case {
        int columns;
        std::string name;
        const char* line;
    };
    const Case cases[] = {
        {0, name, "  [3/20] Data\\Deep\\Folder\\a-rather-long-file-name.bin  45%  450 B/s"},
        {80, name, "  [3/20] Data\\Deep\\Folder\\a-rather-long-file-name.bin  45%  450 B/s"},
        {50, name, "  [3/20] ...ther-long-file-name.bin  45%  450 B/s"},
        {30, name, "  [3/20] ...bin  45%  450 B/s"},
        {20, name, "  [3/20] Data\\Deep\\"},
        // Cut between characters, never inside one (each \u00e9 is two bytes).
        {30, "\u00e9t\u00e9\\caf\u00e9\u00e9\u00e9",
         "  [3/20] ...\u00e9\u00e9\u00e9  45%  450 B/s"},
        {14, "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", "  [3/20] \u00e9\u00e9\u00e9\u00e9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vl::FormatProgressLine(c.name, progress, c.columns), c.line) << c.columns;
    }
}

}  // namespace

namespace {

// Downloads at once are one line: their count, the sums of their bytes and
// the rate of what arrived since the line took them up; cut to the width.
TEST(ConsoleProgress, DownloadsAtOnceAreOneLineOfSums) {
    struct Case {
        vl::FlightProgress progress;
        int columns;
        const char* line;
    };
    const Case cases[] = {
        {{4, 7, 3, 4500000, 1200000, 2.0, 3000000},
         0,
         "  [4/7] 3 downloads  1.2 MB of 4.5 MB  1.5 MB/s"},
        // One size not known: no total; too early for a rate.
        {{4, 7, 2, 0, 1200000, 0.05, 0}, 0, "  [4/7] 2 downloads  1.2 MB"},
        {{2, 0, 4, 4000, 10, 1.0, 10}, 0, "  [2] 4 downloads  10 B of 4.0 kB  10 B/s"},
        // Narrower: the rate goes first, then the total, then the line's end.
        {{4, 7, 3, 4500000, 1200000, 2.0, 3000000}, 40, "  [4/7] 3 downloads  1.2 MB of 4.5 MB"},
        {{4, 7, 3, 4500000, 1200000, 2.0, 3000000}, 30, "  [4/7] 3 downloads  1.2 MB"},
        {{4, 7, 3, 4500000, 1200000, 2.0, 3000000}, 16, "  [4/7] 3 downl"},
        {{4, 7, 3, 4500000, 1200000, 2.0, 3000000},
         80,
         "  [4/7] 3 downloads  1.2 MB of 4.5 MB  1.5 MB/s"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vl::FormatFlightLine(c.progress, c.columns), c.line) << c.columns;
    }
}

}  // namespace
