// What lets a cut download continue on a later run: beside the staged file
// "<target>.vltmp" lies "<target>.vltmp.tag", one line holding the server's
// validator (a strong ETag or a Last-Modified date) of the version whose
// first bytes the staged file holds. The order of the steps keeps a killed
// run from pairing a validator with bytes of another version: the tag is
// removed before the staged file is emptied or replaced, and written only
// while the staged file is empty, before the first byte of the body that it
// describes. A tag that is cut, or holds anything but one line of printable
// ASCII, is no tag. Whatever it says, the continued file must still match
// its digest before it is placed.
//
// Runs on the caller's thread; the staged file's writer is the only writer.
#pragma once

#include <string>
#include <string_view>

namespace vl {

std::u16string ValidatorPath(std::u16string_view target);

// What lies where a target's tag would be. Only a present one needs removing.
struct KeptTag {
    bool present = false;
    bool usable = false;
    std::string validator;
};

KeptTag ReadKeptTag(std::u16string_view target);
bool ReadValidator(std::u16string_view target, std::string* validator);
bool WriteValidator(std::u16string_view target, const std::string& validator);
void RemoveValidator(std::u16string_view target);

}  // namespace vl
