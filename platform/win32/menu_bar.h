// A window's menu bar built from its design: each title a popup of its items, each
// item given a command id so that WM_COMMAND can be traced back to its name.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "platform/form_design.h"

namespace pellorin {

// Returns null when `menus` is empty. Item ids count up from `firstId`; `commands`
// receives id -> item name.
HMENU createMenuBar(const std::vector<MenuDesign>& menus, int firstId,
                    std::map<int, std::wstring>& commands);

}  // namespace pellorin
