#include "transfer/password_protection.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/user_dirs.h"
#include "runtime/log.h"

namespace vl {

namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr char kKeyFile[] = "proxy-password.key";
// Binds a sealed value to its purpose.
constexpr unsigned char kContext[] = "Vellacor proxy password";

struct Key {
    unsigned char bytes[kKeySize];
    ~Key() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

bool ReadKey(const std::string& path, Key* key) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st{};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
              (st.st_mode & 077) == 0 && st.st_size == static_cast<off_t>(kKeySize);
    ok = ok && read(fd, key->bytes, kKeySize) == static_cast<ssize_t>(kKeySize);
    close(fd);
    return ok;
}

// The user's key, made on first use.
bool LoadKey(bool create, Key* key) {
    const std::string folder = platform::UserConfigFolder();
    if (folder.empty()) return false;
    const std::string path = folder + "/" + kKeyFile;
    if (ReadKey(path, key)) return true;
    if (!create) return false;
    if (RAND_bytes(key->bytes, kKeySize) != 1) return false;
    // Written under a temporary name and linked into place, so that two
    // processes making the key at once agree on one.
    std::string temp = path + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = fchmod(fd, 0600) == 0 &&
                         write(fd, key->bytes, kKeySize) == static_cast<ssize_t>(kKeySize) &&
                         fsync(fd) == 0;
    close(fd);
    const bool linked = written && link(temp.c_str(), path.c_str()) == 0;
    unlink(temp.c_str());
    if (linked) return true;
    return ReadKey(path, key);
}

std::string Base64Encode(const std::vector<unsigned char>& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

bool Base64Decode(std::string_view text, std::vector<unsigned char>* bytes) {
    if (text.empty() || text.size() % 4 != 0) return false;
    bytes->assign(3 * text.size() / 4, 0);
    const int n = EVP_DecodeBlock(bytes->data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) return false;
    size_t padding = 0;
    if (text.back() == '=') ++padding;
    if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
    bytes->resize(static_cast<size_t>(n) - padding);
    return true;
}

bool Seal(const Key& key, const std::vector<unsigned char>& plain,
          std::vector<unsigned char>* sealed) {
    sealed->assign(kNonceSize + plain.size() + kTagSize, 0);
    unsigned char* nonce = sealed->data();
    unsigned char* cipher = nonce + kNonceSize;
    unsigned char* tag = cipher + plain.size();
    if (RAND_bytes(nonce, kNonceSize) != 1) return false;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (context == nullptr) return false;
    int n = 0;
    bool ok = EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr, key.bytes, nonce) == 1 &&
              EVP_EncryptUpdate(context, nullptr, &n, kContext, sizeof kContext - 1) == 1 &&
              EVP_EncryptUpdate(context, cipher, &n, plain.data(),
                                static_cast<int>(plain.size())) == 1 &&
              EVP_EncryptFinal_ex(context, cipher + n, &n) == 1 &&
              EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
    EVP_CIPHER_CTX_free(context);
    return ok;
}

bool Open(const Key& key, const std::vector<unsigned char>& sealed,
          std::vector<unsigned char>* plain) {
    if (sealed.size() < kNonceSize + kTagSize) return false;
    const size_t length = sealed.size() - kNonceSize - kTagSize;
    const unsigned char* nonce = sealed.data();
    const unsigned char* cipher = nonce + kNonceSize;
    std::vector<unsigned char> tag(cipher + length, cipher + length + kTagSize);
    plain->assign(length, 0);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (context == nullptr) return false;
    int n = 0;
    bool ok = EVP_DecryptInit_ex(context, EVP_aes_256_gcm(), nullptr, key.bytes, nonce) == 1 &&
              EVP_DecryptUpdate(context, nullptr, &n, kContext, sizeof kContext - 1) == 1 &&
              EVP_DecryptUpdate(context, plain->data(), &n, cipher,
                                static_cast<int>(length)) == 1 &&
              EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
              EVP_DecryptFinal_ex(context, plain->data() + n, &n) == 1;
    EVP_CIPHER_CTX_free(context);
    if (!ok) OPENSSL_cleanse(plain->data(), plain->size());
    return ok;
}

}  // namespace

void WipeString(std::string& text) {
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

void WipeString(std::u16string& text) {
    OPENSSL_cleanse(text.data(), text.size() * sizeof(char16_t));
    text.clear();
}

std::u16string ProtectProxyPassword(std::u16string_view password) {
    Key key;
    if (!LoadKey(true, &key)) {
        WriteLog(u"Can't protect the proxy password: no key");
        return std::u16string();
    }
    std::vector<unsigned char> plain;
    plain.reserve(password.size() * 2);
    for (char16_t c : password) {
        plain.push_back(static_cast<unsigned char>(c & 0xFF));
        plain.push_back(static_cast<unsigned char>(c >> 8));
    }
    std::vector<unsigned char> sealed;
    const bool ok = Seal(key, plain, &sealed);
    OPENSSL_cleanse(plain.data(), plain.size());
    if (!ok) {
        WriteLog(u"Can't protect the proxy password");
        return std::u16string();
    }
    const std::string text = Base64Encode(sealed);
    std::u16string out = kProtectedMark;
    out.append(text.begin(), text.end());
    return out;
}

std::u16string UnprotectProxyPassword(std::u16string_view stored) {
    const std::u16string_view mark = kProtectedMark;
    if (stored.substr(0, mark.size()) != mark) return std::u16string(stored);
    std::string text;
    for (char16_t c : stored.substr(mark.size())) {
        if (c > 0x7F) {
            text.clear();
            break;
        }
        text.push_back(static_cast<char>(c));
    }
    Key key;
    std::vector<unsigned char> sealed;
    std::vector<unsigned char> plain;
    if (!Base64Decode(text, &sealed) || !LoadKey(false, &key) || !Open(key, sealed, &plain) ||
        plain.size() % 2 != 0) {
        WriteLog(u"Can't unprotect the proxy password; using none");
        return std::u16string();
    }
    std::u16string password;
    for (size_t i = 0; i < plain.size(); i += 2) {
        password.push_back(static_cast<char16_t>(plain[i] | (plain[i + 1] << 8)));
    }
    OPENSSL_cleanse(plain.data(), plain.size());
    return password;
}

}  // namespace vl
