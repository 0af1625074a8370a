// vellacor-publish: the publisher's half of the updater. Turns a release
// folder into the Update.txt that Updater.exe reads, and checks a published
// folder against it.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tools/publish/commands.h"

namespace {

constexpr char kHelp[] =
    "Usage: vellacor-publish RELEASE_DIR\n"
    "       vellacor-publish [--patches-from OLD_RELEASE_DIR]... RELEASE_DIR\n"
    "       vellacor-publish --verify RELEASE_DIR\n"
    "       vellacor-publish --verify -P PUBLIC_KEY RELEASE_DIR\n"
    "       vellacor-publish --sign SECRET_KEY_FILE RELEASE_DIR\n"
    "       vellacor-publish --publish-and-sign SECRET_KEY_FILE RELEASE_DIR\n"
    "       vellacor-publish --publish-and-sign SECRET_KEY_FILE\n"
    "                        [--patches-from OLD_RELEASE_DIR]... RELEASE_DIR\n"
    "       vellacor-publish channel --key SECRET_KEY_FILE [--dry-run]\n"
    "                        SERVER_DIR CHANNEL RELEASE_DIR\n"
    "       vellacor-publish rollout start --key SECRET_KEY_FILE [--channel NAME]\n"
    "                        [--dry-run] [--step WHEN PERCENT]...\n"
    "                        SERVER_DIR RELEASE_DIR PERCENT\n"
    "       vellacor-publish rollout raise --key SECRET_KEY_FILE [--channel NAME]\n"
    "                        [--dry-run] SERVER_DIR PERCENT\n"
    "       vellacor-publish rollout pause|halt|promote --key SECRET_KEY_FILE\n"
    "                        [--channel NAME] [--dry-run] SERVER_DIR\n"
    "       vellacor-publish --help\n"
    "\n"
    "Writes RELEASE_DIR/Update.txt, the manifest that Updater.exe reads: one line\n"
    "for every file below the folder and one for every empty folder, sorted by the\n"
    "bytes of the path (the folder Update.d at the top is this tool's own output\n"
    "and never listed):\n"
    "  <lowercase MD5 of the file>, four blanks, <path with \\ between names>, LF\n"
    "An empty folder is listed as <folder>\\.placeholder with the MD5 of no bytes.\n"
    "The new Update.txt is written beside the old one, read back with the updater's\n"
    "own reader and only then renamed into place. Names may use any script in\n"
    "UTF-8. A name that the updater would refuse or change (not valid UTF-8, a\n"
    "control character, \\ : < > \" | ? *, a blank at either end, a final dot, a\n"
    "Windows device name, two names differing only in case, a line too long, an\n"
    "unsafe path, one of the updater's own files), a link that leaves the folder,\n"
    "or a file that cannot be read is named on standard error and nothing is\n"
    "written. An Update.txt.minisig is removed whenever the new Update.txt\n"
    "differs in any byte from the one it replaces (and kept when they are the\n"
    "same): a signature of the earlier manifest would make clients refuse the\n"
    "new one. Sign again afterwards, or use --publish-and-sign.\n"
    "\n"
    "  --verify   compare the folder with its Update.txt and list on standard\n"
    "             output every file that differs from its line, is missing, or\n"
    "             is not listed. The updater's own files (Updater.log, the Config\n"
    "             INI files) are not missed, so a program folder can be verified.\n"
    "             With -P (or --public-key) and a minisign public key (the RW...\n"
    "             line), Update.txt.minisig must also be a valid signature of\n"
    "             Update.txt by that key.\n"
    "  --patches-from OLD_RELEASE_DIR\n"
    "             also write patches for the clients of an earlier release (a\n"
    "             release folder, published or not; its files are digested, its\n"
    "             Update.txt is not read); may be given once per earlier release.\n"
    "             Every file whose content differs from the old file of the same\n"
    "             path gets Update.d/patches/<old MD5>-<new MD5>.zst (zstd -19\n"
    "             --patch-from, with a checksum), decoded again and compared with\n"
    "             the new file before it is put in place; one already there that\n"
    "             gives the new file is kept. Empty files, files of 2 GiB or more\n"
    "             and patches larger than 4/5 of their file get none. Then\n"
    "             Update.d/patches.txt, the index of the patches and of the\n"
    "             Update.txt they belong to, is written after Update.txt, and an\n"
    "             Update.d/patches.txt.minisig goes whenever the index changes.\n"
    "             Each earlier release gets a line on standard error: its changed\n"
    "             files, their bytes, and the bytes with patches. Patches that no\n"
    "             index names any more are never removed\n"
    "  --sign     write RELEASE_DIR/Update.txt.minisig, minisign's signature of\n"
    "             its Update.txt, with a minisign secret key made without a\n"
    "             password (minisign -G -W); for a key with a password use\n"
    "             minisign -Sm Update.txt. Refused, writing nothing, when the\n"
    "             clock is earlier than the time at which the same key signed the\n"
    "             Update.txt.minisig already there: clients that accepted that\n"
    "             signature would refuse this one. When the folder holds\n"
    "             Update.d/patches.txt, Update.d/patches.txt.minisig too\n"
    "  --publish-and-sign\n"
    "             write Update.txt (and with --patches-from the patches and their\n"
    "             index) as without it, then sign as --sign does; the clock is\n"
    "             checked before anything is written\n"
    "  --help     show this text\n"
    "\n"
    "Channels and staged rollouts, on a server folder SERVER_DIR that a static web\n"
    "server serves as it is. Every file goes there by its content as\n"
    "Update.d/objects/<xx>/<MD5>; the stable channel's manifest is the top-level\n"
    "Update.txt with the path tree beside it, all that updaters without channels\n"
    "ever read; another channel's is Update.d/channels/<name>/Update.txt. Each file\n"
    "is written beside its place and renamed into it, and every manifest, candidate\n"
    "and rollout file is signed with the key (its trusted comment names the channel).\n"
    "  channel    publish RELEASE_DIR (its manifest made as above) as the release of\n"
    "             CHANNEL; for stable its files also go into the path tree before\n"
    "             Update.txt. A rollout of that channel that is not closed is closed\n"
    "             after it, so its adopters move to this release too\n"
    "  rollout start\n"
    "             offer RELEASE_DIR to PERCENT of the channel's installations (0 to\n"
    "             100, two decimals at most): its manifest as the candidate\n"
    "             Update.d/releases/<MD5>.txt, then the channel's rollout file,\n"
    "             Update.d/rollout.txt for stable, else\n"
    "             Update.d/channels/<name>/rollout.txt. Each --step raises the share to\n"
    "             PERCENT at WHEN: unix seconds, or +N and m, h or d from now. Refused\n"
    "             while a rollout of the channel is active or paused\n"
    "  rollout raise\n"
    "             an active or paused rollout goes on at PERCENT; steps whose time has\n"
    "             come, and later ones below PERCENT, go\n"
    "  rollout pause\n"
    "             no further installation joins; adopters keep the release\n"
    "  rollout halt\n"
    "             the same, and final for this candidate (it is promoted or passed by\n"
    "             another, never raised again): adopters keep it until a newer one is\n"
    "             published to the channel with `channel`, which moves them back to the\n"
    "             channel's manifest (a newer release, since clients never go to an\n"
    "             older one)\n"
    "  rollout promote\n"
    "             (active, paused or halted) the candidate's very bytes become the channel's "
    "manifest, signed now\n"
    "             (for stable its files first go from Update.d/objects into the path\n"
    "             tree), then the rollout is closed: everyone follows the manifest, and\n"
    "             adopters, who hold it already, fetch nothing\n"
    "  --channel NAME\n"
    "             the channel (1 to 32 of a-z, 0-9 and -); stable when not given\n"
    "  --dry-run  name every file that would be written, in order, and write none\n"
    "Each says on standard output what clients will do. A signature is refused when\n"
    "the same key signed the file there at a later time than the clock says.\n"
    "Upload in the order they are written: Update.d/objects/, then\n"
    "Update.d/releases/, then the path tree and the manifests (each signature just\n"
    "before its file), then the rollout files.\n"
    "\n"
    "Exit code 0: done, nothing differs; 1: refused, failed, or differences found;\n"
    "2: wrong command line.\n"
    "Upload every file first, then Update.d/patches/, then Update.d/patches.txt and\n"
    "its signature, and Update.txt last (with Update.txt.minisig just before it),\n"
    "so that no client reads a manifest or an index whose files are not there yet.\n";

int Usage() {
    std::fputs("vellacor-publish: wrong command line; see vellacor-publish --help\n", stderr);
    return vl::publish::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view first = argc > 1 ? argv[1] : "";
    if (argc == 2 && (first == "--help" || first == "-h")) {
        std::fputs(kHelp, stdout);
        return vl::publish::kExitDone;
    }
    if (argc == 3 && first == "--verify") return vl::publish::RunVerify(argv[2]);
    const std::string_view option = argc > 2 ? argv[2] : "";
    if (argc == 5 && first == "--verify" && (option == "-P" || option == "--public-key")) {
        return vl::publish::RunVerifyWithSignature(argv[4], argv[3]);
    }
    if (argc == 4 && first == "--sign") return vl::publish::RunSign(argv[2], argv[3]);
    // Alone, either word is still the name of a release folder to publish.
    if (argc > 2 && (first == "channel" || first == "rollout")) {
        vl::publish::ServerCommand command;
        if (!vl::publish::ParseServerCommand(std::vector<std::string>(argv + 1, argv + argc),
                                             &command)) {
            return Usage();
        }
        return vl::publish::RunServerCommand(command);
    }
    // Publishing: options with their values, in any order, then the folder.
    std::vector<std::string> oldReleases;
    const char* keyFile = nullptr;
    int at = 1;
    for (; at + 1 < argc; at += 2) {
        const std::string_view name = argv[at];
        if (name == "--patches-from") {
            oldReleases.emplace_back(argv[at + 1]);
        } else if (name == "--publish-and-sign" && keyFile == nullptr) {
            keyFile = argv[at + 1];
        } else {
            return Usage();
        }
    }
    if (at != argc - 1 || argv[at][0] == '\0' || argv[at][0] == '-') return Usage();
    if (keyFile != nullptr) return vl::publish::RunPublishAndSign(keyFile, argv[at], oldReleases);
    return vl::publish::RunPublish(argv[at], oldReleases);
}
