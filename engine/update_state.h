// The remembered update state, Config\Update.ini (relative to the working
// directory): in section "Last", the digest of the last applied manifest
// ("Hash"), whether its files must be examined again ("Dirty"), and the start
// time of the last run that found nothing to do or completed ("Time").
//
// Each user loads its own document; nothing is shared between threads.
#pragma once

#include <memory>
#include <string>

#include "platform/ini_document.h"

namespace vl {

inline constexpr char16_t kStateSection[] = u"Last";
inline constexpr char16_t kStateHash[] = u"Hash";
inline constexpr char16_t kStateDirty[] = u"Dirty";
inline constexpr char16_t kStateTime[] = u"Time";

struct UpdateState {
    UpdateState() { platform::PrepareIniDocument(document); }
    platform::IniDocument document;
};

// A new document loaded from the file. A missing, unreadable or damaged file
// leaves it empty or partly filled; nothing is reported.
std::unique_ptr<UpdateState> LoadUpdateState();

// False only when "Dirty" begins with 0, F, f, N or n, or with O or o followed
// by F or f; true otherwise, also when it is missing or empty.
bool IsUpdateDirty(const UpdateState& state);

// The value of a key in section "Last", empty when missing.
std::u16string GetStateValue(const UpdateState& state, const char16_t* key);

// Replaces a key's value in place, or appends the key (and the section).
void SetStateValue(UpdateState& state, const char16_t* key, const std::u16string& value);

// Writes the document to the file. Does not create the Config folder; when
// the file cannot be written nothing is, and a write cut short leaves the old
// file in place. True when the file was written.
bool SaveUpdateState(const UpdateState& state);

// Creates the Config folder when missing, writes the document and makes the
// write durable (the file flushed, the folder's entry synced), so that what
// the state says has reached the disk before the run goes on.
bool SaveUpdateStateDurably(const UpdateState& state);

// Sets "Dirty" to "true" in the file, leaving everything else as it was.
void MarkUpdateDirty();

}  // namespace vl
