// The command-line rules of the platform the program comes from, the same
// on every build: the program name up to its closing quote as written, then
// arguments with the usual rules for quotes and backslashes.
#include "platform/command_line.h"
#include "platform/process.h"

namespace platform {

namespace {

// An empty argument needs quotes too, or it would vanish among the blanks when the line is split.
bool NeedsQuotes(std::u16string_view arg) {
    return arg.empty() || arg.find_first_of(u" \t\"") != std::u16string_view::npos;
}

}  // namespace

// The quoting that SplitCommandLine undoes.
std::u16string QuoteArgument(std::u16string_view arg) {
    if (!NeedsQuotes(arg)) return std::u16string(arg);
    std::u16string out = u"\"";
    // Backslashes are held back and counted, because how many must be written depends on what
    // follows the run.
    size_t backslashes = 0;
    for (char16_t c : arg) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            // One backslash before a quote becomes three: SplitCommandLine halves them to one and
            // takes the odd one as the escape of the quote.
            out.append(backslashes * 2 + 1, u'\\');
        } else {
            out.append(backslashes, u'\\');
        }
        backslashes = 0;
        out += c;
    }
    // The closing quote comes next, so a run at the end is doubled; otherwise its last backslash
    // would escape that quote.
    out.append(backslashes * 2, u'\\');
    out += u'"';
    return out;
}

// Looks for spaces alone and doubles no backslashes, which suits a program name: SplitCommandLine
// takes backslashes there literally.
std::u16string QuotePathSpaces(std::u16string_view path) {
    if (path.find(u' ') == std::u16string_view::npos) return std::u16string(path);
    return u"\"" + std::u16string(path) + u"\"";
}

std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
    std::vector<std::u16string> args;
    size_t i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
    // A blank line gives no arguments at all, not even an empty program name.
    if (i >= line.size()) return args;
    // The program name: no escapes, quotes only group.
    std::u16string program;
    bool quoted = false;
    for (; i < line.size(); ++i) {
        const char16_t c = line[i];
        if (c == u'"') {
            quoted = !quoted;
        } else if (!quoted && (c == u' ' || c == u'\t')) {
            break;
        } else {
            program += c;
        }
    }
    args.push_back(program);
    for (;;) {
        while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
        if (i >= line.size()) break;
        std::u16string arg;
        quoted = false;
        while (i < line.size()) {
            const char16_t c = line[i];
            if (c == u'\\') {
                size_t n = 0;
                while (i < line.size() && line[i] == u'\\') {
                    ++n;
                    ++i;
                }
                // Only a run before a quote is halved. With an even count the quote is left for
                // the next turn, which toggles quoting; with an odd one it is taken here as text.
                if (i < line.size() && line[i] == u'"') {
                    arg.append(n / 2, u'\\');
                    if (n % 2 == 1) {
                        arg += u'"';
                        ++i;
                    }
                } else {
                    arg.append(n, u'\\');
                }
                continue;
            }
            if (c == u'"') {
                // The quote is dropped but the argument goes on, so a"b c"d is one argument, and a
                // bare pair of quotes still adds an empty one.
                quoted = !quoted;
                ++i;
                continue;
            }
            if (!quoted && (c == u' ' || c == u'\t')) break;
            arg += c;
            ++i;
        }
        args.push_back(arg);
    }
    return args;
}

}  // namespace platform
