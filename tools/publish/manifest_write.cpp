#include "tools/publish/manifest_write.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "platform/file.h"
#include "tools/publish/manifest_text.h"

namespace vl::publish {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTemporaryPrefix = "Update.txt.publish-";
constexpr std::string_view kBesideMark = ".publish-";
constexpr size_t kTemporaryDigits = 16;

std::string RandomDigits() {
    static const char kHex[] = "0123456789abcdef";
    std::random_device random;
    std::string digits;
    while (digits.size() < kTemporaryDigits) digits += kHex[random() & 0xF];
    return digits;
}

bool AreTemporaryDigits(std::string_view digits) {
    if (digits.size() != kTemporaryDigits) return false;
    for (const char c : digits) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::vector<Problem> Replace(const std::string& target, std::string_view temporaryPrefix,
                             const std::string& text, const WrittenFileCheck& check) {
    const auto Failure = [target](const std::string& reason) {
        return std::vector<Problem>{Problem{target, reason}};
    };
    std::string temporary;
    std::string error;
    std::FILE* file = CreateTemporary(temporaryPrefix, &temporary, &error);
    if (file == nullptr) return Failure("cannot create a temporary file beside it: " + error);

    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    written = platform::FlushStreamToDisk(file) && written;
    const int savedErrno = errno;
    written = std::fclose(file) == 0 && written;
    std::error_code ignored;
    if (!written) {
        fs::remove(temporary, ignored);
        return Failure(std::string("cannot be written: ") + std::strerror(savedErrno));
    }

    std::vector<Problem> problems = check(UpdaterChars(temporary));
    if (!problems.empty()) {
        fs::remove(temporary, ignored);
        return problems;
    }
    std::error_code status;
    const fs::file_status old = fs::status(target, status);
    if (!status && fs::is_regular_file(old)) fs::permissions(temporary, old.permissions(), ignored);
    const std::string reason = PutInPlace(temporary, target);
    if (!reason.empty()) return Failure(reason);
    return {};
}

}  // namespace

std::FILE* CreateTemporary(std::string_view prefix, std::string* name, std::string* error) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        *name = std::string(prefix) + RandomDigits();
        std::FILE* file = std::fopen(name->c_str(), "wbx");
        if (file != nullptr) return file;
        if (errno != EEXIST) break;
    }
    *error = std::strerror(errno);
    return nullptr;
}

std::string TemporaryPrefixBeside(const std::string& target) {
    return target + std::string(kBesideMark);
}

bool IsTemporaryBeside(std::string_view name) {
    return name.size() > kBesideMark.size() + kTemporaryDigits &&
           name.substr(name.size() - kTemporaryDigits - kBesideMark.size(), kBesideMark.size()) ==
               kBesideMark &&
           AreTemporaryDigits(name.substr(name.size() - kTemporaryDigits));
}

std::string PutInPlace(const std::string& temporary, const std::string& target) {
    std::error_code renamed;
    fs::rename(temporary, target, renamed);
    if (renamed) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return "cannot be put in place: " + renamed.message();
    }
    platform::FlushFolderToDisk(UpdaterChars(FolderOf(target)));
    return {};
}

bool IsTemporaryName(std::string_view name) {
    return name.size() == kTemporaryPrefix.size() + kTemporaryDigits &&
           name.substr(0, kTemporaryPrefix.size()) == kTemporaryPrefix &&
           AreTemporaryDigits(name.substr(kTemporaryPrefix.size()));
}

std::vector<Problem> WriteManifest(const std::string& text, const WrittenFileCheck& check) {
    return WriteReplacing(kManifestFileName, text, check);
}

std::vector<Problem> WriteReplacing(const std::string& target, const std::string& text,
                                    const WrittenFileCheck& check) {
    return Replace(target, kTemporaryPrefix, text, check);
}

std::vector<Problem> WriteReplacingBeside(const std::string& target, const std::string& text,
                                          const WrittenFileCheck& check) {
    return Replace(target, TemporaryPrefixBeside(target), text, check);
}

}  // namespace vl::publish
