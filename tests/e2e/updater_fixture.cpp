/*
 * Builds an installation in one folder and a release in another, then runs the updater between
 * them and reads back what it left. SetUp comes first and points the configuration at a dead port;
 * StartServer later replaces that address with a running nginx. Publish writes the files and
 * manifest that the server hands out, and may run before or after StartServer. Patches build on
 * it: the line PublishPatch returns goes into PublishPatchIndex, which reads the manifest as it
 * stands. RunUpdater and SpawnUpdater share one set of options, so blocking and background runs
 * see the same environment.
 */
#include "updater_fixture.h"

#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include <openssl/evp.h>
#include <sys/stat.h>

#include <thread>

#include "log_text.h"
#include "reference_patch.h"

namespace vltest {

void UpdaterTest::SetUp() {
    runtimeDir_ = root_.Path("run");
    configHome_ = root_.Path("config");
    // Mode 0700 because the XDG rules want a runtime folder that its owner alone can access.
    ASSERT_EQ(mkdir(runtimeDir_.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(configHome_.c_str(), 0700), 0);
    prog_.WriteFile("Updater.exe", ReadFileBytes(VL_BUILD_DIR "/Updater.exe"));
    ASSERT_EQ(chmod(prog_.Path("Updater.exe").c_str(), 0755), 0);
    // Until a test starts its server, nothing listens there: no run ever
    // reaches for the built-in server on the network.
    prog_.WriteFile("Config/Server.ini", "[Server]\r\nUrl = http://127.0.0.1:1/\r\n");
}

void UpdaterTest::StartServerOn(NginxServer& server, const std::string& root,
                                NginxOptions options) {
    // GTEST_SKIP returns from this function only, so a caller has to check for the skip itself
    // before going on.
    if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    options.root = root;
    ASSERT_TRUE(server.Start(options));
}

void UpdaterTest::StartServer(NginxOptions options) {
    StartServerOn(server_, release_.path(), std::move(options));
    // A skip or fatal failure in StartServerOn doesn't unwind to here; without this check the
    // configuration would be pointed at a server that never started.
    if (IsSkipped() || HasFatalFailure()) return;
    prog_.WriteFile("Config/Server.ini", "[Server]\r\nUrl = " + server_.BaseUrl() + "\r\n");
}

std::string Md5Hex(const std::string& bytes) {
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), value, &length, EVP_md5(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
        // High half first: byte 0xA7 gives "a7", so a 16-byte MD5 gives 32 digits.
        out += kHex[value[i] >> 4];
        out += kHex[value[i] & 0xF];
    }
    return out;
}

std::string UpdaterTest::Md5(const std::string& bytes) { return Md5Hex(bytes); }

std::string PatternedBytes(size_t size, char seed) {
    std::string body(size, '\0');
    // Values stay within 64 of the seed. As 13 is odd, i * 13 runs through all 64 remainders
    // before repeating, and i / 1009 shifts the sequence by one every 1009 bytes. From 'A' (65)
    // the first bytes are 65, 78, 91.
    for (size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>(static_cast<size_t>(seed) + (i * 13 + i / 1009) % 64);
    return body;
}

std::vector<std::string> AnswersTo(const std::string& accessLog, const std::string& path) {
    std::vector<std::string> answers;
    // The text around the path makes the match exact: a request for a.txt.vltmp doesn't count as
    // one for a.txt.
    const std::string request = "\"GET /" + path + " HTTP/1.1\" ";
    for (size_t at = 0; (at = accessLog.find(request, at)) != std::string::npos;) {
        at += request.size();
        answers.push_back(accessLog.substr(at, accessLog.find('\n', at) - at));
    }
    return answers;
}

void UpdaterTest::ExpectAnyStagedPartContinues(const std::string& relpath,
                                               const std::string& body) const {
    if (!prog_.Exists(relpath + ".vltmp")) return;
    EXPECT_TRUE(prog_.Exists(relpath + ".vltmp.tag")) << relpath << " staged without a validator";
    // rfind from position 0 tests for a prefix, so an empty staged file passes too.
    EXPECT_EQ(body.rfind(ProgramFile(relpath + ".vltmp"), 0), 0u)
        << relpath << " staged bytes that are not the start of its new content";
}

std::string UpdaterTest::ManifestLine(const std::string& digest, const std::string& path) {
    return digest + "    " + path + "\r\n";
}

void UpdaterTest::Publish(const std::vector<std::pair<std::string, std::string>>& files,
                          const std::map<std::string, std::string>& digests) {
    std::string manifest;
    for (const auto& [path, bytes] : files) {
        std::string local = path;
        for (char& c : local) {
            if (c == '\\') c = '/';
        }
        // A name ending in these 12 characters is listed in the manifest but gets no file. The
        // length test comes first because the subtraction would wrap on a shorter name.
        if (local.size() < 12 || local.substr(local.size() - 12) != ".placeholder") {
            release_.WriteFile(local, bytes);
        }
        // Looked up by the path as the caller wrote it, backslashes included; the manifest keeps
        // that form as well, and only the file on disk uses slashes.
        const auto d = digests.find(path);
        manifest += ManifestLine(d != digests.end() ? d->second : Md5(bytes), path);
    }
    release_.WriteFile("Update.txt", manifest);
}

std::string UpdaterTest::PatchName(const std::string& from, const std::string& to) {
    return Md5(from) + "-" + Md5(to) + ".zst";
}

std::string UpdaterTest::PublishPatch(const std::string& from, const std::string& to, size_t cut) {
    std::string bytes = ReferencePatch(root_, from, to);
    EXPECT_FALSE(bytes.empty());
    // The cut must not exceed the patch's size, or the unsigned subtraction wraps.
    bytes.resize(bytes.size() - cut);
    release_.WriteFile("Update.d/patches/" + PatchName(from, to), bytes);
    // Size and digest are taken after the cut, so the line describes the shortened file exactly,
    // while the first digest and size still belong to the full target.
    return Md5(to) + " " + std::to_string(to.size()) + " " + Md5(from) + " zstd " +
           std::to_string(bytes.size()) + " " + Md5(bytes);
}

void UpdaterTest::PublishPatchIndex(const std::vector<std::string>& lines, std::string manifest) {
    // The digest is fixed at this moment: a later Publish that changes Update.txt leaves the index
    // naming the earlier manifest.
    if (manifest.empty()) manifest = Md5(release_.ReadFile("Update.txt"));
    std::string text = "vellacor-patches 1\nmanifest " + manifest + "\n";
    for (const std::string& line : lines) text += line + "\n";
    release_.WriteFile("Update.d/patches.txt", text);
}

RunOptions UpdaterTest::UpdaterOptions(const std::vector<std::string>& args) const {
    RunOptions options;
    options.argv = {prog_.Path("Updater.exe")};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.workingDirectory = prog_.path();
    options.env["XDG_RUNTIME_DIR"] = runtimeDir_;
    options.env["XDG_CONFIG_HOME"] = configHome_;
    // Keeps the desktop of whoever runs the tests out of it; the window tests set DISPLAY to their
    // own Xvfb through env.
    options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    return options;
}

RunResult UpdaterTest::RunUpdater(const std::vector<std::string>& args,
                                  std::chrono::milliseconds timeout) const {
    RunOptions options = UpdaterOptions(args);
    options.timeout = timeout;
    return vltest::Run(options);
}

SpawnedProcess UpdaterTest::SpawnUpdater(const std::vector<std::string>& args) const {
    return Spawn(UpdaterOptions(args));
}

RunOptions UpdaterTest::HolderOptions(const std::vector<std::string>& args) const {
    RunOptions options;
    options.argv = {VL_BUILD_DIR "/vl_holder"};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    // The same runtime folder as the updater's, so that both processes meet at the same per-user
    // objects.
    options.env["XDG_RUNTIME_DIR"] = runtimeDir_;
    return options;
}

std::vector<std::string> DecodeLogMessages(const std::string& bytes) {
    std::vector<std::string> messages;
    if (bytes.size() < 2 || bytes.substr(0, 2) != "\xFF\xFE") return messages;
    const std::string utf8 = LogText(bytes);
    size_t start = 0;
    // A last line without its line end is dropped, as when the log is read in the middle of a
    // write.
    for (size_t end; (end = utf8.find("\r\n", start)) != std::string::npos; start = end + 2) {
        // Skips the nine characters of time at the front, so each line must have at least that
        // many: one that starts at 0 and ends at 14 yields the 5 characters from 9.
        messages.push_back(utf8.substr(start + 9, end - start - 9));
    }
    return messages;
}

std::vector<std::string> UpdaterTest::LogMessages() const {
    if (!prog_.Exists("Updater.log")) return {};
    return DecodeLogMessages(prog_.ReadFile("Updater.log"));
}

bool UpdaterTest::WaitForStaged(const std::string& relpath,
                                std::chrono::milliseconds timeout) const {
    const std::string staged = prog_.Path(relpath + ".vltmp");
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        std::error_code error;
        // On failure file_size returns the largest value, not 0, so a file that doesn't exist yet
        // would pass the size test without the check of error.
        if (std::filesystem::file_size(staged, error) > 0 && !error) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool WaitForOutput(const SpawnedProcess& process, const std::string& text,
                   std::chrono::milliseconds timeout) {
    // Only the deadline ends the wait early: if the process exits without printing the text, the
    // full timeout still passes.
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (process.Stdout().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace vltest
