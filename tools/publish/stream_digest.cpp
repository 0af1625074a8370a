#include "tools/publish/stream_digest.h"

#include <openssl/evp.h>

#include "platform/file.h"

namespace vl::publish {

namespace {

// Large enough that a typical file is one read, small enough to stay in cache.
constexpr size_t kPieceSize = 256u << 10;

}  // namespace

FileDigester::FileDigester()
    : context_(EVP_MD_CTX_new()),
      md5_(EVP_MD_fetch(nullptr, "MD5", nullptr)),
      buffer_(kPieceSize) {}

FileDigester::~FileDigester() {
    EVP_MD_free(md5_);
    EVP_MD_CTX_free(context_);
}

bool FileDigester::Start() {
    return context_ != nullptr && md5_ != nullptr &&
           EVP_DigestInit_ex2(context_, md5_, nullptr) == 1;
}

bool FileDigester::Finish(std::string* digest) {
    static const char kHex[] = "0123456789abcdef";
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_, value, &length) != 1 || length != 16) return false;
    digest->clear();
    for (unsigned int i = 0; i < length; ++i) {
        *digest += kHex[value[i] >> 4];
        *digest += kHex[value[i] & 0xF];
    }
    return true;
}

bool FileDigester::Digest(std::u16string_view path, std::string* digest) {
    const platform::File file = platform::File::OpenForReading(path);
    if (!file.IsOpen() || !Start()) return false;
    for (;;) {
        size_t got = 0;
        if (!file.Read(buffer_.data(), buffer_.size(), &got)) return false;
        if (got == 0) break;
        if (EVP_DigestUpdate(context_, buffer_.data(), got) != 1) return false;
        if (got < buffer_.size()) break;  // Read goes on to the end of the file or the buffer
    }
    return Finish(digest);
}

std::string FileDigester::DigestOfNothing() {
    std::string digest;
    if (!Start() || !Finish(&digest)) digest.clear();
    return digest;
}

}  // namespace vl::publish
