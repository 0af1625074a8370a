#include "engine/manifest_tag.h"

#include <string_view>

#include "engine/digest.h"
#include "engine/release_signature.h"
#include "platform/file.h"
#include "platform/text.h"

namespace vl {

namespace {

constexpr std::string_view kTagHeader = "vellacor-manifest-tag 1";
constexpr size_t kLongestTag = 512;

bool IsDigest(std::string_view text) {
    if (text.size() != 32) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

bool IsPrintable(std::string_view text) {
    for (const char c : text) {
        if (c < 0x20 || c > 0x7E) return false;
    }
    return !text.empty();
}

// The next line of text, without its end; false at the end of the text.
bool NextLine(std::string_view* text, std::string_view* line) {
    const size_t end = text->find('\n');
    if (end == std::string_view::npos) return false;
    *line = text->substr(0, end);
    text->remove_prefix(end + 1);
    return true;
}

}  // namespace

std::u16string TagSourceOf(const std::string& url) {
    DigestStream digest;
    digest.Update(url.data(), url.size());
    std::u16string text;
    return digest.Finish(&text) ? text : std::u16string();
}

bool ReadManifestTag(ManifestTag* tag) {
    std::string bytes;
    if (!ReadBoundedFile(kManifestTagFile, kLongestTag, &bytes)) return false;
    std::string_view text = bytes;
    std::string_view header, source, digest, validator;
    if (!NextLine(&text, &header) || header != kTagHeader || !NextLine(&text, &source) ||
        !IsDigest(source) || !NextLine(&text, &digest) || !IsDigest(digest) ||
        !NextLine(&text, &validator) || !IsPrintable(validator) || !text.empty()) {
        return false;
    }
    tag->source = platform::FromUtf8(source);
    tag->digest = platform::FromUtf8(digest);
    tag->validator = validator;
    return true;
}

void WriteManifestTag(const ManifestTag& tag) {
    const std::string text = std::string(kTagHeader) + "\n" + platform::ToUtf8(tag.source) + "\n" +
                             platform::ToUtf8(tag.digest) + "\n" + tag.validator + "\n";
    if (text.size() > kLongestTag || !platform::ReplaceFileContent(kManifestTagFile, text)) {
        RemoveManifestTag();
    }
}

void RemoveManifestTag() { platform::DeleteFileInside(kManifestTagFile); }

}  // namespace vl
