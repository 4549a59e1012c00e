// Screenshots for a person to look at: the part of the screen covered by some
// windows, saved as a 24-bit BMP (the scripts turn them into PNG files).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Saves the smallest screen rectangle holding all `windows`, with a small margin,
// to `path`. Returns false when the file cannot be written.
bool saveScreenshot(const std::wstring& path, const std::vector<HWND>& windows);
