/*
 * Computes the digest with a CryptoAPI provider context and a hash object created in it, both kept
 * in the object's private state. Begin acquires them in that order, Update feeds the hash object
 * and Finish reads its value. A handle of 0 means not acquired, which is how the later calls and
 * the destructor tell how far Begin got.
 */
#include <windows.h>
#include <wincrypt.h>

#include <new>

#include "platform/md5.h"

namespace platform {

struct Md5Hash::State {
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
};

Md5Hash::~Md5Hash() {
    if (state_ == nullptr) return;
    // The reverse of acquisition: hash object, then context.
    if (state_->hash != 0) CryptDestroyHash(state_->hash);
    if (state_->provider != 0) CryptReleaseContext(state_->provider, 0);
    delete state_;
}

Md5Result Md5Hash::Begin() {
    if (state_ != nullptr) return Md5Result::NoContext;
    state_ = new (std::nothrow) State;
    if (state_ == nullptr) return Md5Result::NoContext;
    // A verify-only context opens no key container: it serves for hashing.
    if (!CryptAcquireContextW(&state_->provider, nullptr, nullptr, PROV_RSA_FULL,
                              CRYPT_VERIFYCONTEXT | CRYPT_MACHINE_KEYSET)) {
        // Back to 0, so that the destructor releases only what was really acquired.
        state_->provider = 0;
        return Md5Result::NoContext;
    }
    if (!CryptCreateHash(state_->provider, CALG_MD5, 0, 0, &state_->hash)) {
        state_->hash = 0;
        return Md5Result::NoHashObject;
    }
    return Md5Result::Ok;
}

Md5Result Md5Hash::Update(const void* data, size_t size) {
    if (state_ == nullptr || state_->hash == 0) return Md5Result::DataFailed;
    // One call takes a 32-bit length; larger data goes in several.
    const auto* p = static_cast<const BYTE*>(data);
    // Pieces of at most 1 GiB fit a DWORD: 2.5 GiB goes in as 1, 1 and 0.5 GiB.
    constexpr size_t kMaxPiece = 1u << 30;
    do {
        const size_t piece = size < kMaxPiece ? size : kMaxPiece;
        if (!CryptHashData(state_->hash, p, static_cast<DWORD>(piece), 0)) {
            return Md5Result::DataFailed;
        }
        p += piece;
        size -= piece;
    } while (size > 0);
    return Md5Result::Ok;
}

Md5Result Md5Hash::Finish(std::uint8_t value[16]) {
    if (state_ == nullptr || state_->hash == 0) return Md5Result::ValueFailed;
    // In: the room in value; out: the bytes written. Reading the value also finishes the hash, so
    // no data can be added afterwards.
    DWORD length = 16;
    if (!CryptGetHashParam(state_->hash, HP_HASHVAL, value, &length, 0) || length != 16) {
        return Md5Result::ValueFailed;
    }
    return Md5Result::Ok;
}

}  // namespace platform
