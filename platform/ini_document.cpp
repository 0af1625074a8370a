#include "platform/ini_document.h"

#include "platform/file.h"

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

bool LoadIniFile(IniDocument& document, std::u16string_view path) {
    FILE* file = OpenStdioFile(path, "rb");
    if (file == nullptr) return false;
    document.LoadFile(file);
    fclose(file);
    return true;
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
