// Image files through WIC: the same fixtures as the GTK decoder, the same pixels (straight
// alpha), the same bounds before the pixels exist, the same failure texts.

#include <gtest/gtest.h>

#include <windows.h>

#include <objbase.h>
#include <wincodec.h>
#include <wrl/client.h>

#include "host/common/images.hpp"
#include "image_fixtures.hpp"

namespace tavro::host::win32 {
namespace {

using test::fixture_bytes;
using test::kImageFixtures;

// WIC's JPEG decoder smooths the subsampled colour otherwise than libjpeg as gdk-pixbuf runs
// it: up to 28 apart on this fixture's steep 8-pixel gradients.
constexpr int kLossyTolerance = 32;

// The UI thread's apartment, as Win32App::init makes it.
class WicDecode : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  }
  void TearDown() override { ::CoUninitialize(); }
};

// Whether the system has a WebP codec at all, asked of WIC directly (Wine's has none).
bool system_decodes_webp() {
  Microsoft::WRL::ComPtr<IWICImagingFactory> factory;
  Microsoft::WRL::ComPtr<IWICBitmapDecoder> decoder;
  return SUCCEEDED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_PPV_ARGS(&factory))) &&
         SUCCEEDED(factory->CreateDecoder(GUID_ContainerFormatWebp, nullptr, &decoder));
}

std::expected<std::shared_ptr<Image>, std::string> decode(const std::vector<std::uint8_t>& bytes) {
  const auto format = sniff_image_format(bytes);
  if (!format) return std::unexpected(std::string("not sniffed"));
  return decode_image(*format, bytes);
}

TEST_F(WicDecode, FixturesGiveThePattern) {
  for (const auto& fixture : kImageFixtures) {
    SCOPED_TRACE(fixture.file);
    auto image = decode(fixture_bytes(fixture.file));
    if (sniff_image_format(fixture_bytes(fixture.file)) == ImageFormat::webp &&
        !system_decodes_webp()) {
      // Without the codec the page is told so in the core's words, as gdk-pixbuf without its
      // loader tells it.
      ASSERT_FALSE(image);
      EXPECT_TRUE(
          image.error().starts_with("the webp decoder is not installed: HRESULT 0x88982f50"))
          << image.error();
      continue;
    }
    ASSERT_TRUE(image) << image.error();
    EXPECT_TRUE(test::shows_pattern(**image, fixture, kLossyTolerance));
  }
}

TEST_F(WicDecode, TooLargeIsRefusedBeforeThePixels) {
  auto image = decode(fixture_bytes(test::kTooWideFixture));
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error(),
            "an image of 16385 x 1 pixels is too large: at most 16384 x 16384 and 256 MiB of "
            "pixels");
  // The check is asked with the header's size, and its own text is the answer.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> asked;
  const ImageSizeCheck refuse = [&](std::uint64_t w, std::uint64_t h) {
    asked.emplace_back(w, h);
    return std::expected<void, std::string>(std::unexpected(std::string("no room")));
  };
  const auto png = fixture_bytes("rgba-3x2.png");
  auto refused = decode_image(ImageFormat::png, png, refuse);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "no room");
  EXPECT_EQ(asked, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{3, 2}}));
}

TEST_F(WicDecode, BrokenFilesFailInTheCoreWords) {
  struct Case {
    const char* what;
    ImageFormat format;
    std::vector<std::uint8_t> bytes;
    const char* prefix;
  };
  auto png = fixture_bytes("rgba-3x2.png");
  auto half = png;
  half.resize(png.size() / 2);
  auto header_only = png;
  header_only.resize(33);  // signature and IHDR: the size is known, the pixels are not there
  std::vector<std::uint8_t> mixed = {0xFF, 0xD8, 0xFF};
  mixed.insert(mixed.end(), png.begin(), png.end());
  const Case cases[] = {
      {"half a PNG", ImageFormat::png, half, "the png image cannot be decoded: "},
      {"a PNG header alone", ImageFormat::png, header_only, "the png image cannot be decoded: "},
      {"a JPEG's magic before PNG data", ImageFormat::jpeg, mixed,
       "the jpeg image cannot be decoded: "},
      {"an ICO header alone",
       ImageFormat::ico,
       {0, 0, 1, 0, 1, 0},
       "the ico image cannot be decoded: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto image = decode_image(c.format, c.bytes);
    ASSERT_FALSE(image);
    EXPECT_TRUE(image.error().starts_with(c.prefix)) << image.error();
  }
}

}  // namespace
}  // namespace tavro::host::win32
