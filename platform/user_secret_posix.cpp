// The per-user protection on this system: a random 256-bit key in a 0600 file
// in the user's private settings folder, and AES-256-GCM with a fresh nonce.
// The protected bytes are nonce, ciphertext and tag.
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/user_dirs.h"
#include "platform/user_secret.h"

namespace platform {

namespace {

// ReadKey accepts a key file of exactly this many bytes, the key length AES-256 takes, so changing
// it would shut out the keys already stored.
constexpr size_t kKeySize = 32;
// These two sizes fix the layout of a sealed value: a 10-byte secret makes 12 + 10 + 16 = 38
// bytes, with the ciphertext at offset 12 and the tag at offset 22.
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr char kKeyFile[] = "proxy-password.key";
// Binds sealed values to this program; kept as first written so that stored
// values still open.
constexpr unsigned char kContext[] = "Vellacor proxy password";

// Wiped by the destructor, so each return from sealing or opening clears the key from the stack,
// failures included.
struct Key {
    unsigned char bytes[kKeySize];
    ~Key() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

// A negative descriptor is left alone, so the result of a failed open can be wrapped first and
// tested afterwards.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

// The allocation can fail and leave ctx null; both users test it before their first cipher call,
// and freeing null does nothing.
struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

// The key's folder, held open: once it is checked, nobody can swap it.
int OpenKeyFolder() {
    const std::string folder = UserConfigFolder();
    if (folder.empty()) return -1;
    // O_NOFOLLOW refuses a folder whose last component is a symbolic link. The checks below look
    // at the open descriptor, not the path, so they hold for the very folder that LoadKey then
    // works in.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    // Any permission for group or others disqualifies the folder: 0700 passes, while 0750 leaves
    // 050 under the mask and is refused.
    if (fd >= 0 && (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool ReadKey(int folder, Key* key) {
    const Descriptor file{openat(folder, kKeyFile, O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
    if (file.fd < 0) return false;
    struct stat st {};
    // The tests run left to right, so nothing is read until the file has proved to be a regular
    // one, owned by this user, closed to others and of the exact size. A short read counts as
    // failure.
    return fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 077) == 0 && st.st_size == static_cast<off_t>(kKeySize) &&
           read(file.fd, key->bytes, kKeySize) == static_cast<ssize_t>(kKeySize);
}

// The user's key, made on first use.
bool LoadKey(bool create, Key* key) {
    // Sealing passes create as true, opening passes false: a new key could not open an old value,
    // so none is made for it. A key file that exists but fails ReadKey's checks is not replaced,
    // because linkat refuses a taken name and the last ReadKey fails again.
    const Descriptor folder{OpenKeyFolder()};
    if (folder.fd < 0) return false;
    if (ReadKey(folder.fd, key)) return true;
    if (!create || RAND_bytes(key->bytes, kKeySize) != 1) return false;
    // Written under a temporary name and linked into place, so that two
    // processes making the key at once agree on one.
    unsigned char random[8];
    if (RAND_bytes(random, sizeof random) != 1) return false;
    std::string temp = std::string(kKeyFile) + ".vltmp-";
    // The low four bits of each random byte pick one hex digit, so 0x3A adds "a" and eight bytes
    // add eight digits.
    for (unsigned char b : random) temp += "0123456789abcdef"[b & 0xF];
    const Descriptor file{openat(folder.fd, temp.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (file.fd < 0) return false;
    // The bytes are flushed before the file gets its final name, so that name does not appear on a
    // key that is only partly stored.
    const bool written = write(file.fd, key->bytes, kKeySize) == static_cast<ssize_t>(kKeySize) &&
                         fsync(file.fd) == 0;
    // linkat fails when the name exists, where a rename would replace a key that another process
    // may already have sealed with.
    const bool linked = written && linkat(folder.fd, temp.c_str(), folder.fd, kKeyFile, 0) == 0;
    // The temporary name goes whether or not the link was made; a linked file lives on under the
    // key's name.
    unlinkat(folder.fd, temp.c_str(), 0);
    if (linked) {
        // Flushes the folder too, since the new name is an entry in it and not part of the file's
        // own data.
        fsync(folder.fd);
        return true;
    }
    // Another process may have linked its key first; that key then overwrites the one generated
    // here.
    return ReadKey(folder.fd, key);
}

}  // namespace

const char* UserSecretScheme() {
    // "1": the first scheme, whose stored values are marked "vlsealed1:".
    return "1";
}

UserSecretResult ProtectUserSecret(std::string_view plain, std::string* protectedBytes) {
    Key key;
    if (!LoadKey(true, &key)) return UserSecretResult::NoKey;
    std::string sealed(kNonceSize + plain.size() + kTagSize, '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    unsigned char* cipher = nonce + kNonceSize;
    unsigned char* tag = cipher + plain.size();
    // GCM needs a different nonce for each value sealed under one key, so it is drawn anew here
    // and stored in front of the ciphertext.
    if (RAND_bytes(nonce, kNonceSize) != 1) return UserSecretResult::NoKey;
    const CipherContext c;
    int n = 0;
    // The call order matters: key and nonce, then kContext with a null output as data that is
    // authenticated but not stored, then the secret, and the tag only after the final step. The
    // context goes in without its terminating zero, and opening must supply the same bytes.
    const bool ok =
        c.ctx != nullptr &&
        EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.bytes, nonce) == 1 &&
        EVP_EncryptUpdate(c.ctx, nullptr, &n, kContext, sizeof kContext - 1) == 1 &&
        EVP_EncryptUpdate(c.ctx, cipher, &n, reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(c.ctx, cipher + n, &n) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
    if (!ok) return UserSecretResult::NoKey;
    *protectedBytes = std::move(sealed);
    return UserSecretResult::Ok;
}

UserSecretResult UnprotectUserSecret(std::string_view protectedBytes, std::string* plain) {
    // Nonce and tag alone take 28 bytes, so the subtraction below cannot wrap; exactly 28 is a
    // sealed empty secret.
    if (protectedBytes.size() < kNonceSize + kTagSize) return UserSecretResult::Damaged;
    Key key;
    if (!LoadKey(false, &key)) return UserSecretResult::NoKey;
    const size_t length = protectedBytes.size() - kNonceSize - kTagSize;
    const auto* nonce = reinterpret_cast<const unsigned char*>(protectedBytes.data());
    const unsigned char* cipher = nonce + kNonceSize;
    unsigned char tag[kTagSize];
    // Copied because the control call that sets the tag takes a pointer to writable memory, and
    // the input is read-only.
    std::copy(cipher + length, cipher + length + kTagSize, tag);
    std::string out(length, '\0');
    auto* target = reinterpret_cast<unsigned char*>(out.data());
    const CipherContext c;
    int n = 0;
    // The decrypted bytes are unproven until the final call has compared the tag, so they stay in
    // a local string and reach the caller only after it succeeds.
    const bool ok = c.ctx != nullptr &&
                    EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.bytes, nonce) == 1 &&
                    EVP_DecryptUpdate(c.ctx, nullptr, &n, kContext, sizeof kContext - 1) == 1 &&
                    EVP_DecryptUpdate(c.ctx, target, &n, cipher, static_cast<int>(length)) == 1 &&
                    EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
                    EVP_DecryptFinal_ex(c.ctx, target + n, &n) == 1;
    if (!ok) {
        // Decryption may already have written plaintext here before the tag failed.
        OPENSSL_cleanse(out.data(), out.size());
        return UserSecretResult::Damaged;
    }
    *plain = std::move(out);
    return UserSecretResult::Ok;
}

void WipeSecret(void* data, size_t size) { OPENSSL_cleanse(data, size); }

}  // namespace platform
