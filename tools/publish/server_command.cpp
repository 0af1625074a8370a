// The server commands. Everything is read and checked before the first file
// is written, and files go in the order clients must find them: objects,
// then candidates, then manifests, then rollout files.

#include "engine/rollout_file.h"
#include "tools/publish/commands.h"
#include "tools/publish/publishing.h"
#include "tools/publish/release_folder.h"
#include "tools/publish/report.h"
#include "tools/publish/rollout_words.h"
#include "tools/publish/server_state.h"
#include "tools/publish/server_write.h"
#include "tools/publish/stream_digest.h"

namespace vl::publish {

namespace {

using Action = ServerCommand::Action;

std::string Short(const std::string& digest) { return digest.substr(0, 8); }

std::string Count(std::size_t count, const std::string& what) {
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

void ReportWritten(const ServerWriter& writer, bool dryRun) {
    if (dryRun) return;
    std::string text = "wrote " + Count(writer.objectsWritten(), "object") + " (" +
                       std::to_string(writer.objectsKept()) + " already there)";
    if (writer.copied() > 0) text += " and " + Count(writer.copied(), "file") + " of the path tree";
    ReportError(text);
}

bool WriteObjects(const PreparedManifest& release, ServerWriter* writer) {
    for (const ManifestEntry& line : release.lines) {
        if (!line.placeholder && !writer->Object(line.diskPath, line.digest)) return false;
    }
    return true;
}

// Old updaters fetch a stable release's files by their paths: they must be
// in place before the manifest that lists them.
bool WritePathTree(const std::vector<ListedFile>& files, bool fromObjects, ServerWriter* writer) {
    for (const ListedFile& file : files) {
        const bool written =
            file.folder
                ? writer->Folder(file.path)
                : writer->Copy(fromObjects ? writer->At(ObjectPath(file.digest)) : file.path,
                               file.path, file.digest);
        if (!written) return false;
    }
    return true;
}

std::vector<ListedFile> FilesOf(const PreparedManifest& release) {
    std::vector<ListedFile> files;
    for (const ManifestEntry& line : release.lines) {
        files.push_back(ListedFile{line.digest, line.diskPath, line.placeholder});
    }
    return files;
}

bool WriteRollout(const Server& server, const Rollout& rollout, ServerWriter* writer) {
    return WriteSigned(server, writer, RolloutPath(server.channel), RolloutText(rollout), {});
}

std::string Describe(const Server& server) {
    return "the rollout of release " + Short(server.rollout.candidate) + " in the channel " +
           server.channel + " is " + std::string(RolloutStateName(server.rollout.state));
}

bool EnterRelease(const ServerCommand& command, PreparedManifest* release) {
    return EnterReleaseFolder(command.release) && PrepareManifest(command.release, release);
}

int PublishChannel(const ServerCommand& command, Server& server) {
    const bool closing = server.hasRollout && server.rollout.state != RolloutState::Closed;
    const std::string manifestPath = ChannelManifestPath(server.channel);
    PreparedManifest release;
    if (!ClockAllows(server, manifestPath) ||
        (closing && !ClockAllows(server, RolloutPath(server.channel))) ||
        !EnterRelease(command, &release)) {
        return kExitFailed;
    }
    ServerWriter writer(server.root, command.dryRun);
    Rollout closed = server.rollout;
    closed.state = RolloutState::Closed;
    if (!WriteObjects(release, &writer) ||
        (server.channel == kStableChannel && !WritePathTree(FilesOf(release), false, &writer)) ||
        !WriteSigned(server, &writer, manifestPath, release.text, ManifestFields(server.channel)) ||
        (closing && !WriteRollout(server, closed, &writer))) {
        return kExitFailed;
    }
    ReportWritten(writer, command.dryRun);
    std::size_t files = 0;
    for (const ManifestEntry& line : release.lines) files += line.placeholder ? 0 : 1;
    SayChannelRelease(server.channel, DigestOfBytes(release.text), files,
                      closing ? &closed : nullptr);
    return kExitDone;
}

// A candidate's signature names one channel: the same release may be a
// candidate of another channel only once that channel's rollout no longer
// holds it.
bool CandidateSignatureWanted(const Server& server, const std::string& digest,
                              const std::string& text, bool* wanted) {
    std::string signature;
    std::string comment;
    *wanted = true;
    if (!ReadWholeFile(server.root + "/" + CandidatePath(digest) + ".minisig", &signature) ||
        !IsOwnSignature(server.key, signature, text, &comment)) {
        return true;
    }
    const std::string other = ChannelOf(comment);
    if (other == server.channel && IsCandidateSignature(comment)) {
        *wanted = false;
        return true;
    }
    Rollout held;
    std::string rolloutText;
    std::string why;
    if (IsChannelName(other) &&
        ReadWholeFile(server.root + "/" + RolloutPath(other), &rolloutText) &&
        ParseRollout(rolloutText, &held, &why) && held.candidate == digest &&
        held.state != RolloutState::Closed) {
        return Refuse("release " + Short(digest) + " is a candidate of the channel " + other +
                      ", whose rollout is " + std::string(RolloutStateName(held.state)) +
                      "; promote it there, or publish a newer release to " + other + ", first");
    }
    return true;
}

int StartRollout(const ServerCommand& command, Server& server) {
    Rollout rollout;
    rollout.channel = server.channel;
    if (!ReadShares(command, server.now, &rollout)) return kExitFailed;
    if (server.hasRollout && (server.rollout.state == RolloutState::Active ||
                              server.rollout.state == RolloutState::Paused)) {
        Refuse(Describe(server) + "; halt or promote it before starting another");
        return kExitFailed;
    }
    PreparedManifest release;
    if (!ClockAllows(server, RolloutPath(server.channel)) || !EnterRelease(command, &release)) {
        return kExitFailed;
    }
    rollout.candidate = DigestOfBytes(release.text);
    if (server.hasRollout && server.rollout.state == RolloutState::Halted &&
        server.rollout.candidate == rollout.candidate) {
        Refuse(Describe(server) + ", which is final for that release");
        return kExitFailed;
    }
    bool signatureWanted = true;
    if (!CandidateSignatureWanted(server, rollout.candidate, release.text, &signatureWanted)) {
        return kExitFailed;
    }
    const std::string candidatePath = CandidatePath(rollout.candidate);
    std::string present;
    const bool candidateThere =
        ReadWholeFile(server.root + "/" + candidatePath, &present) && present == release.text;
    ServerWriter writer(server.root, command.dryRun);
    // The candidate's bytes go first: nothing names them before the rollout
    // file does, which comes last.
    if (!WriteObjects(release, &writer) ||
        (!candidateThere && !writer.Text(candidatePath, release.text)) ||
        (signatureWanted && !writer.Text(candidatePath + ".minisig",
                                         SignatureText(server.key, release.text, server.now,
                                                       rollout.candidate + ".txt",
                                                       CandidateFields(server.channel)))) ||
        !WriteRollout(server, rollout, &writer)) {
        return kExitFailed;
    }
    ReportWritten(writer, command.dryRun);
    SayRollout(rollout, server.manifestDigest, server.now);
    return kExitDone;
}

// Pause, halt and raise: the same candidate in another state.
int ChangeRollout(const ServerCommand& command, Server& server) {
    if (!server.hasRollout) {
        Refuse("the channel " + server.channel + " has no rollout (no " +
               Quoted(RolloutPath(server.channel)) + ")");
        return kExitFailed;
    }
    const RolloutState state = server.rollout.state;
    const bool running = state == RolloutState::Active || state == RolloutState::Paused;
    Rollout next = server.rollout;
    if (command.action == Action::Pause) {
        next.state = RolloutState::Paused;
        if (state != RolloutState::Active) {
            Refuse(Describe(server) + "; only an active rollout pauses");
            return kExitFailed;
        }
    } else if (command.action == Action::Halt) {
        next.state = RolloutState::Halted;
        if (!running) {
            Refuse(Describe(server) + "; only an active or paused rollout halts");
            return kExitFailed;
        }
    } else {
        next.state = RolloutState::Active;
        if (!ReadShares(command, server.now, &next)) return kExitFailed;
        if (!running) {
            Refuse(Describe(server) + "; only an active or paused rollout goes on");
            return kExitFailed;
        }
        // Steps whose time has come are spent, and a later step below the
        // new share would take back what was just given.
        next.steps.clear();
        for (const RolloutStep& step : server.rollout.steps) {
            if (step.at > server.now && step.share > next.share) next.steps.push_back(step);
        }
    }
    ServerWriter writer(server.root, command.dryRun);
    if (!ClockAllows(server, RolloutPath(server.channel)) || !WriteRollout(server, next, &writer)) {
        return kExitFailed;
    }
    SayRollout(next, server.manifestDigest, server.now);
    return kExitDone;
}

int PromoteRollout(const ServerCommand& command, Server& server) {
    if (!server.hasRollout) {
        Refuse("the channel " + server.channel + " has no rollout (no " +
               Quoted(RolloutPath(server.channel)) + ")");
        return kExitFailed;
    }
    // A halted candidate may still be promoted: a halt gives the publisher
    // time to look, and what it finds may be that the release is sound.
    if (server.rollout.state == RolloutState::Closed) {
        Refuse(Describe(server) + "; a closed rollout is not promoted again");
        return kExitFailed;
    }
    const std::string manifestPath = ChannelManifestPath(server.channel);
    std::string bytes;
    std::vector<ListedFile> files;
    if (!ReadCandidate(server, &bytes, &files) || !ClockAllows(server, manifestPath) ||
        !ClockAllows(server, RolloutPath(server.channel))) {
        return kExitFailed;
    }
    Rollout closed = server.rollout;
    closed.state = RolloutState::Closed;
    ServerWriter writer(server.root, command.dryRun);
    if ((server.channel == kStableChannel && !WritePathTree(files, true, &writer)) ||
        !WriteSigned(server, &writer, manifestPath, bytes, ManifestFields(server.channel)) ||
        !WriteRollout(server, closed, &writer)) {
        return kExitFailed;
    }
    ReportWritten(writer, command.dryRun);
    SayPromoted(closed);
    return kExitDone;
}

}  // namespace

int RunServerCommand(const ServerCommand& command) {
    Server server;
    if (!OpenServer(command, &server)) return kExitFailed;
    switch (command.action) {
        case Action::Channel:
            return PublishChannel(command, server);
        case Action::Start:
            return StartRollout(command, server);
        case Action::Promote:
            return PromoteRollout(command, server);
        default:
            return ChangeRollout(command, server);
    }
}

}  // namespace vl::publish
