// What the driver and its hook DLL (probe_hook.cc) agree on: the registered
// message that asks a question, the questions, and the hook's exported name.
#pragma once

constexpr wchar_t kProbeMessage[] = L"PellorinWindowProbe";
constexpr long kProbeMenu = 0;
constexpr long kProbeIcons = 1;
// probeHook is stdcall with 12 bytes of arguments; the export keeps the decoration.
constexpr char kProbeHookExport[] = "probeHook@12";
