// The services the program needs of the window system it runs on, with no trace of
// that system in the interface: application folder and title, window lifetime,
// the message box, the two file services and keeping the windows alive during
// long work. platform/win32 implements it for
// Windows; tests use a fake that keeps files in memory.
#pragma once

#include <string>

#include "platform/form.h"

namespace pellorin {

class Runtime {
 public:
  virtual ~Runtime() = default;

  // The folder holding the executable, without a trailing separator except at a
  // drive's root ("C:\").
  virtual std::wstring appFolder() = 0;

  // "Pellorin": titles every message box.
  virtual std::wstring appTitle() = 0;

  // Loads `form` if it is not loaded (raising its Load event before it is first
  // shown) and shows it, without owner and without modality; brings it to the
  // front when it is already loaded.
  virtual void show(Form& form) = 0;

  // Closes the window of `form`; the form object stays for a later show. The
  // program ends when no window is loaded any more.
  virtual void unload(Form& form) = 0;

  // Shows `prompt` with an OK button and no icon, titled with appTitle(), every
  // window of the program inert until it is dismissed.
  virtual void msgBox(const std::wstring& prompt) = 0;

  // Copies the whole file `source` to `destination`, replacing an existing
  // destination in one step: on failure the previous destination is left intact.
  // Throws Failure naming the file concerned.
  virtual void copyFile(const std::wstring& source, const std::wstring& destination) = 0;

  // Throws Failure when `path` is missing or cannot be deleted.
  virtual void deleteFile(const std::wstring& path) = 0;

  // Called often while an event procedure does long work (the engine's progress,
  // between the chunks of a file copy): the windows repaint and answer the window
  // system, so that none shows as not responding, while the user's input is dropped
  // as it is for the rest of the procedure and closing a window is refused. Cheap
  // enough to call every few pages.
  virtual void keepWindowsAlive() = 0;
};

}  // namespace pellorin
