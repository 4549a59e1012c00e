// A window's design as data, in the units the designs are drawn in: twips (1440 to
// the inch, 15 to a pixel at 96 DPI). The window system turns a design into a window
// (see layout.h for the one conversion to pixels); the forms in ui/ each hold one
// design table and nothing else about their looks.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pellorin {

enum class BorderKind {
  kSizable,      // resizable frame with a caption
  kFixedDialog,  // dialog frame, cannot be resized
};

enum class ControlKind { kCommandButton, kTextBox };

struct TwipsPoint {
  int x = 0;
  int y = 0;
};

struct TwipsRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// How a text box behaves; command buttons ignore it.
struct TextBoxFlags {
  bool multiLine = false;      // several lines, words wrapped at the right edge
  bool readOnly = false;
  bool menuBackground = false; // painted in the system colour of menu backgrounds
};

struct ControlDesign {
  std::wstring name;
  ControlKind kind = ControlKind::kCommandButton;
  std::wstring caption;
  TwipsRect rect;
  int tabIndex = 0;
  bool tabStop = true;
  TextBoxFlags textBox;
};

// A menu title with its items, or an item (no items of its own). `caption` marks
// the access key with an ampersand.
struct MenuDesign {
  std::wstring name;
  std::wstring caption;
  std::vector<MenuDesign> items;
};

struct FormDesign {
  std::wstring name;
  std::wstring caption;
  int clientWidth = 0;   // twips, below the menu bar
  int clientHeight = 0;
  BorderKind border = BorderKind::kSizable;
  bool minButton = true;
  bool maxButton = true;
  bool showInTaskbar = true;
  // Screen position of the client area's top-left corner; none lets the window
  // system choose.
  std::optional<TwipsPoint> clientPosition;
  std::vector<ControlDesign> controls;
  std::vector<MenuDesign> menus;
};

}  // namespace pellorin
