#include "tools/publish/stream_digest.h"

#include <cstdint>

#include "platform/file.h"

namespace vl::publish {

namespace {

// Large enough that a typical file is one read, small enough to stay in cache.
constexpr size_t kPieceSize = 256u << 10;

}  // namespace

FileDigester::FileDigester() : buffer_(kPieceSize) {}

FileDigester::~FileDigester() = default;

bool FinishDigest(platform::Md5Hash& hash, std::string* digest) {
    static const char kHex[] = "0123456789abcdef";
    std::uint8_t value[16];
    if (hash.Finish(value) != platform::Md5Result::Ok) return false;
    digest->clear();
    for (const std::uint8_t byte : value) {
        *digest += kHex[byte >> 4];
        *digest += kHex[byte & 0xF];
    }
    return true;
}

std::string DigestOfBytes(std::string_view bytes) {
    platform::Md5Hash hash;
    std::string digest;
    if (hash.Begin() != platform::Md5Result::Ok ||
        hash.Update(bytes.data(), bytes.size()) != platform::Md5Result::Ok ||
        !FinishDigest(hash, &digest)) {
        digest.clear();
    }
    return digest;
}

bool FileDigester::Digest(std::u16string_view path, std::string* digest) {
    const platform::File file = platform::File::OpenForReading(path);
    platform::Md5Hash hash;
    if (!file.IsOpen() || hash.Begin() != platform::Md5Result::Ok) return false;
    for (;;) {
        size_t got = 0;
        if (!file.Read(buffer_.data(), buffer_.size(), &got)) return false;
        if (got == 0) break;
        if (hash.Update(buffer_.data(), got) != platform::Md5Result::Ok) return false;
        if (got < buffer_.size()) break;  // Read goes on to the end of the file or the buffer
    }
    return FinishDigest(hash, digest);
}

std::string FileDigester::DigestOfNothing() {
    platform::Md5Hash hash;
    std::string digest;
    if (hash.Begin() != platform::Md5Result::Ok || !FinishDigest(hash, &digest)) digest.clear();
    return digest;
}

}  // namespace vl::publish
