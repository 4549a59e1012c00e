// What the built Pellorin.exe carries, read back from the file: a 32-bit GUI
// program that needs no compiler DLLs, large-address-aware like the Windows
// jettool, its version block, and the application icon as 16x16 and 32x32 images
// of 16 colours.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "driver_config.h"
#include "test_folder.h"

namespace {

// Examines the built program as a file, without running it. PeImage reads headers and imports from
// the raw bytes, VersionBlock goes through the Windows version API, and the icon test loads the
// file as a data-only module. The tests share only the configured path, and each reads the file
// anew. PeImage leaves headers null when its first checks fail, so a test must assert on headers
// before it calls importedDlls, which dereferences it.
class ExecutableTest : public testing::Test {
 protected:
  void SetUp() override {
    if (driverConfig().program.empty()) GTEST_SKIP() << "Pellorin.exe was not built";
  }
  const std::wstring& program() const { return driverConfig().program; }
};

// The PE headers of an image file, checked for bounds as they are read.
struct PeImage {
  std::string bytes;
  const IMAGE_NT_HEADERS32* headers = nullptr;

  explicit PeImage(const std::wstring& path) : bytes(readFileBytes(path)) {
    if (bytes.size() < sizeof(IMAGE_DOS_HEADER)) return;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.data());
    // Passing these checks does not prove a PE signature; the first test compares that itself.
    if (dos->e_magic != IMAGE_DOS_SIGNATURE ||
        size_t(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS32) > bytes.size()) {
      return;
    }
    headers = reinterpret_cast<const IMAGE_NT_HEADERS32*>(bytes.data() + dos->e_lfanew);
  }

  // The file offset of a relative virtual address, or 0 when no section holds it.
  size_t offsetOf(DWORD rva) const {
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(headers);
    for (WORD i = 0; i < headers->FileHeader.NumberOfSections; ++i, ++section) {
      // Measured by the raw size, because addresses past it have no bytes in the file. With a
      // section at 0x2000 whose data starts at file offset 0x600, address 0x2010 gives 0x10 +
      // 0x600 = 0x610.
      if (rva >= section->VirtualAddress && rva < section->VirtualAddress + section->SizeOfRawData) {
        return rva - section->VirtualAddress + section->PointerToRawData;
      }
    }
    return 0;
  }

  // The names of the DLLs the image imports, lower case.
  std::vector<std::string> importedDlls() const {
    std::vector<std::string> names;
    const IMAGE_DATA_DIRECTORY& directory =
        headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    size_t at = offsetOf(directory.VirtualAddress);
    // An offset of 0 means no section holds the import table, and the list stays empty. The size
    // check keeps each descriptor inside the file.
    while (at && at + sizeof(IMAGE_IMPORT_DESCRIPTOR) <= bytes.size()) {
      const auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(bytes.data() + at);
      // A descriptor without a name ends the import table.
      if (entry->Name == 0) break;
      const size_t name = offsetOf(entry->Name);
      if (!name) break;
      // strnlen stops at the end of the file if the name has no terminator.
      std::string dll(bytes.data() + name, strnlen(bytes.data() + name, bytes.size() - name));
      // DLL names may be in any case, while the test searches for lower-case ones. The cast keeps
      // negative char values away from tolower.
      for (char& c : dll) c = char(tolower(static_cast<unsigned char>(c)));
      names.push_back(dll);
      at += sizeof(IMAGE_IMPORT_DESCRIPTOR);
    }
    return names;
  }
};

TEST_F(ExecutableTest, IsA32BitGuiProgramWithoutCompilerDlls) {
  const PeImage image(program());
  ASSERT_NE(image.headers, nullptr) << "not a PE file";
  EXPECT_EQ(image.headers->Signature, DWORD(IMAGE_NT_SIGNATURE));
  EXPECT_EQ(image.headers->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
  EXPECT_EQ(image.headers->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
  EXPECT_EQ(image.headers->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
  const std::vector<std::string> dlls = image.importedDlls();
  EXPECT_FALSE(dlls.empty());
  for (const std::string& dll : dlls) {
    // Matched as parts of a name, so "libgcc" also finds "libgcc_s_dw2-1.dll".
    for (const char* compilerDll : {"libstdc++", "libgcc", "libwinpthread"}) {
      EXPECT_EQ(dll.find(compilerDll), std::string::npos) << dll;
    }
  }
}

// Both 32-bit programs may use the whole address space 64-bit Windows gives them,
// which large databases need.
TEST_F(ExecutableTest, ProgramsAreLargeAddressAware) {
  std::vector<std::wstring> programs{program()};
  if (!driverConfig().jettool.empty()) programs.push_back(driverConfig().jettool);
  for (const std::wstring& path : programs) {
    const PeImage image(path);
    ASSERT_NE(image.headers, nullptr) << "not a PE file";
    EXPECT_TRUE(image.headers->FileHeader.Characteristics & IMAGE_FILE_LARGE_ADDRESS_AWARE)
        << std::string(path.begin(), path.end());
  }
}

// Holds a copy of the version resource. VerQueryValueW returns pointers into data_, so what
// fixed() returns is valid only while this object lives.
class VersionBlock {
 public:
  explicit VersionBlock(const std::wstring& path) {
    DWORD ignored = 0;
    // The size is 0 when the file has no version resource, which leaves data_ empty and present()
    // false.
    data_.resize(GetFileVersionInfoSizeW(path.c_str(), &ignored));
    if (data_.empty() || !GetFileVersionInfoW(path.c_str(), 0, DWORD(data_.size()), data_.data())) {
      data_.clear();
    }
  }
  bool present() const { return !data_.empty(); }

  std::wstring string(const std::wstring& name) const {
    // The key names the language and code page in hex, the same pair the test expects from
    // translations().
    return query(L"\\StringFileInfo\\040904B0\\" + name);
  }
  const VS_FIXEDFILEINFO* fixed() const {
    void* value = nullptr;
    UINT size = 0;
    if (!VerQueryValueW(data_.data(), L"\\", &value, &size) || size < sizeof(VS_FIXEDFILEINFO)) {
      return nullptr;
    }
    return static_cast<const VS_FIXEDFILEINFO*>(value);
  }
  std::vector<DWORD> translations() const {
    void* value = nullptr;
    UINT size = 0;
    if (!VerQueryValueW(data_.data(), L"\\VarFileInfo\\Translation", &value, &size)) return {};
    const auto* words = static_cast<const WORD*>(value);
    std::vector<DWORD> result;
    // Size is in bytes here: one translation is 4 bytes, or two words, and gives one pass. The
    // words 0x0409 and 0x04B0 join to 0x040904B0.
    for (UINT i = 0; i + 1 < size / sizeof(WORD); i += 2) {
      result.push_back(DWORD(words[i]) << 16 | words[i + 1]);
    }
    return result;
  }

 private:
  std::wstring query(const std::wstring& path) const {
    void* value = nullptr;
    UINT size = 0;
    if (!VerQueryValueW(data_.data(), path.c_str(), &value, &size) || size == 0) return L"";
    // For strings the size counts characters with the terminator: "1.00" reports 5 and yields 4.
    // The check for 0 above keeps the subtraction from wrapping.
    return std::wstring(static_cast<const wchar_t*>(value), size - 1);
  }
  mutable std::vector<BYTE> data_;
};

TEST_F(ExecutableTest, VersionBlock) {
  const VersionBlock block(program());
  ASSERT_TRUE(block.present()) << "no version block";
  const struct {
    const wchar_t* name;
    const wchar_t* value;
  } kStrings[] = {
      {L"ProductName", L"Pellorin"},     {L"InternalName", L"Pellorin"},
      {L"OriginalFilename", L"Pellorin.exe"}, {L"FileVersion", L"1.00"},
      {L"ProductVersion", L"1.00"},
  };
  for (const auto& expected : kStrings) {
    EXPECT_EQ(block.string(expected.name), expected.value) << expected.name;
  }
  EXPECT_FALSE(block.string(L"CompanyName").empty());
  EXPECT_EQ(block.translations(), std::vector<DWORD>{0x040904B0});
  const VS_FIXEDFILEINFO* fixed = block.fixed();
  ASSERT_NE(fixed, nullptr);
  // The high word is the major version and the low word the minor one, so this is 1.0.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
}

#pragma pack(push, 2)
// Packed to 2 bytes, an entry takes 14 bytes as in the resource; default alignment would pad it to
// 16 and misread the second entry.
struct IconGroupEntry {  // GRPICONDIRENTRY of an RT_GROUP_ICON resource
  BYTE width, height, colourCount, reserved;
  WORD planes, bitCount;
  DWORD bytesInResource;
  WORD id;
};
#pragma pack(pop)

// Returning FALSE ends the enumeration at the first group. A numeric name is kept as it is, but a
// string name is copied because it need not outlive the callback.
BOOL CALLBACK takeFirstName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) {
  *reinterpret_cast<LPWSTR*>(found) = IS_INTRESOURCE(name) ? name : _wcsdup(name);
  return FALSE;
}

TEST_F(ExecutableTest, IconHas16And32PixelImagesOf16Colours) {
  HMODULE module = LoadLibraryExW(program().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  LPWSTR group = nullptr;
  // The return value is no guide, since stopping early also counts as failure; group tells whether
  // one was found.
  EnumResourceNamesW(module, RT_GROUP_ICON, takeFirstName, reinterpret_cast<LONG_PTR>(&group));
  ASSERT_NE(group, nullptr) << "no icon group";
  HRSRC resource = FindResourceW(module, group, RT_GROUP_ICON);
  ASSERT_NE(resource, nullptr);
  const auto* directory = static_cast<const WORD*>(LockResource(LoadResource(module, resource)));
  // Three words precede the entries, and the third, directory[2], is their count.
  const auto* entries = reinterpret_cast<const IconGroupEntry*>(directory + 3);
  std::vector<std::pair<int, int>> sizes;
  for (WORD i = 0; i < directory[2]; ++i) {
    sizes.push_back({entries[i].width, entries[i].height});
    // Either field can show 16 colours: the count itself, or 4 bits per pixel, as 2^4 = 16.
    EXPECT_TRUE(entries[i].colourCount == 16 || entries[i].bitCount == 4)
        << entries[i].width << "x" << entries[i].height << " is not a 16-colour image";
  }
  std::sort(sizes.begin(), sizes.end());
  // Sorting makes the order in the resource irrelevant, and comparing whole lists also rejects an
  // additional image.
  EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{16, 16}, {32, 32}}));
  for (int size : {16, 32}) {
    // LoadImageW can scale an image to the size asked for, so the list above proves the sizes;
    // this shows that an icon can be created from the data.
    HICON icon = static_cast<HICON>(LoadImageW(module, group, IMAGE_ICON, size, size, 0));
    EXPECT_NE(icon, nullptr) << size;
    if (icon) DestroyIcon(icon);
  }
  FreeLibrary(module);
}

}  // namespace
