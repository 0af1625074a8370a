// The files the updater keeps for itself in the program folder, named once
// here: the updater's own lists (what a manifest may never name) and the
// publisher's refusals are built from these names. Paths are relative to the
// program folder, with "\" between names as the manifest writes them.
#pragma once

namespace vl {

inline constexpr char16_t kManifestFile[] = u"Update.txt";
inline constexpr char16_t kUpdaterFile[] = u"Updater.exe";
inline constexpr char16_t kUpdaterNewFile[] = u"Updater.exe.new";
inline constexpr char16_t kUpdaterOldFile[] = u"Updater.exe.old";
// Windows: the console program beside the updater that shells wait for. It
// waits for the updater it started, so an update may meet it running: its
// new copy is then swapped in and the running one kept under the old name.
inline constexpr char16_t kConsoleCompanionFile[] = u"Updater.com";
inline constexpr char16_t kConsoleCompanionOldFile[] = u"Updater.com.old";
inline constexpr char16_t kConfigFolder[] = u"Config";
inline constexpr char16_t kUpdateIniFile[] = u"Config\\Update.ini";
inline constexpr char16_t kProxyIniFile[] = u"Config\\Proxy.ini";
inline constexpr char16_t kServerIniFile[] = u"Config\\Server.ini";
// The server's validator of the manifest at hand (engine/manifest_tag.h).
inline constexpr char16_t kManifestTagFile[] = u"Config\\Update.tag";
// The channel's rollout file as last accepted (engine/rollout_choice.h).
inline constexpr char16_t kRolloutCopyFile[] = u"Config\\Rollout.txt";
// The server's folder for everything besides the manifest and the listed
// files (patches and their index): no manifest line may name it, and the
// program folder's folder of that name holds the updater's own staging.
inline constexpr char16_t kServerFolder[] = u"Update.d";
// The log is named after the executable: "<name>.log" beside it.
inline constexpr char16_t kLogExtension[] = u".log";

// Every temporary file the updater makes beside a target carries this mark
// in its name: a staged download is the target's name followed by the mark,
// a companion of an atomic rewrite the mark, "-" and a random part. No
// manifest may name such a file.
inline constexpr char16_t kTemporaryMark[] = u".vltmp";

}  // namespace vl
