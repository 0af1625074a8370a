// Text between the program (UTF-16) and the toolkit's strings.
#pragma once

#include <wx/string.h>

#include <string>
#include <string_view>

namespace vl {

wxString ToWx(std::u16string_view text);
std::u16string FromWx(const wxString& text);

}  // namespace vl
