#include "engine/digest.h"

#include <new>
#include <vector>

#include "platform/file.h"
#include "platform/md5.h"
#include "platform/memory.h"

namespace vl {

namespace {

constexpr int kReadTooLarge = 100;  // internal: 4 GiB or more
constexpr size_t kPieceSize = 64u << 20;

int ReadWhole(std::u16string_view path, unsigned char** buffer, std::uint32_t* length) {
    platform::File file = platform::File::OpenForReading(path);
    if (!file.IsOpen()) return kReadCannotOpen;
    std::uint64_t size = 0;
    if (!file.GetSize(&size)) return kReadCannotOpen;
    if (size > UINT32_MAX) return kReadTooLarge;
    // An empty file still gets a buffer of its own.
    auto* data = static_cast<unsigned char*>(platform::AllocateFileBuffer(size));
    if (data == nullptr) return kReadNoMemory;
    size_t got = 0;
    if (!file.Read(data, size, &got) || got != size) {
        platform::FreeFileBuffer(data);
        return kReadShort;
    }
    *buffer = data;
    *length = static_cast<std::uint32_t>(size);
    return kReadOk;
}

std::u16string HexDigest(const unsigned char* value) {
    static const char16_t kHex[] = u"0123456789abcdef";
    std::u16string out;
    out.reserve(32);
    for (int i = 0; i < 16; ++i) {
        out += kHex[value[i] >> 4];
        out += kHex[value[i] & 0xF];
    }
    return out;
}

// Files too large for one buffer are digested piece by piece, so they get
// their digest like any other instead of stopping every scan that meets them.
int HashInPieces(std::u16string_view path, platform::Md5Hash* hash) {
    platform::File file = platform::File::OpenForReading(path);
    if (!file.IsOpen()) return kHashCannotRead;
    std::uint64_t size = 0;
    if (!file.GetSize(&size)) return kHashCannotRead;
    std::vector<unsigned char> piece;
    try {
        piece.resize(kPieceSize);
    } catch (const std::bad_alloc&) {
        return kHashCannotRead;
    }
    std::uint64_t done = 0;
    while (done < size) {
        size_t got = 0;
        if (!file.Read(piece.data(), piece.size(), &got)) return kHashCannotRead;
        if (got == 0) return kHashCannotRead;  // the file shrank
        if (hash->Update(piece.data(), got) != platform::Md5Result::Ok) return kHashDataFailed;
        done += got;
    }
    return kHashOk;
}

}  // namespace

int ReadWholeFile(std::u16string_view path, unsigned char** buffer, std::uint32_t* length) {
    const int result = ReadWhole(path, buffer, length);
    return result == kReadTooLarge ? kReadNoMemory : result;
}

void FreeWholeFile(unsigned char* buffer) { platform::FreeFileBuffer(buffer); }

int HashFile(std::u16string_view path, std::u16string* digest) {
    unsigned char* buffer = nullptr;
    std::uint32_t length = 0;
    const int read = ReadWhole(path, &buffer, &length);
    if (read != kReadOk && read != kReadTooLarge) return kHashCannotRead;

    int result = kHashOk;
    unsigned char value[16];
    {
        platform::Md5Hash hash;
        const platform::Md5Result begun = hash.Begin();
        if (begun != platform::Md5Result::Ok) {
            result = static_cast<int>(begun);
        } else if (read == kReadTooLarge) {
            result = HashInPieces(path, &hash);
        } else if (hash.Update(buffer, length) != platform::Md5Result::Ok) {
            result = kHashDataFailed;
        }
        if (result == kHashOk && hash.Finish(value) != platform::Md5Result::Ok) {
            result = kHashValueFailed;
        }
    }  // the hash object and its context go before the buffer
    FreeWholeFile(buffer);
    if (result == kHashOk) *digest = HexDigest(value);
    return result;
}

}  // namespace vl
