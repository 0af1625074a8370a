#include "log_text.h"

#include "platform/text.h"

namespace vltest {

std::string LogText(const std::string& bytes) {
    std::u16string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return platform::ToUtf8(text);
}

}  // namespace vltest
