/*
 * Decides whether a relative path would land on something the updater keeps for itself. The path
 * and the reserved file names go through the same folding, so case, the kind of slash and trailing
 * dots or blanks make no difference. NamesProgramFile then rebuilds the path one component at a
 * time and tests each prefix, which also catches a reserved file name used as a folder.
 */
#include "runtime/program_file_rules.h"

#include "platform/text.h"
#include "runtime/program_files.h"

namespace vl {

namespace {

using platform::ToLowerAscii;

// Splits at either slash and folds each name by itself: "Lib\.\Data. /A.TXT" gives "lib", "data"
// and "a.txt".
std::vector<std::u16string> FoldedComponents(std::u16string_view path) {
    std::vector<std::u16string> components;
    size_t start = 0;
    for (;;) {
        const size_t end = path.find_first_of(u"\\/", start);
        std::u16string_view name =
            path.substr(start, end == std::u16string_view::npos ? end : end - start);
        if (name != u".") {
            // Windows drops these from the end of every name.
            while (!name.empty() && (name.back() == u'.' || name.back() == u' ')) {
                name.remove_suffix(1);
            }
        }
        if (!name.empty() && name != u".") components.push_back(ToLowerAscii(name));
        if (end == std::u16string_view::npos) return components;
        start = end + 1;
    }
}

// The fixed names, folded once: the scan asks for every line.
const std::vector<std::u16string>& FoldedFixedNames() {
    // Built on the first call, which the language makes safe between threads. The empty
    // application name leaves out that program's own log, so NamesProgramFile compares it
    // separately.
    static const std::vector<std::u16string> names = [] {
        std::vector<std::u16string> folded;
        for (const std::u16string& name : ProgramFileNames(u"")) {
            folded.push_back(FoldRelativePath(name));
        }
        return folded;
    }();
    return names;
}

}  // namespace

std::u16string FoldRelativePath(std::u16string_view relativePath) {
    std::u16string folded;
    for (const std::u16string& name : FoldedComponents(relativePath)) {
        if (!folded.empty()) folded += u'\\';
        folded += name;
    }
    return folded;
}

std::vector<std::u16string> ProgramFileNames(std::u16string_view appName) {
    const std::u16string_view updater = kUpdaterFile;
    std::vector<std::u16string> names = {
        kManifestFile,    kUpdaterNewFile,
        kUpdaterOldFile,  kConsoleCompanionOldFile,
        kUpdateIniFile,   kProxyIniFile,
        kServerIniFile,   kManifestTagFile,
        kRolloutCopyFile, std::u16string(updater.substr(0, updater.rfind(u'.'))) + kLogExtension,
    };
    const std::u16string appLog = std::u16string(appName) + kLogExtension;
    // names.back() is the updater's own log here, so that entry must stay last in the list above;
    // the test keeps the same log from being listed twice.
    if (!appName.empty() && ToLowerAscii(appLog) != ToLowerAscii(names.back()))
        names.push_back(appLog);
    return names;
}

bool NamesProgramFile(std::u16string_view relativePath, std::u16string_view appName) {
    const std::u16string mark = ToLowerAscii(kTemporaryMark);
    const std::vector<std::u16string>& own = FoldedFixedNames();
    const std::u16string appLog = FoldRelativePath(std::u16string(appName) + kLogExtension);
    const std::u16string updater = ToLowerAscii(kUpdaterFile);
    const std::u16string config = ToLowerAscii(kConfigFolder);
    const std::u16string server = ToLowerAscii(kServerFolder);

    const std::vector<std::u16string> components = FoldedComponents(relativePath);
    std::u16string prefix;
    for (size_t i = 0; i < components.size(); ++i) {
        // The mark counts anywhere within a name and at any depth, folders included.
        if (components[i].find(mark) != std::u16string::npos) return true;
        if (i == 0 && components[0] == server) return true;
        if (!prefix.empty()) prefix += u'\\';
        prefix += components[i];
        // Comparing the prefix at each step, not just the whole path, refuses a path that goes on
        // below a reserved name.
        for (const std::u16string& name : own) {
            if (prefix == name) return true;
        }
        // With no application name appLog would be the bare extension, and a file of that name
        // would be refused for no reason.
        if (!appName.empty() && prefix == appLog) return true;
        const bool last = i + 1 == components.size();
        // The updater's own file passes as the last component and is refused only as a folder; the
        // config folder is the opposite case, refused as a file while other names below it may
        // pass.
        if (!last && prefix == updater) return true;
        if (last && prefix == config) return true;
    }
    return false;
}

}  // namespace vl
