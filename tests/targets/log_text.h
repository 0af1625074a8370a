// Reading an activity log back: UTF-16LE after a two-byte mark.
#pragma once

#include <string>

namespace vltest {

// The log's text after its byte-order mark, as UTF-8.
std::string LogText(const std::string& bytes);

}  // namespace vltest
