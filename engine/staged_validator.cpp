#include "engine/staged_validator.h"

#include "platform/file.h"
#include "runtime/program_files.h"

namespace vl {

namespace {

constexpr size_t kLongestTag = 256;

}  // namespace

std::u16string ValidatorPath(std::u16string_view target) {
    return std::u16string(target) + kTemporaryMark + u".tag";
}

bool ReadValidator(std::u16string_view target, std::string* validator) {
    const platform::File file = platform::File::OpenForReading(ValidatorPath(target));
    if (!file.IsOpen()) return false;
    char buffer[kLongestTag + 1];
    size_t got = 0;
    if (!file.Read(buffer, sizeof buffer, &got) || got < 2 || got > kLongestTag ||
        buffer[got - 1] != '\n') {
        return false;
    }
    for (size_t i = 0; i + 1 < got; ++i) {
        if (buffer[i] < 0x20 || buffer[i] > 0x7E) return false;
    }
    validator->assign(buffer, got - 1);
    return true;
}

bool WriteValidator(std::u16string_view target, const std::string& validator) {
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
