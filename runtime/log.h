// The activity log, Updater.log beside the executable: UTF-16LE with a
// byte-order mark, one line per event, each beginning with the local time of
// day. Every line reaches the system with its own write call the moment it is
// made, so what was written survives a later crash.
//
// OpenLog runs once on the main thread before other threads exist; WriteLog
// may be called from any thread at any time and does nothing while the log is
// closed; CloseLog runs at shut-down on the main thread and again, harmlessly,
// at program end.
#pragma once

#include <iterator>
#include <string>
#include <string_view>

namespace vl {

// Creates the log (an existing one is replaced), writes the byte-order mark
// and the line "<appName> started". 0 when open; 1 when the file cannot be
// created (another process holds it, the folder is not writable), in which
// case the run goes on without a log.
int OpenLog(std::u16string_view appName);

// OpenLog with the path given: the seam for tests.
int OpenLogAt(std::u16string_view path, std::u16string_view appName);

// Opens the log again to add lines at its end, with no new mark and no start
// line: the process that waited for another run's end (which wrote its own
// lines meanwhile) has its say after it. A missing log is created with its
// mark. 0 when open, 1 when the file cannot be opened.
int ContinueLog(std::u16string_view appName);
int ContinueLogAt(std::u16string_view path, std::u16string_view appName);

// Writes the last line "<appName> closed" and closes the log.
void CloseLog();

// One argument of a log format: %s takes text, %i (and %d) an integer.
struct LogArg {
    enum class Kind { Int, Text } kind;
    long long number;
    const char16_t* text;
};
inline LogArg MakeLogArg(int value) { return {LogArg::Kind::Int, value, nullptr}; }
inline LogArg MakeLogArg(long value) { return {LogArg::Kind::Int, value, nullptr}; }
inline LogArg MakeLogArg(long long value) { return {LogArg::Kind::Int, value, nullptr}; }
inline LogArg MakeLogArg(const char16_t* value) { return {LogArg::Kind::Text, 0, value}; }
inline LogArg MakeLogArg(const std::u16string& value) {
    return {LogArg::Kind::Text, 0, value.c_str()};
}

void WriteLogArgs(const char16_t* format, const LogArg* args, int count);

// printf-style: "%s" a UTF-16 text, "%i" a signed integer; widths, zero
// padding and "%%" as usual. Control characters in a "%s" text are written
// escaped ("\x1b"), never raw. A message longer than fits in one line (9,987
// characters) is cut so that the line still ends with CR LF.
template <class... Args>
void WriteLog(const char16_t* format, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        WriteLogArgs(format, nullptr, 0);
    } else {
        const LogArg list[] = {MakeLogArg(args)...};
        WriteLogArgs(format, list, static_cast<int>(sizeof...(Args)));
    }
}

// Formats into buffer (capacity characters, terminator included), cutting
// what does not fit. Returns the length written.
size_t FormatLogText(char16_t* buffer, size_t capacity, const char16_t* format, const LogArg* args,
                     int count);

// The text WriteLog would write, for those who also tell it elsewhere (the
// console's error line).
template <class... Args>
std::u16string LogText(const char16_t* format, const Args&... args) {
    char16_t buffer[1024];
    if constexpr (sizeof...(Args) == 0) {
        return std::u16string(buffer, FormatLogText(buffer, std::size(buffer), format, nullptr, 0));
    } else {
        const LogArg list[] = {MakeLogArg(args)...};
        return std::u16string(buffer, FormatLogText(buffer, std::size(buffer), format, list,
                                                    static_cast<int>(sizeof...(Args))));
    }
}

// The executable's file name without its extension: the application name.
std::u16string ApplicationName();

// The log's path: the executable's folder, a backslash, the name and ".log".
std::u16string LogPath(std::u16string_view appName);

}  // namespace vl
