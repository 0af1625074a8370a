/*
 * Finds or creates the per-user folders and checks who owns them and who may enter or change them.
 * Both public lookups try an environment variable first, then the home folder, and end in a check
 * that the result is private. An empty string means failure throughout.
 */
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/user_dirs.h"

namespace platform {

bool IsPrivateFolder(const std::string& path) {
    struct stat st {};
    // lstat does not follow a link at the last component, so a link there fails the folder test.
    if (path.empty() || path[0] != '/' || lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

namespace {

// Creates the folder 0700 when missing; then it must be private.
std::string EnsurePrivateFolder(const std::string& path) {
    // An existing name is no error yet: the check that follows decides whether it is acceptable.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
    return IsPrivateFolder(path) ? path : std::string();
}

// A folder that nobody but this user (or root) can change: nobody else can
// swap what lies below it.
bool IsClosedFolder(const std::string& path, bool create) {
    if (create && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    // Others may read but not write: 0755 passes, 0775 does not.
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           (st.st_uid == geteuid() || st.st_uid == 0) && (st.st_mode & 022) == 0;
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    // An unset or relative HOME falls through to the password database.
    if (home != nullptr && home[0] == '/') return home;
    if (const passwd* pw = getpwuid(geteuid());
        pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/') {
        return pw->pw_dir;
    }
    return std::string();
}

// ~/.cache/vellacor/run-<host>: one per machine, should the home be shared.
std::string HomeRuntimeFolder() {
    std::string path = HomeFolder();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // The home folder itself is checked but not created.
    if (path.empty() || !IsClosedFolder(path, false)) return std::string();
    for (const char* part : {"/.cache", "/vellacor"}) {
        path += part;
        // Each level is checked before the next is made below it, so nobody else can swap a parent
        // in between.
        if (!IsClosedFolder(path, true)) return std::string();
    }
    utsname host{};
    if (uname(&host) != 0) return std::string();
    return EnsurePrivateFolder(path + "/run-" + host.nodename);
}

// Creates the folder and every missing parent; existing ones are left as they are.
bool CreateFolders(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        // Stops at each slash and at the end: /a/b makes /a, then /a/b. Starting at 1 skips the
        // root.
        if (i < path.size() && path[i] != '/') continue;
        if (mkdir(path.substr(0, i).c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace

std::string RuntimeObjectFolder() {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    // An unsuitable folder is passed over, not repaired.
    if (xdg != nullptr && IsPrivateFolder(xdg)) return xdg;
    std::string home = HomeRuntimeFolder();
    if (!home.empty()) return home;
    return EnsurePrivateFolder("/tmp/vellacor-" + std::to_string(geteuid()));
}

std::string UserConfigFolder() {
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative value counts as unset.
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const std::string home = HomeFolder();
        if (home.empty()) return std::string();
        base = home + "/.config";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (!CreateFolders(base)) return std::string();
    return EnsurePrivateFolder(base + "/vellacor");
}

}  // namespace platform
