#include "tools/publish/release_folder.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "tools/publish/report.h"

namespace vl::publish {

bool EnterReleaseFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if (status.type() == fs::file_type::not_found) {
        ReportError("the folder " + Quoted(folder) + " does not exist");
        return false;
    }
    if (error) {
        ReportError("the folder " + Quoted(folder) + " cannot be examined: " + error.message());
        return false;
    }
    if (!fs::is_directory(status)) {
        ReportError(Quoted(folder) + " is not a folder");
        return false;
    }
    fs::current_path(folder, error);
    if (error) {
        ReportError("the folder " + Quoted(folder) + " cannot be entered: " + error.message());
        return false;
    }
    return true;
}

bool ReadWholeFile(const std::string& path, std::string* bytes) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    *bytes = text.str();
    return static_cast<bool>(in);
}

}  // namespace vl::publish
