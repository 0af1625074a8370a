#include "engine/update_state.h"

#include "platform/file.h"
#include "platform/path.h"
#include "runtime/program_files.h"

namespace vl {

std::unique_ptr<UpdateState> LoadUpdateState() {
    auto state = std::make_unique<UpdateState>();
    platform::LoadIniFile(state->document, kUpdateIniFile);
    return state;
}

bool IsUpdateDirty(const UpdateState& state) {
    const char16_t* value = state.document.GetValue(kStateSection, kStateDirty, nullptr);
    if (value == nullptr) return true;
    switch (value[0]) {
        case u'0':
        case u'F':
        case u'f':
        case u'N':
        case u'n':
            return false;
        case u'O':
        case u'o':
            return !(value[1] == u'F' || value[1] == u'f');
        default:
            return true;
    }
}

std::u16string GetStateValue(const UpdateState& state, const char16_t* key) {
    const char16_t* value = state.document.GetValue(kStateSection, key, nullptr);
    return value == nullptr ? std::u16string() : std::u16string(value);
}

void SetStateValue(UpdateState& state, const char16_t* key, const std::u16string& value) {
    state.document.SetValue(kStateSection, key, value.c_str());
}

bool SaveUpdateState(const UpdateState& state) {
    return platform::SaveIniFile(state.document, kUpdateIniFile);
}

bool SaveUpdateStateDurably(const UpdateState& state) {
    platform::CreateFolder(kConfigFolder);
    if (!SaveUpdateState(state)) return false;
    platform::FlushFolderToDisk(kConfigFolder);
    return true;
}

void MarkUpdateDirty() {
    std::unique_ptr<UpdateState> state = LoadUpdateState();
    SetStateValue(*state, kStateDirty, u"true");
    SaveUpdateState(*state);
}

}  // namespace vl
