// File digests: the MD5 value of a file's whole content as 32 lowercase
// hexadecimal characters. Both functions keep no state and may run on any
// thread at the same time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/md5.h"

namespace vl {

enum ReadWholeFileResult : int {
    kReadOk = 0,
    kReadCannotOpen = 1,  // missing, a folder, no access, or held by a writer
    kReadNoMemory = 2,    // no buffer of the file's size
    kReadShort = 3,       // the read failed or delivered fewer bytes
};

// Loads the whole file into one fresh buffer. On kReadOk the caller owns
// *buffer (release with FreeWholeFile) and *length holds its size; on any
// other result nothing is handed out and nothing stays allocated or open.
// Files of 4 GiB or more are refused with kReadNoMemory: the length is a
// 32-bit count.
int ReadWholeFile(std::u16string_view path, unsigned char** buffer, std::uint32_t* length);
void FreeWholeFile(unsigned char* buffer);

// The numbers are those of the digest service's own failures (platform/md5.h).
enum class HashFileResult : int {
    Ok = 0,
    CannotRead = 1,
    NoContext = 2,
    NoHashObject = 3,
    DataFailed = 4,
    ValueFailed = 5,
};

// Computes the digest of the file, reading it in pieces of 1 MiB: memory
// does not grow with the file. *digest is replaced only on Ok; on every other
// result it keeps what the caller passed.
[[nodiscard]] HashFileResult HashFile(std::u16string_view path, std::u16string* digest);

// A digest computed from bytes as they arrive (a download being received),
// so that what is written is checked without reading it back. One thread.
class DigestStream {
  public:
    DigestStream();
    ~DigestStream();
    DigestStream(const DigestStream&) = delete;
    DigestStream& operator=(const DigestStream&) = delete;

    void Update(const void* data, size_t size);
    // The digest of every byte given; false when the hash failed on the way.
    bool Finish(std::u16string* digest);

  private:
    platform::Md5Hash hash_;
    bool ok_;
};

}  // namespace vl
