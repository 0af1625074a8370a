#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/user_dirs.h"

namespace platform {

bool IsPrivateFolder(const std::string& path) {
    struct stat st{};
    if (path.empty() || path[0] != '/' || lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

namespace {

// Creates the folder 0700 when missing; then it must be private.
std::string EnsurePrivateFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
    return IsPrivateFolder(path) ? path : std::string();
}

bool IsOwnFolder(const std::string& path) {
    struct stat st{};
    return !path.empty() && path[0] == '/' && stat(path.c_str(), &st) == 0 &&
           S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 022) == 0;
}

}  // namespace

std::string RuntimeObjectFolder() {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg != nullptr && IsPrivateFolder(xdg)) return xdg;
    return EnsurePrivateFolder("/tmp/vellacor-" + std::to_string(geteuid()));
}

std::string UserConfigFolder() {
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        std::string h;
        if (home != nullptr && home[0] == '/') {
            h = home;
        } else if (const passwd* pw = getpwuid(geteuid()); pw != nullptr && pw->pw_dir != nullptr) {
            h = pw->pw_dir;
        }
        if (h.empty()) return std::string();
        base = h + "/.config";
        if (mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
    }
    if (!IsOwnFolder(base)) return std::string();
    return EnsurePrivateFolder(base + "/vellacor");
}

}  // namespace platform
