// What the driver and its hook DLL (probe_hook.cc) agree on: the registered
// message that asks a question, the questions, and the hook's exported name.
#pragma once

constexpr wchar_t kProbeMessage[] = L"PellorinWindowProbe";
constexpr long kProbeMenu = 0;
constexpr long kProbeIcons = 1;
// A thread message that the program's message loop takes only once it waits for
// input again; the hook answers it by posting kIdleReply to the window in wParam.
constexpr wchar_t kIdleMessage[] = L"PellorinIdleProbe";
constexpr unsigned kIdleReply = 0x8000 + 1;  // WM_APP + 1
// The hooks are stdcall with 12 bytes of arguments; the exports keep the decoration.
constexpr char kProbeHookExport[] = "probeHook@12";
constexpr char kIdleHookExport[] = "idleHook@12";
