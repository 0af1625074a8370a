// The INI library's code for the document type the program uses. Debian's
// Linux package ships it compiled; the Windows build compiles it here.
#define SI_IMPLEMENTATION
#include "platform/ini_document.h"

template class CSimpleIniTempl<char16_t, SI_NoCase<char16_t>, SI_ConvertW<char16_t>>;
