// Standard base64 (the "+/" alphabet, "=" padding), the form minisign writes
// its keys and signatures in and the sealed proxy password is stored in.
// Pure functions; any thread may call them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

std::string EncodeBase64(const unsigned char* bytes, std::size_t size);
std::string EncodeBase64(std::string_view bytes);

// False unless the whole text is base64 as EncodeBase64 writes it: padded to
// a multiple of four, nothing else in it (no line breaks, no blanks), and the
// bits that the padding leaves over zero, so that every value has one text.
bool DecodeBase64(std::string_view text, std::string* bytes);
// The same, and false unless it decodes to exactly `size` bytes.
bool DecodeBase64(std::string_view text, std::size_t size, std::vector<unsigned char>* bytes);

}  // namespace vl
