// A message box as the VB runtime shows one: owned by the program's window that was
// active, so Windows gives that window the activation and its focus back when the
// box closes, while every window of the program stays inert as long as the box is
// up (an owned box by itself disables only its owner).
#pragma once

#include <windows.h>

#include <string>

void showOwnedMessageBox(const std::wstring& text, const std::wstring& title, UINT type);
