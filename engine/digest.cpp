/*
 * Reads whole files into memory and computes MD5 digests, either from a file or from bytes handed
 * over as they arrive. Both digest paths take a platform::Md5Hash through Begin, Update and Finish
 * and end in HexDigest, so their texts can be compared directly. Callers' output parameters are
 * written only on success.
 */
#include "engine/digest.h"

#include <memory>
#include <new>

#include "platform/file.h"
#include "platform/md5.h"
#include "platform/memory.h"

namespace vl {

namespace {

// Lies outside ReadWholeFileResult; ReadWholeFile replaces it before a caller can see it.
constexpr int kReadTooLarge = 100;  // internal: 4 GiB or more
constexpr size_t kPieceSize = 1u << 20;

int ReadWhole(std::u16string_view path, unsigned char** buffer, std::uint32_t* length) {
    platform::File file = platform::File::OpenForReading(path);
    if (!file.IsOpen()) return kReadCannotOpen;
    std::uint64_t size = 0;
    if (!file.GetSize(&size)) return kReadCannotOpen;
    // A size of 4294967295 still passes. Refusing more before the allocation means that the cast
    // to 32 bits below never cuts the size.
    if (size > UINT32_MAX) return kReadTooLarge;
    // An empty file still gets a buffer of its own.
    auto* data = static_cast<unsigned char*>(platform::AllocateFileBuffer(size));
    if (data == nullptr) return kReadNoMemory;
    size_t got = 0;
    // A read that succeeds but delivers too little is also a failure. The buffer is freed here
    // because the caller takes ownership only with kReadOk.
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
        // The high half comes first: the byte 0x3A becomes "3" and then "a".
        out += kHex[value[i] >> 4];
        out += kHex[value[i] & 0xF];
    }
    return out;
}

// The file is digested piece by piece: memory stays at one piece whatever
// the file's size (a server chooses the sizes), and a piece of this size
// keeps the reads few enough to run as fast as a whole-file read.
HashFileResult HashInPieces(const platform::File& file, platform::Md5Hash* hash) {
    std::uint64_t size = 0;
    if (!file.GetSize(&size)) return HashFileResult::CannotRead;
    std::unique_ptr<unsigned char[]> piece(new (std::nothrow) unsigned char[kPieceSize]);
    if (piece == nullptr) return HashFileResult::CannotRead;
    std::uint64_t done = 0;
    // Progress is counted by what each read delivered, so short reads do no harm. An empty file
    // skips the loop and gets the digest of no bytes.
    while (done < size) {
        size_t got = 0;
        if (!file.Read(piece.get(), kPieceSize, &got)) return HashFileResult::CannotRead;
        // Without this exit, done would stand still and the loop would never end.
        if (got == 0) return HashFileResult::CannotRead;  // the file shrank
        if (hash->Update(piece.get(), got) != platform::Md5Result::Ok)
            return HashFileResult::DataFailed;
        done += got;
    }
    return HashFileResult::Ok;
}

}  // namespace

int ReadWholeFile(std::u16string_view path, unsigned char** buffer, std::uint32_t* length) {
    const int result = ReadWhole(path, buffer, length);
    return result == kReadTooLarge ? kReadNoMemory : result;
}

void FreeWholeFile(unsigned char* buffer) { platform::FreeFileBuffer(buffer); }

HashFileResult HashFile(std::u16string_view path, std::u16string* digest) {
    const platform::File file = platform::File::OpenForReading(path);
    if (!file.IsOpen()) return HashFileResult::CannotRead;
    unsigned char value[16];
    HashFileResult result = HashFileResult::Ok;
    {
        platform::Md5Hash hash;
        const platform::Md5Result begun = hash.Begin();
        // The cast relies on both enums using the same numbers for the same failures; renumbering
        // one alone would report the wrong cause.
        if (begun != platform::Md5Result::Ok) return static_cast<HashFileResult>(begun);
        result = HashInPieces(file, &hash);
        if (result == HashFileResult::Ok && hash.Finish(value) != platform::Md5Result::Ok) {
            result = HashFileResult::ValueFailed;
        }
    }
    if (result == HashFileResult::Ok) *digest = HexDigest(value);
    return result;
}

// hash_ must stay declared before ok_, because this initializer already uses it.
DigestStream::DigestStream() : ok_(hash_.Begin() == platform::Md5Result::Ok) {}

DigestStream::~DigestStream() = default;

void DigestStream::Update(const void* data, size_t size) {
    // A failure sticks: later calls skip the hash, and the caller learns of it only from Finish.
    ok_ = ok_ && hash_.Update(data, size) == platform::Md5Result::Ok;
}

bool DigestStream::Finish(std::u16string* digest) {
    unsigned char value[16];
    if (!ok_ || hash_.Finish(value) != platform::Md5Result::Ok) return false;
    // The value can be taken once; a second Finish returns false.
    ok_ = false;
    *digest = HexDigest(value);
    return true;
}

}  // namespace vl
