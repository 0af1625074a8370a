// MD5 digests (RFC 1321) of data given in pieces: the system's CryptoAPI
// (the full RSA provider's verify-only context) on Windows, OpenSSL
// elsewhere. One object is used by one thread at a time; objects on
// different threads are independent.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The step that failed, numbered as the file digest reports it.
enum class Md5Result {
    Ok = 0,
    NoContext = 2,     // no provider context
    NoHashObject = 3,  // no hash object
    DataFailed = 4,    // hashing data failed
    ValueFailed = 5,   // the value could not be read
};

class Md5Hash {
  public:
    Md5Hash() = default;
    ~Md5Hash();
    Md5Hash(const Md5Hash&) = delete;
    Md5Hash& operator=(const Md5Hash&) = delete;

    // Acquires the context and the hash object; once per object.
    Md5Result Begin();

    // Adds the bytes; any size, also none.
    Md5Result Update(const void* data, size_t size);

    // The 16 bytes of the value of everything added.
    Md5Result Finish(std::uint8_t value[16]);

  private:
    struct State;
    State* state_ = nullptr;
};

}  // namespace platform
