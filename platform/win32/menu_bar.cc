/*
 * Builds a menu bar from the design and records which command id stands for which item.
 */
#include "platform/win32/menu_bar.h"

namespace pellorin {

HMENU createMenuBar(const std::vector<MenuDesign>& menus, int firstId,
                    std::map<int, std::wstring>& commands) {
  if (menus.empty()) return nullptr;
  HMENU bar = CreateMenu();
  // Runs on across titles: from 1000, titles with three and two items get 1000-1002 and 1003-1004.
  int id = firstId;
  for (const MenuDesign& title : menus) {
    HMENU popup = CreatePopupMenu();
    for (const MenuDesign& item : title.items) {
      AppendMenuW(popup, MF_STRING, id, item.caption.c_str());
      commands[id++] = item.name;
    }
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), title.caption.c_str());
  }
  return bar;
}

}  // namespace pellorin
