#include "platform/ini_document.h"

#include "platform/file.h"
#include "platform/text.h"

#include <cerrno>
#include <cstdio>
#include <string>

namespace platform {

namespace {

// The library ends lines the way of the system it runs on; the files are
// shared with the platform they come from, which ends them in CR LF. Where
// the library writes CR LF itself, nothing is added.
class CrLfWriter : public IniDocument::OutputWriter {
  public:
    explicit CrLfWriter(std::string& out) : out_(out) {}
    void Write(const char* text) override {
        for (const char* p = text; *p != '\0'; ++p) {
            if (*p == '\n' && (out_.empty() || out_.back() != '\r')) out_ += '\r';
            out_ += *p;
        }
    }

  private:
    std::string& out_;
};

}  // namespace

void PrepareIniDocument(IniDocument& document) {
    document.SetUnicode(true);
    document.SetMultiKey(false);
    document.SetMultiLine(false);
    document.SetSpaces(true);
}

IniFileRead ReadIniFile(IniDocument& document, std::u16string_view path) {
    errno = 0;
    FILE* file = OpenStdioFile(path, "rb");
    if (file == nullptr) {
        return errno == ENOENT || errno == ENOTDIR ? IniFileRead::kMissing
                                                   : IniFileRead::kUnreadable;
    }
    std::string bytes;
    char block[4096];
    size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes.append(block, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    std::u16string text;
    if (failed || !DecodeSettingsText(bytes, &text)) return IniFileRead::kUnreadable;
    // The library takes UTF-8 bytes in a Unicode document, whatever they came as.
    const std::string utf8 = ToUtf8(text);
    if (document.LoadData(utf8.data(), utf8.size()) < 0) {
        document.Reset();
        return IniFileRead::kUnreadable;
    }
    return IniFileRead::kLoaded;
}

std::string SerializeIni(const IniDocument& document) {
    std::string bytes;
    CrLfWriter writer(bytes);
    document.Save(writer, true);
    return bytes;
}

bool SaveIniFile(const IniDocument& document, std::u16string_view path) {
    return ReplaceFileContent(path, SerializeIni(document));
}

}  // namespace platform
