#include <windows.h>
#include <dpapi.h>

#include "platform/user_secret.h"

namespace platform {

namespace {

// Frees what the data protection API hands out, on every path.
struct LocalBlob {
    DATA_BLOB blob{0, nullptr};
    ~LocalBlob() {
        if (blob.pbData != nullptr) {
            SecureZeroMemory(blob.pbData, blob.cbData);
            LocalFree(blob.pbData);
        }
    }
};

DATA_BLOB In(std::string_view bytes) {
    return DATA_BLOB{static_cast<DWORD>(bytes.size()),
                     reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

}  // namespace

UserSecretResult ProtectUserSecret(std::string_view plain, std::string* protectedBytes) {
    if (plain.size() > 0x7FFFFFFF) return UserSecretResult::Damaged;
    DATA_BLOB in = In(plain);
    LocalBlob out;
    // For the current user, never asking anything: a run may have no one to ask.
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out.blob)) {
        return UserSecretResult::NoKey;
    }
    protectedBytes->assign(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
    return UserSecretResult::Ok;
}

UserSecretResult UnprotectUserSecret(std::string_view protectedBytes, std::string* plain) {
    if (protectedBytes.size() > 0x7FFFFFFF) return UserSecretResult::Damaged;
    DATA_BLOB in = In(protectedBytes);
    LocalBlob out;
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out.blob)) {
        // Another user's or machine's value, or one that was changed.
        return UserSecretResult::Damaged;
    }
    plain->assign(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
    return UserSecretResult::Ok;
}

void WipeSecret(void* data, size_t size) {
    if (data != nullptr) SecureZeroMemory(data, size);
}

const char* UserSecretScheme() { return "dpapi"; }

}  // namespace platform
