// Quoting one argument so that
// CommandLineToArgvW (and SplitCommandLine) gives it back unchanged.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::u16string QuoteArgument(std::u16string_view arg);

}  // namespace platform
