/*
 * Stores a validator as its text plus a newline and accepts it back only when length, newline and
 * characters pass; the newline, written last, tells a whole file from a cut one.
 */
#include "engine/staged_validator.h"

#include <utility>

#include "platform/file.h"
#include "runtime/program_files.h"

namespace vl {

namespace {

constexpr size_t kLongestTag = 256;

}  // namespace

std::u16string ValidatorPath(std::u16string_view target) {
    return std::u16string(target) + kTemporaryMark + u".tag";
}

KeptTag ReadKeptTag(std::u16string_view target) {
    KeptTag tag;
    const platform::File file = platform::File::OpenForReading(ValidatorPath(target));
    // Anything we cannot open may still be there.
    tag.present = !file.Missing();
    if (!file.IsOpen()) return tag;
    // One byte over the limit, so a longer file gives got = 257 and is refused, not taken for its
    // first 256 bytes.
    char buffer[kLongestTag + 1];
    size_t got = 0;
    if (!file.Read(buffer, sizeof buffer, &got) || got < 2 || got > kLongestTag ||
        buffer[got - 1] != '\n') {
        return tag;
    }
    for (size_t i = 0; i + 1 < got; ++i) {
        if (buffer[i] < 0x20 || buffer[i] > 0x7E) return tag;
    }
    tag.usable = true;
    tag.validator.assign(buffer, got - 1);
    return tag;
}

bool ReadValidator(std::u16string_view target, std::string* validator) {
    KeptTag tag = ReadKeptTag(target);
    // An unusable tag leaves the caller's string as it was.
    if (tag.usable) *validator = std::move(tag.validator);
    return tag.usable;
}

bool WriteValidator(std::u16string_view target, const std::string& validator) {
    // The newline counts too: 255 characters make 256 bytes, which ReadKeptTag accepts; 256 would
    // make 257, which it refuses.
    if (validator.size() >= kLongestTag) return false;
    const platform::File file = platform::File::CreateAlways(ValidatorPath(target));
    const std::string line = validator + "\n";
    size_t written = 0;
    return file.IsOpen() && file.Write(line.data(), line.size(), &written) &&
           written == line.size();
}

void RemoveValidator(std::u16string_view target) {
    platform::DeleteFileInside(ValidatorPath(target));
}

}  // namespace vl
