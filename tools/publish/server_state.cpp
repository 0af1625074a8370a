/*
 * Gathers what a server command needs into one Server value and refuses to go on when any part of
 * it fails its check. OpenServer comes first: it fills in the channel, the time, the key, the root
 * and the rollout that ClockAllows, WriteSigned and ReadCandidate then rely on. ReadCandidate
 * needs a rollout that names a candidate, and ReadShares fills a Rollout from the command's text
 * using the caller's time. Checks report through Refuse, whose false result is handed straight
 * back to the caller.
 */
#include "tools/publish/server_state.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "engine/manifest.h"
#include "tools/publish/manifest_text.h"
#include "tools/publish/release_folder.h"
#include "tools/publish/report.h"
#include "tools/publish/stream_digest.h"

namespace vl::publish {

namespace {

namespace fs = std::filesystem;

// No rollout file is a normal state: the result is true and hasRollout stays false. Only a file
// that parses and names this channel sets the flag, so callers must test it before they use
// server->rollout, which a refused file may have partly filled.
bool ReadRollout(Server* server) {
    const std::string relative = RolloutPath(server->channel);
    const std::string path = server->root + "/" + relative;
    std::error_code error;
    // symlink_status does not follow a link, so a dangling link counts as present. It then fails
    // the size check and is refused instead of passing for no rollout.
    if (!fs::exists(fs::symlink_status(path, error))) return true;
    std::string text;
    std::string why;
    // The size is asked before the file is read, so an oversized file never reaches memory. The
    // call also sets error, which is why error is tested after it.
    if (fs::file_size(path, error) > kRolloutSizeLimit || error) {
        why = "it is no small file";
    } else if (!ReadWholeFile(path, &text)) {
        why = "it cannot be read";
    } else if (ParseRollout(text, &server->rollout, &why)) {
        if (server->rollout.channel == server->channel) {
            server->hasRollout = true;
            return true;
        }
        why = "it names the channel " + server->rollout.channel;
    }
    return Refuse(Quoted(relative) + " is no rollout file of the channel " + server->channel +
                  " (" + why + "); repair or remove it first");
}

// "+30m", "+12h", "+2d" from now, or unix seconds.
bool ParseWhen(const std::string& text, std::int64_t now, std::int64_t* at) {
    const bool relative = !text.empty() && text[0] == '+';
    // Drops the plus sign and the unit: "+30m" has four characters, so two are taken from index 1,
    // giving "30". A lone "+" leaves no digits and is rejected below.
    const std::string digits = relative ? text.substr(1, text.size() - 2) : text;
    // Twelve digits at most keep stoll from throwing, and keep the product with 86400 below
    // 8.64e16, well inside 64 bits.
    if (digits.empty() || digits.size() > 12 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const std::int64_t value = std::stoll(digits);
    if (!relative) {
        *at = value;
        return true;
    }
    const char unit = text.back();
    // With now at 1000, "+2h" gives 1000 + 2 * 3600 = 8200. An unknown unit gets scale 0, which
    // makes the result false; *at is then set but means nothing.
    const std::int64_t scale = unit == 'm' ? 60 : unit == 'h' ? 3600 : unit == 'd' ? 86400 : 0;
    *at = now + value * scale;
    return scale != 0;
}

bool ParseListed(const std::string& line, ListedFile* file) {
    // A line is a digest, four spaces at kDigestLength and a path from kTailStart on. A line that
    // ends at or before kTailStart has no path and fails, so blank lines fail too.
    if (line.size() <= kTailStart || !IsDigestText(line.substr(0, kDigestLength)) ||
        line.compare(kDigestLength, 4, "    ") != 0) {
        return false;
    }
    const std::string path = line.substr(kTailStart);
    const std::u16string chars = UpdaterChars(path);
    // The manifest separates names with a backslash, so a forward slash here is refused. After the
    // replacement below, each "/" in file->path therefore stands for one separator.
    if (!IsUtf8Text(path) || !IsSafeRelativePath(chars) ||
        std::any_of(path.begin(), path.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '/'; })) {
        return false;
    }
    file->digest = line.substr(0, kDigestLength);
    file->path = path;
    std::replace(file->path.begin(), file->path.end(), '\\', '/');
    file->folder = IsPlaceholderPath(chars);
    // A placeholder stands for the folder that holds it, so its last name is cut off:
    // "a/b/<placeholder>" becomes "a/b". A placeholder at the top leaves an empty path, and the
    // line is rejected.
    if (file->folder) {
        const std::size_t slash = file->path.rfind('/');
        file->path = slash == std::string::npos ? std::string() : file->path.substr(0, slash);
    }
    return !file->path.empty();
}

}  // namespace

bool Refuse(const std::string& text) {
    ReportError(text + "; nothing written");
    return false;
}

bool OpenServer(const ServerCommand& command, Server* server) {
    if (!IsChannelName(command.channel)) {
        return Refuse(Quoted(command.channel) +
                      " is no channel name: 1 to 32 of a-z, 0-9 and -, not starting with -");
    }
    server->channel = command.channel;
    // The time is taken once, so that the clock check and the signatures made from this Server
    // agree on it.
    server->now = static_cast<std::int64_t>(std::time(nullptr));
    if (!ReadSecretKey(command.keyFile, &server->key)) return false;
    std::error_code error;
    // Made absolute here because a relative path would mean another folder once the working
    // directory changes.
    const fs::path root = fs::absolute(command.server, error);
    if (error || !fs::is_directory(root, error)) {
        return Refuse("the server folder " + Quoted(command.server) + " is no folder");
    }
    server->root = root.lexically_normal().string();
    // Paths are built as root + "/" + relative, so a trailing slash goes. For the root "/" this
    // leaves an empty string, which still gives correct absolute paths.
    if (!server->root.empty() && server->root.back() == '/') server->root.pop_back();
    std::string manifest;
    if (ReadWholeFile(server->root + "/" + ChannelManifestPath(server->channel), &manifest)) {
        server->manifestDigest = DigestOfBytes(manifest);
    }
    return ReadRollout(server);
}

bool ClockAllows(const Server& server, const std::string& relative) {
    // The full path is for reading the signature; the relative one is what the message shows.
    const std::string signature = relative + ".minisig";
    return ClockAllowsSigningAt(server.key, server.now, server.root + "/" + signature, signature);
}

bool WriteSigned(const Server& server, ServerWriter* writer, const std::string& relative,
                 const std::string& bytes, const std::vector<std::string>& fields) {
    // Without a slash, rfind gives npos and npos + 1 wraps to 0, so the whole of `relative` is the
    // name.
    const std::string name = relative.substr(relative.rfind('/') + 1);
    // The signature goes first, and && stops there if it fails: the bytes are never replaced
    // without their new signature already in place.
    return writer->Text(relative + ".minisig",
                        SignatureText(server.key, bytes, server.now, name, fields)) &&
           writer->Text(relative, bytes);
}

std::vector<std::string> ManifestFields(const std::string& channel) {
    return {kChannelField + channel};
}

// The extra field sits in the signed trusted comment, which tells a candidate's signature from
// that of the channel's manifest.
std::vector<std::string> CandidateFields(const std::string& channel) {
    return {kChannelField + channel, kCandidateField};
}

bool ReadCandidate(const Server& server, std::string* bytes, std::vector<ListedFile>* files) {
    const std::string relative = CandidatePath(server.rollout.candidate);
    if (!ReadWholeFile(server.root + "/" + relative, bytes)) {
        return Refuse("the candidate " + Quoted(relative) + " cannot be read");
    }
    // The file is named by its digest, so altered or truncated content shows here, before any line
    // is parsed.
    if (DigestOfBytes(*bytes) != server.rollout.candidate) {
        return Refuse("the candidate " + Quoted(relative) +
                      " does not have the digest of its name");
    }
    std::size_t number = 0;
    std::vector<Problem> missing;
    for (std::size_t start = 0; start < bytes->size();) {
        std::size_t end = bytes->find('\n', start);
        // The last line may lack its newline. When it has one, start becomes the size and the loop
        // ends without an extra empty line.
        if (end == std::string::npos) end = bytes->size();
        ListedFile file;
        ++number;
        if (!ParseListed(bytes->substr(start, end - start), &file)) {
            return Refuse("line " + std::to_string(number) + " of the candidate " +
                          Quoted(relative) + " is not a manifest line of this tool");
        }
        start = end + 1;
        // DigestOfFile gives an empty string for an object it cannot read, so absent and altered
        // objects both land in `missing`. They are collected rather than refused at once, so that
        // one run names them all.
        if (!file.folder &&
            DigestOfFile(server.root + "/" + ObjectPath(file.digest)) != file.digest) {
            missing.push_back(Problem{file.path, "is not in Update.d/objects with its content"});
        }
        files->push_back(std::move(file));
    }
    ReportProblems(missing);
    return missing.empty() || Refuse("the candidate's files are not all on the server");
}

// Steps are appended to *rollout, so any it already holds are sorted and checked along with the
// new ones. On false the rollout may be partly filled and must not be used.
bool ReadShares(const ServerCommand& command, std::int64_t now, Rollout* rollout) {
    if (!ParseShare(command.percent, &rollout->share)) {
        return Refuse(Quoted(command.percent) +
                      " is no percentage: 0 to 100 with at most two decimals");
    }
    for (const auto& [when, percent] : command.steps) {
        RolloutStep step;
        if (!ParseWhen(when, now, &step.at)) {
            return Refuse(Quoted(when) + " is no time: unix seconds, or +N and m, h or d from now");
        }
        if (!ParseShare(percent, &step.share)) {
            return Refuse(Quoted(percent) +
                          " is no percentage: 0 to 100 with at most two decimals");
        }
        rollout->steps.push_back(step);
    }
    // Sorting puts equal times next to each other, so comparing neighbours finds every duplicate.
    // "+60m" and "+1h" count from the same now and clash, though their texts differ.
    std::sort(rollout->steps.begin(), rollout->steps.end(),
              [](const RolloutStep& a, const RolloutStep& b) { return a.at < b.at; });
    for (std::size_t i = 1; i < rollout->steps.size(); ++i) {
        if (rollout->steps[i].at == rollout->steps[i - 1].at) {
            return Refuse("two steps at " + std::to_string(rollout->steps[i].at));
        }
    }
    return true;
}

}  // namespace vl::publish
