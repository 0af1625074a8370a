// A virtual display for the Windows programs' windows under Wine (Wine's
// windows are X windows): an Xvfb on a free display number, started before
// the first test of the program and stopped after the last, and xdotool and
// ImageMagick to press keys, click and take pictures on it.
#pragma once

#include <string>

namespace vltest {

// ":N" of the display; empty when it did not start.
const std::string& WineDisplay();

// xdotool with the arguments (shell words), on the display; false when it
// failed. Its output goes to *output when given.
bool Xdo(const std::string& args, std::string* output = nullptr);

// Whether xdotool and ImageMagick's import are installed.
bool DisplayToolsInstalled();

// The shown X window with exactly this title; 0 when none.
unsigned long XWindowByTitle(const std::string& title);

// A picture of the window into the file (PNG).
bool TakeScreenshot(unsigned long xWindow, const std::string& path);

}  // namespace vltest
