// The built tavro-desktop.exe's resources and PE header, read back with the system's own calls:
// the version resource, icon group 32512, the manifest, and the GUI subsystem.

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Reads the program's path from TAVRO_DESKTOP_EXE and converts it from UTF-8 for the
// wide-character calls. A missing variable records a failure and returns an empty path, so SetUp's
// load then fails its assertion.
std::wstring program_path() {
  const char* path = std::getenv("TAVRO_DESKTOP_EXE");
  EXPECT_NE(path, nullptr) << "TAVRO_DESKTOP_EXE names the program";
  if (path == nullptr) return {};
  // With a null buffer the call only measures. Passing -1 as the source length counts the
  // terminating null, so the measured length includes it.
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, path, -1, wide.data(), length);
  // Drops the null the conversion wrote into the string's own characters, so c_str() and
  // comparisons see only the path.
  wide.pop_back();
  return wide;
}

class ProgramResources : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = program_path();
    // Loaded as a data file and image resource, none of the program's code runs; module_ only
    // serves resource lookups.
    module_ = ::LoadLibraryExW(path_.c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << "cannot load the program's resources";
  }
  void TearDown() override {
    if (module_ != nullptr) ::FreeLibrary(module_);
  }

  // Returns a copy of one resource's bytes, or an empty vector when nothing of that type and name
  // exists, which the callers' size checks then catch. FindResourceW takes the name before the
  // type.
  std::vector<unsigned char> resource(LPCWSTR type, LPCWSTR name) {
    HRSRC found = ::FindResourceW(module_, name, type);
    if (found == nullptr) return {};
    HGLOBAL loaded = ::LoadResource(module_, found);
    const auto* bytes = static_cast<const unsigned char*>(::LockResource(loaded));
    return std::vector<unsigned char>(bytes, bytes + ::SizeofResource(module_, found));
  }

  std::wstring path_;
  HMODULE module_ = nullptr;
};

// Read the way the system's version API reads it, from the file on disk rather than through the
// loaded module.
TEST_F(ProgramResources, VersionResource) {
  DWORD handle = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path_.c_str(), &handle);
  ASSERT_GT(size, 0u);
  std::vector<unsigned char> info(size);
  ASSERT_TRUE(::GetFileVersionInfoW(path_.c_str(), 0, size, info.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // MAKELONG(low, high) puts minor in the low word and major in the high one, so MAKELONG(5, 0) is
  // major 0, minor 5. The LS half holds build and revision.
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(5, 0));  // 0.5
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, 0));  // .0.0
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(5, 0));
  EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(0, 0));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  const struct {
    const wchar_t* key;
    const wchar_t* value;
  } strings[] = {{L"ProductName", L"Tavro"},
                 {L"FileDescription", L"Tavro"},
                 {L"CompanyName", L"fennickworks"},
                 {L"FileVersion", L"0.5.0"},
                 {L"ProductVersion", L"0.5.0"}};
  for (const auto& s : strings) {
    wchar_t* value = nullptr;
    // Each string is looked up under the one language and code-page block the resource must carry.
    // The assertion prints the query's length because the wide text itself does not stream into
    // the message.
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + s.key;
    ASSERT_TRUE(
        ::VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length))
        << static_cast<int>(query.size());
    EXPECT_EQ(std::wstring(value), std::wstring(s.value));
  }
}

#pragma pack(push, 2)
// One entry of an icon group resource, packed to 2 so that sizeof is 14 bytes, the size of each
// entry in the resource.
struct GroupIconEntry {
  BYTE width, height, colors, reserved;
  WORD planes, bit_count;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

TEST_F(ProgramResources, IconGroup32512HoldsSixSizesOf32Bits) {
  const auto group = resource(RT_GROUP_ICON, MAKEINTRESOURCEW(32512));
  // The 6-byte header (three words, the count at offset 4) must be there before the count can be
  // read.
  ASSERT_GE(group.size(), 6u);
  WORD count = 0;
  std::memcpy(&count, group.data() + 4, sizeof(count));
  ASSERT_EQ(count, 6);
  // Header plus exactly count entries and nothing more: 6 + 6 × 14 = 90 bytes.
  ASSERT_EQ(group.size(), 6 + count * sizeof(GroupIconEntry));
  std::set<int> sizes;
  for (WORD i = 0; i < count; ++i) {
    GroupIconEntry entry{};
    std::memcpy(&entry, group.data() + 6 + i * sizeof(GroupIconEntry), sizeof(entry));
    // A width byte of 0 stands for 256 pixels, since 256 does not fit in a byte.
    sizes.insert(entry.width == 0 ? 256 : entry.width);
    EXPECT_EQ(entry.width, entry.height);
    EXPECT_EQ(entry.bit_count, 32) << "image " << i;
    // Each image is there, and is as long as the group says.
    const auto image = resource(RT_ICON, MAKEINTRESOURCEW(entry.id));
    EXPECT_EQ(image.size(), entry.bytes) << "image " << i;
  }
  EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 64, 256}));
  // The window system finds it as the program's icon.
  EXPECT_NE(::LoadImageW(module_, MAKEINTRESOURCEW(32512), IMAGE_ICON, 48, 48, 0), nullptr);
}

TEST_F(ProgramResources, ManifestAsksForCommonControls6AndPerMonitorV2) {
  // The manifest is resource 1 of type RT_MANIFEST. If it is absent, text is empty and every find
  // below fails.
  const auto manifest = resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
  const std::string text(manifest.begin(), manifest.end());
  EXPECT_NE(text.find(R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"(processorArchitecture="*" publicKeyToken="6595b64144ccf1df")"),
            std::string::npos);
  EXPECT_NE(text.find(">PerMonitorV2</dpiAwareness>"), std::string::npos);
}

// Reads the first 4096 bytes raw and parses the DOS and NT headers directly, without going through
// the loader.
TEST_F(ProgramResources, ProgramIsA64BitGuiProgram) {
  HANDLE file = ::CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  std::vector<unsigned char> head(4096);
  DWORD got = 0;
  ::ReadFile(file, head.data(), static_cast<DWORD>(head.size()), &got, nullptr);
  ::CloseHandle(file);
  // A short read means the file is smaller than the fixed window that the header offsets are read
  // from.
  ASSERT_EQ(got, head.size());
  IMAGE_DOS_HEADER dos{};
  std::memcpy(&dos, head.data(), sizeof(dos));
  ASSERT_EQ(dos.e_magic, IMAGE_DOS_SIGNATURE);
  IMAGE_NT_HEADERS64 nt{};
  // e_lfanew is the file offset of the NT headers, read here from inside the 4096-byte window.
  std::memcpy(&nt, head.data() + dos.e_lfanew, sizeof(nt));
  ASSERT_EQ(nt.Signature, IMAGE_NT_SIGNATURE);
  EXPECT_EQ(nt.FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
  EXPECT_EQ(nt.OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
  EXPECT_EQ(nt.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

}  // namespace
