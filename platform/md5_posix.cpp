/*
 * Runs the digest through one OpenSSL context kept in the object's private state. Begin has to
 * succeed before Update and Finish can. Whatever Begin got, even when it failed halfway, stays
 * with the object until the destructor frees it.
 */
#include <openssl/evp.h>

#include <new>

#include "platform/md5.h"

namespace platform {

struct Md5Hash::State {
    EVP_MD_CTX* context = nullptr;
};

Md5Hash::~Md5Hash() {
    if (state_ == nullptr) return;
    EVP_MD_CTX_free(state_->context);
    delete state_;
}

Md5Result Md5Hash::Begin() {
    // A second Begin is refused, even after a failed one, because the state is kept.
    if (state_ != nullptr) return Md5Result::NoContext;
    state_ = new (std::nothrow) State;
    if (state_ == nullptr) return Md5Result::NoContext;
    state_->context = EVP_MD_CTX_new();
    if (state_->context == nullptr) return Md5Result::NoContext;
    if (EVP_DigestInit_ex(state_->context, EVP_md5(), nullptr) != 1) {
        return Md5Result::NoHashObject;
    }
    return Md5Result::Ok;
}

Md5Result Md5Hash::Update(const void* data, size_t size) {
    if (state_ == nullptr || state_->context == nullptr) return Md5Result::DataFailed;
    return EVP_DigestUpdate(state_->context, data, size) == 1 ? Md5Result::Ok
                                                              : Md5Result::DataFailed;
}

Md5Result Md5Hash::Finish(std::uint8_t value[16]) {
    if (state_ == nullptr || state_->context == nullptr) return Md5Result::ValueFailed;
    // The digest lands here first, so value is written only after the call and its length of 16
    // are confirmed.
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->context, out, &length) != 1 || length != 16) {
        return Md5Result::ValueFailed;
    }
    for (unsigned int i = 0; i < 16; ++i) value[i] = out[i];
    return Md5Result::Ok;
}

}  // namespace platform
