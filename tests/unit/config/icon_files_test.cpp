// The icon set named by the configuration: every file is present and is what its name says.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "config/config.hpp"
#include "png_reader.hpp"

namespace tavro {
namespace {

const std::filesystem::path kAssetsDir = std::filesystem::path(TAVRO_SOURCE_DIR) / "assets";

// Reads a big-endian 32-bit value, as ICNS headers store them. There is no bounds check, so
// callers must keep at + 4 within b.
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | std::uint32_t{b[at + 3]};
}
// Little-endian counterparts for the ICO directory, with the same precondition on the index.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at + 3]} << 24) | (std::uint32_t{b[at + 2]} << 16) |
         (std::uint32_t{b[at + 1]} << 8) | std::uint32_t{b[at]};
}
std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
// The length test comes first, so a buffer too short for the 8-byte signature returns false
// instead of reading past its end.
bool png_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  static constexpr std::uint8_t kSig[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return at + sizeof kSig <= b.size() &&
         std::equal(std::begin(kSig), std::end(kSig), b.begin() + at);
}

// A missing file records a non-fatal failure and yields an empty vector. The calling test carries
// on, and its own size assertions stop it.
std::vector<std::uint8_t> load(std::string_view relative) {
  auto bytes = test::read_file_bytes(kAssetsDir / relative);
  EXPECT_TRUE(bytes.has_value()) << bytes.error();
  return bytes.value_or(std::vector<std::uint8_t>{});
}

TEST(IconSet, EveryConfiguredFileExists) {
  for (std::string_view icon : shell_config().bundle_icons) {
    const auto path = kAssetsDir / icon;
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
  }
}

struct PngCase {
  std::string_view path;
  std::uint32_t size;
};

class IconSetPng : public ::testing::TestWithParam<PngCase> {};

TEST_P(IconSetPng, IsASquareRgbaPngOfItsSize) {
  const auto bytes = load(GetParam().path);
  auto image = test::decode_rgba_png(bytes);
  ASSERT_TRUE(image.has_value()) << image.error();
  EXPECT_EQ(image->width, GetParam().size);
  EXPECT_EQ(image->height, GetParam().size);
}

INSTANTIATE_TEST_SUITE_P(Sizes, IconSetPng,
                         ::testing::Values(PngCase{"icons/32x32.png", 32},
                                           PngCase{"icons/64x64.png", 64},
                                           PngCase{"icons/128x128.png", 128},
                                           PngCase{"icons/128x128@2x.png", 256},
                                           PngCase{"icons/icon.png", 512}));

TEST(IconSet, IcnsIsAnAppleIconContainer) {
  const auto b = load("icons/icon.icns");
  ASSERT_GE(b.size(), 8u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "icns");
  // The big-endian length in bytes 4 to 7 counts the whole file, including this 8-byte header.
  EXPECT_EQ(be32(b, 4), b.size()) << "the header's length is the file's";
  // The entries tile the rest of the file exactly; ours are PNG images.
  std::size_t at = 8;
  int entries = 0;
  // Each entry is a 4-byte type followed by a 4-byte length that includes those 8 bytes. A length
  // under 8 would never get past its own header, and one beyond the remaining bytes would overrun,
  // hence the two asserts.
  while (at + 8 <= b.size()) {
    const std::uint32_t length = be32(b, at + 4);
    ASSERT_GE(length, 8u);
    ASSERT_LE(length, b.size() - at);
    // The entry's image data starts right after its 8-byte header.
    EXPECT_TRUE(png_at(b, at + 8)) << "entry " << std::string(b.begin() + at, b.begin() + at + 4);
    at += length;
    ++entries;
  }
  // Leftover bytes too few to hold an entry header stop the loop short of the end and fail here.
  EXPECT_EQ(at, b.size());
  EXPECT_GE(entries, 1);
}

TEST(IconSet, IcoIsAWindowsIconContainerWithTheSixSizes) {
  const auto b = load("icons/icon.ico");
  ASSERT_GE(b.size(), 6u);
  EXPECT_EQ(le16(b, 0), 0u) << "reserved";
  EXPECT_EQ(le16(b, 2), 1u) << "type 1: icon";
  const std::uint16_t count = le16(b, 4);
  ASSERT_EQ(count, 6u);
  // Each directory entry is 16 bytes after the 6-byte header, so six entries need at least 6 + 16
  // * 6 = 102 bytes.
  ASSERT_GE(b.size(), 6u + 16u * count);
  std::set<std::uint32_t> sizes;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = 6 + 16 * i;
    // A width or height of 256 does not fit in one byte, so it is stored as 0.
    const std::uint32_t width = b[entry] == 0 ? 256 : b[entry];
    const std::uint32_t height = b[entry + 1] == 0 ? 256 : b[entry + 1];
    EXPECT_EQ(width, height);
    EXPECT_EQ(le16(b, entry + 6), 32u) << "32 bits per pixel";
    const std::uint32_t size = le32(b, entry + 8);
    const std::uint32_t offset = le32(b, entry + 12);
    // Checking offset first keeps b.size() - offset from wrapping. The two asserts together place
    // the image inside the file.
    ASSERT_LE(offset, b.size());
    ASSERT_LE(size, b.size() - offset);
    // An image is stored either as a PNG or as a bitmap starting with its 40-byte header.
    EXPECT_TRUE(png_at(b, offset) || le32(b, offset) == 40u) << "image " << i;
    sizes.insert(width);
  }
  // Comparing sets also catches duplicates: six entries with a repeated width leave fewer than six
  // elements, and the comparison fails.
  EXPECT_EQ(sizes, (std::set<std::uint32_t>{16, 24, 32, 48, 64, 256}));
}

}  // namespace
}  // namespace tavro
