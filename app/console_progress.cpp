/*
 * Builds the text of the console's progress lines and of the closing summary; it prints nothing
 * and keeps nothing between calls. Both live lines start with the step counter and end with the
 * rate, and are fitted to the terminal by counting characters, not bytes. Columns, Tail and Head
 * share one rule for that: a UTF-8 byte of the form 10xxxxxx continues a character and is not
 * counted, so no cut falls inside one.
 */
#include "app/console_progress.h"

#include <cstdio>

namespace vl {

namespace {

// Units step at 1000: 1234567 is divided twice and gives "1.2 MB". The unit is picked before
// rounding, so 999960 shows as "1000.0 kB".
std::string Size(double bytes) {
    static const char* const kUnits[] = {"B", "kB", "MB", "GB"};
    int unit = 0;
    while (bytes >= 1000 && unit < 3) {
        bytes /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[unit]);
    return text;
}

std::string Rate(double bytesPerSecond) { return Size(bytesPerSecond) + "/s"; }

// Columns of UTF-8 text: one per character (the names are mostly in scripts
// of one column each).
size_t Columns(const std::string& text) {
    size_t columns = 0;
    for (const char c : text) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return columns;
}

// The last `columns` characters of the text.
std::string Tail(const std::string& text, size_t columns) {
    size_t at = text.size();
    for (size_t kept = 0; at > 0 && kept < columns;) {
        --at;
        kept += (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
    }
    return text.substr(at);
}

// The first `columns` characters of the text.
std::string Head(const std::string& text, size_t columns) {
    size_t at = 0;
    for (size_t kept = 0; at < text.size(); ++at) {
        // Stops at the first byte of the character after the last one wanted, so that the last one
        // keeps its continuation bytes.
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && kept++ == columns) break;
    }
    return text.substr(0, at);
}

}  // namespace

std::string FormatProgressLine(const std::string& name, const FileProgress& progress, int columns) {
    std::string head = "  [" + std::to_string(progress.file);
    if (progress.files > 0) head += "/" + std::to_string(progress.files);
    head += "] ";
    std::string line;
    if (progress.total > 0) {
        // Cut, not rounded: 999 of 1000 bytes is 99%, and more bytes than announced stay at 100.
        const long percent =
            progress.received >= progress.total
                ? 100
                : static_cast<long>(100.0 * static_cast<double>(progress.received) /
                                    static_cast<double>(progress.total));
        line += "  " + std::to_string(percent) + "%";
    }
    // Below a tenth of a second a rate says nothing.
    if (progress.seconds >= 0.1) {
        const std::int64_t counted = progress.counted >= 0 ? progress.counted : progress.received;
        line += "  " + Rate(static_cast<double>(counted) / progress.seconds);
    }
    if (columns <= 0) return head + name + line;
    // The last column stays free: a character there makes some terminals wrap.
    const size_t width = static_cast<size_t>(columns) - 1;
    const size_t fixed = Columns(head) + Columns(line);
    std::string shown = name;
    // Needs room for the dots and at least one character, which also keeps the unsigned
    // subtraction from wrapping. At 40 columns the width is 39; with 25 fixed, a name of 20
    // becomes "..." and its last 11.
    if (fixed + Columns(name) > width && width > fixed + 3) {
        shown = "..." + Tail(name, width - fixed - 3);
    }
    return Head(head + shown + line, width);
}

std::string FormatFlightLine(const FlightProgress& progress, int columns) {
    std::string line = "  [" + std::to_string(progress.file);
    if (progress.files > 0) line += "/" + std::to_string(progress.files);
    line += "] " + std::to_string(progress.running) + " downloads  " +
            Size(static_cast<double>(progress.received));
    // What may go when the terminal is narrow, the least telling last.
    std::string of;
    if (progress.total > 0) of = " of " + Size(static_cast<double>(progress.total));
    std::string rate;
    if (progress.seconds >= 0.1) {
        rate = "  " + Rate(static_cast<double>(progress.counted) / progress.seconds);
    }
    if (columns <= 0) return line + of + rate;
    const size_t width = static_cast<size_t>(columns) - 1;
    // The header's example takes 49 columns, 39 without the rate, 29 without the total: a terminal
    // of 50 shows it whole, one of 40 drops the rate, one of 39 the total too.
    if (Columns(line + of + rate) <= width) return line + of + rate;
    if (Columns(line + of) <= width) return line + of;
    return Head(line, width);
}

size_t TextColumns(const std::string& text) { return Columns(text); }

std::string FormatSummary(int files, std::uint64_t bytes, double seconds) {
    char time[32];
    std::snprintf(time, sizeof time, "%.1f s", seconds);
    return "Placed " + std::to_string(files) + (files == 1 ? " file (" : " files (") +
           Size(static_cast<double>(bytes)) + ") in " + time;
}

}  // namespace vl
