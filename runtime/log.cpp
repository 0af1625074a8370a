/*
 * Writes timed UTF-16LE lines to the one log file held in g_log. Opening puts the file and name in
 * place and only then sets the open flag, which WriteLogArgs tests before anything else.
 * FormatLogText runs twice for a line, first for the message and then for the time with the
 * message behind it, and the result goes out as a single write. Closing does the reverse of
 * opening: last line, flag, file.
 */
#include "runtime/log.h"

#include <atomic>
#include <cstdint>

#include "platform/clock.h"
#include "platform/file.h"
#include "platform/path.h"
#include "runtime/program_files.h"
#include "runtime/shown_text.h"

namespace vl {

namespace {

// Each buffer holds 10,000 characters and is formatted with room for 9,999
// including the terminator.
constexpr size_t kBufferSize = 10000;
// The longest text is therefore 9,998 characters, with one place kept for the terminator.
constexpr size_t kFormatLimit = 9999;
// The time, the blank and CR LF around the message.
constexpr size_t kLineOverhead = 11;

struct LogState {
    platform::File file;
    std::u16string appName;
    // Set last when opening, so a thread that reads true also sees the file and name stored before
    // it.
    std::atomic<bool> open{false};

    // The destructor's body runs while the members still exist, so the closing line can be written
    // here; after an earlier CloseLog it does nothing.
    ~LogState() { CloseLog(); }
};

LogState g_log;

// UTF-16LE's byte-order mark.
constexpr unsigned char kLogMark[2] = {0xFF, 0xFE};

void Append(char16_t* buffer, size_t capacity, size_t* length, char16_t c) {
    // Keeps one place free for the terminator and drops what does not fit. Adding to the length,
    // rather than subtracting from the capacity, stays right for a capacity of zero.
    if (*length + 1 < capacity) buffer[(*length)++] = c;
}

// Digits are collected from the lowest up and written out backwards. Blanks go before the sign and
// zeros after it: -5 in width 4 gives "  -5" or "-005".
void AppendNumber(char16_t* buffer, size_t capacity, size_t* length, long long value, size_t width,
                  bool zeroPad) {
    char16_t digits[24];
    size_t n = 0;
    const bool negative = value < 0;
    // Negating as unsigned gives the right magnitude even for the smallest long long, whose signed
    // negation would overflow.
    unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value)
                                            : static_cast<unsigned long long>(value);
    do {
        digits[n++] = static_cast<char16_t>(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    const size_t used = n + (negative ? 1 : 0);
    if (!zeroPad) {
        for (size_t i = used; i < width; ++i) Append(buffer, capacity, length, u' ');
    }
    if (negative) Append(buffer, capacity, length, u'-');
    if (zeroPad) {
        for (size_t i = used; i < width; ++i) Append(buffer, capacity, length, u'0');
    }
    while (n > 0) Append(buffer, capacity, length, digits[--n]);
}

}  // namespace

// Arguments are used up in order, one for each conversion other than "%%". A missing argument, or
// one of the wrong kind, prints as 0 or "(null)" instead of being read as something it is not.
size_t FormatLogText(char16_t* buffer, size_t capacity, const char16_t* format, const LogArg* args,
                     int count) {
    size_t length = 0;
    int next = 0;
    for (const char16_t* p = format; *p != u'\0'; ++p) {
        if (*p != u'%') {
            Append(buffer, capacity, &length, *p);
            continue;
        }
        ++p;
        if (*p == u'%') {
            Append(buffer, capacity, &length, u'%');
            continue;
        }
        bool zeroPad = false;
        if (*p == u'0') {
            zeroPad = true;
            ++p;
        }
        size_t width = 0;
        while (*p >= u'0' && *p <= u'9') width = width * 10 + static_cast<size_t>(*p++ - u'0');
        while (*p == u'l' || *p == u'h') ++p;
        // A format that ends inside a conversion must stop here, or the loop's own step would move
        // past the terminator.
        if (*p == u'\0') break;
        const LogArg* arg = next < count ? &args[next++] : nullptr;
        if (*p == u'i' || *p == u'd') {
            AppendNumber(buffer, capacity, &length,
                         arg != nullptr && arg->kind == LogArg::Kind::Int ? arg->number : 0, width,
                         zeroPad);
        } else if (*p == u's') {
            const char16_t* text =
                arg != nullptr && arg->kind == LogArg::Kind::Text && arg->text != nullptr
                    ? arg->text
                    : u"(null)";
            size_t n = 0;
            while (text[n] != u'\0') ++n;
            // Width only pads on the left; a longer text is not shortened to it.
            for (size_t i = n; i < width; ++i) Append(buffer, capacity, &length, u' ');
            for (size_t i = 0; i < n; ++i) {
                if (!IsControlCharacter(text[i])) {
                    Append(buffer, capacity, &length, text[i]);
                    continue;
                }
                // Names from outside must not forge lines or reach a terminal raw.
                char16_t escape[4];
                ControlEscape(text[i], escape);
                for (const char16_t c : escape) Append(buffer, capacity, &length, c);
            }
        }
    }
    // The length stays below the capacity, so the terminator has its place; with a capacity of
    // zero nothing is written.
    if (capacity > 0) buffer[length] = u'\0';
    return length;
}

std::u16string ApplicationName() {
    const std::u16string& module = platform::ModulePath();
    size_t start = module.find_last_of(u"/\\");
    start = start == std::u16string::npos ? 0 : start + 1;
    std::u16string name = module.substr(start);
    const size_t dot = name.find_last_of(u'.');
    // A dot in first place is part of the name, not the start of an extension: "Updater.exe" gives
    // "Updater", while ".tool" stays whole.
    if (dot != std::u16string::npos && dot > 0) name.resize(dot);
    return name;
}

std::u16string LogPath(std::u16string_view appName) {
    return platform::JoinPath(platform::ModuleFolder(), std::u16string(appName) + kLogExtension);
}

int OpenLog(std::u16string_view appName) { return OpenLogAt(LogPath(appName), appName); }

// When a log is already open this reports success and changes nothing, so the first log stays in
// use.
int OpenLogAt(std::u16string_view path, std::u16string_view appName) {
    if (g_log.open.load()) return 0;
    platform::File file = platform::File::CreateAlways(path);
    if (!file.IsOpen()) return 1;
    size_t written = 0;
    file.Write(kLogMark, sizeof kLogMark, &written);
    g_log.file = std::move(file);
    g_log.appName = std::u16string(appName);
    // Must come before the start line, because WriteLog drops everything while the flag is clear.
    g_log.open.store(true);
    WriteLog(u"%s started", g_log.appName);
    return 0;
}

int ContinueLog(std::u16string_view appName) { return ContinueLogAt(LogPath(appName), appName); }

int ContinueLogAt(std::u16string_view path, std::u16string_view appName) {
    if (g_log.open.load()) return 0;
    platform::File file = platform::File::OpenToContinue(path);
    if (!file.IsOpen()) return 1;
    std::uint64_t size = 0;
    // A size of zero means a new or empty file, which needs the mark; a file with content has its
    // beginning already. If the size cannot be read, no mark is added.
    if (file.GetSize(&size) && size == 0) {
        size_t written = 0;
        file.Write(kLogMark, sizeof kLogMark, &written);
    }
    g_log.file = std::move(file);
    g_log.appName = std::u16string(appName);
    g_log.open.store(true);
    return 0;
}

void WriteLogArgs(const char16_t* format, const LogArg* args, int count) {
    if (!g_log.open.load()) return;
    char16_t message[kBufferSize];
    char16_t line[kBufferSize];
    size_t messageLength = FormatLogText(message, kFormatLimit, format, args, count);
    // Cut the message, not the line end.
    if (messageLength > kFormatLimit - 1 - kLineOverhead) {
        // 9,999 less the terminator and the 11 characters around the message leaves 9,987, so the
        // second formatting has room for CR LF.
        messageLength = kFormatLimit - 1 - kLineOverhead;
        message[messageLength] = u'\0';
    }
    const platform::TimeOfDay now = platform::LocalTimeOfDay();
    const LogArg lineArgs[] = {MakeLogArg(now.hour), MakeLogArg(now.minute), MakeLogArg(now.second),
                               MakeLogArg(message)};
    const size_t lineLength =
        FormatLogText(line, kFormatLimit, u"%02i:%02i:%02i %s\r\n", lineArgs, 4);
    // UTF-16LE whatever the host's byte order; the message buffer is free now.
    auto* bytes = reinterpret_cast<unsigned char*>(message);
    // Low byte first, so u'A' (0x0041) becomes 41 00. At most 9,998 characters make 19,996 bytes,
    // which fit the 20,000 of the reused message buffer.
    for (size_t i = 0; i < lineLength; ++i) {
        bytes[2 * i] = static_cast<unsigned char>(line[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<unsigned char>(line[i] >> 8);
    }
    // One write per line: the kernel serialises writes on one open file, so
    // lines from several threads never interleave.
    size_t written = 0;
    g_log.file.Write(bytes, lineLength * 2, &written);
}

void CloseLog() {
    if (!g_log.open.load()) return;
    // Written while the flag is still set, or the line would be dropped.
    WriteLog(u"%s closed", g_log.appName);
    // Cleared before the file is closed, so later WriteLog calls return early instead of writing
    // to a closed file.
    g_log.open.store(false);
    g_log.file.Close();
}

}  // namespace vl
