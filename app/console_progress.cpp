#include "app/console_progress.h"

#include <cstdio>

namespace vl {

namespace {

std::string Rate(double bytesPerSecond) {
    static const char* const kUnits[] = {"B/s", "kB/s", "MB/s", "GB/s"};
    int unit = 0;
    while (bytesPerSecond >= 1000 && unit < 3) {
        bytesPerSecond /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytesPerSecond,
                  kUnits[unit]);
    return text;
}

}  // namespace

std::string FormatProgressLine(const std::string& name, const FileProgress& progress) {
    std::string line = "  [" + std::to_string(progress.file);
    if (progress.files > 0) line += "/" + std::to_string(progress.files);
    line += "] " + name;
    if (progress.total > 0) {
        const long percent = progress.received >= progress.total
                                 ? 100
                                 : static_cast<long>(100.0 * static_cast<double>(progress.received) /
                                                     static_cast<double>(progress.total));
        line += "  " + std::to_string(percent) + "%";
    }
    // Below a tenth of a second a rate says nothing.
    if (progress.seconds >= 0.1) {
        const long counted = progress.counted >= 0 ? progress.counted : progress.received;
        line += "  " + Rate(static_cast<double>(counted) / progress.seconds);
    }
    return line;
}

}  // namespace vl
