#include "engine/patch_index.h"

#include <charconv>

#include "engine/control_text.h"

namespace vl {

namespace {

bool ParseSize(std::string_view text, std::uint64_t* value) {
    if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == '0')) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return error == std::errc() && end == text.data() + text.size();
}

std::string Key(std::string_view source, std::string_view target) {
    std::string key(source);
    key += '-';
    key += target;
    return key;
}

}  // namespace

std::string PatchFileName(std::string_view source, std::string_view target) {
    return Key(source, target) + ".zst";
}

std::string PatchIndexText(std::string_view manifestDigest,
                           const std::vector<PatchEntry>& entries) {
    std::string text =
        std::string(kPatchIndexFormat) + "\nmanifest " + std::string(manifestDigest) + "\n";
    for (const PatchEntry& entry : entries) {
        text += entry.target + ' ' + std::to_string(entry.targetSize) + ' ' + entry.source + ' ' +
                entry.codec + ' ' + std::to_string(entry.patchSize) + ' ' + entry.patchDigest +
                '\n';
    }
    return text;
}

bool PatchIndex::Parse(std::string_view text, std::string* why) {
    manifest_.clear();
    entries_.clear();
    std::unordered_map<std::string, PatchEntry> entries;
    std::string manifest;
    size_t number = 0;
    for (const std::string_view line : ControlLines(text)) {
        ++number;
        if (number == 1) {
            if (line != kPatchIndexFormat) {
                *why = "its first line is not \"" + std::string(kPatchIndexFormat) + "\"";
                return false;
            }
            continue;
        }
        const std::vector<std::string_view> fields = ControlFields(line);
        if (number == 2) {
            if (fields.size() != 2 || fields[0] != "manifest" || !IsDigestText(fields[1])) {
                *why = "its second line names no manifest digest";
                return false;
            }
            manifest = fields[1];
            continue;
        }
        PatchEntry entry;
        if (fields.size() != 6 || !IsDigestText(fields[0]) ||
            !ParseSize(fields[1], &entry.targetSize) || !IsDigestText(fields[2]) ||
            fields[3].empty() || !ParseSize(fields[4], &entry.patchSize) ||
            !IsDigestText(fields[5])) {
            *why = "line " + std::to_string(number) + " is not a patch line";
            return false;
        }
        if (fields[3] != kPatchCodecZstd) continue;
        entry.target = fields[0];
        entry.source = fields[2];
        entry.patchDigest = fields[5];
        entries.emplace(Key(entry.source, entry.target), std::move(entry));
    }
    if (manifest.empty()) {
        *why = "it names no manifest digest";
        return false;
    }
    manifest_ = std::move(manifest);
    entries_ = std::move(entries);
    return true;
}

const PatchEntry* PatchIndex::Find(std::string_view source, std::string_view target) const {
    const auto found = entries_.find(Key(source, target));
    return found == entries_.end() ? nullptr : &found->second;
}

}  // namespace vl
