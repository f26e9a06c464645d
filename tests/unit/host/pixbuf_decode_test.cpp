// Image files through gdk-pixbuf: every accepted format decodes to straight RGBA, sizes past the
// bounds are refused before the pixels exist, and broken files fail with the decoder's text.

#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>
#include <vector>

#include "host/common/images.hpp"
#include "image_fixtures.hpp"

namespace tavro::host::gtk {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A width x height image in `type`, pixel (x, y) = (x*40, y*40, 200, opaque).
Bytes encode(const char* type, int width, int height, bool alpha = true) {
  g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guint8* pixels = gdk_pixbuf_get_pixels(pixbuf);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      guint8* p = pixels + y * stride + x * channels;
      p[0] = static_cast<guint8>(x * 40);
      p[1] = static_cast<guint8>(y * 40);
      p[2] = 200;
      if (alpha) p[3] = 255;
    }
  }
  gchar* buffer = nullptr;
  gsize size = 0;
  g_autoptr(GError) error = nullptr;
  const bool saved =
      gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, &error, nullptr) != FALSE;
  EXPECT_TRUE(saved) << type << ": " << (error != nullptr ? error->message : "");
  Bytes out(buffer, buffer + size);
  g_free(buffer);
  return out;
}

std::shared_ptr<Image> decode(const Bytes& bytes) {
  const auto format = sniff_image_format(bytes);
  EXPECT_TRUE(format.has_value());
  if (!format) return nullptr;
  auto image = decode_image(*format, bytes);
  EXPECT_TRUE(image) << image.error();
  return image ? *image : nullptr;
}

TEST(PixbufDecode, LosslessFormatsGiveTheExactPixels) {
  for (const char* type : {"png", "ico"}) {
    SCOPED_TRACE(type);
    const Bytes file = encode(type, 3, 2);
    auto image = decode(file);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 3u);
    EXPECT_EQ(image->height, 2u);
    ASSERT_EQ(image->rgba.size(), 3u * 2 * 4);
    // Pixel (2, 1): bytes 4 * (1 * 3 + 2).
    const std::uint8_t* p = image->rgba.data() + 4 * (1 * 3 + 2);
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{80, 40, 200, 255}));
  }
}

// JPEG and (as gdk-pixbuf saves it) WebP are lossy: the size, the opacity and roughly the colour.
TEST(PixbufDecode, LossyFormatsComeCloseAndOpaque) {
  for (const char* type : {"jpeg", "webp"}) {
    SCOPED_TRACE(type);
    auto image = decode(encode(type, 8, 4, false));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 8u);
    EXPECT_EQ(image->height, 4u);
    for (std::size_t i = 3; i < image->rgba.size(); i += 4) ASSERT_EQ(image->rgba[i], 255);
    const std::uint8_t* p = image->rgba.data() + 4 * (1 * 8 + 2);  // pixel (2, 1)
    EXPECT_NEAR(p[0], 80, 40);
    EXPECT_NEAR(p[1], 40, 40);
    EXPECT_NEAR(p[2], 200, 40);
  }
}

// The fixtures every backend's decoder reads: exact pixels and straight alpha, and the lossy
// files as their reference decode (which gdk-pixbuf made).
TEST(PixbufDecode, SharedFixturesGiveThePattern) {
  for (const auto& fixture : test::kImageFixtures) {
    SCOPED_TRACE(fixture.file);
    auto image = decode(test::fixture_bytes(fixture.file));
    ASSERT_TRUE(image);
    EXPECT_TRUE(test::shows_pattern(*image, fixture, 0));
  }
  auto wide = decode_image(ImageFormat::png, test::fixture_bytes(test::kTooWideFixture));
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error(),
            "an image of 16385 x 1 pixels is too large: at most 16384 x 16384 and 256 MiB of "
            "pixels");
}

TEST(PixbufDecode, TooLargeIsRefusedWithTheBounds) {
  const Bytes wide = encode("png", 16385, 1);
  auto image = decode_image(ImageFormat::png, wide);
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error(),
            "an image of 16385 x 1 pixels is too large: at most 16384 x 16384 and 256 MiB of "
            "pixels");
}

TEST(PixbufDecode, BrokenFilesFail) {
  Bytes cut = encode("png", 4, 4);
  cut.resize(cut.size() / 2);
  auto image = decode_image(ImageFormat::png, cut);
  ASSERT_FALSE(image);
  EXPECT_TRUE(image.error().starts_with("the png image cannot be decoded: ")) << image.error();
  // A JPEG's magic in front of PNG data: the JPEG decoder is asked, and refuses it.
  Bytes mixed = {0xFF, 0xD8, 0xFF};
  const Bytes png = encode("png", 2, 2);
  mixed.insert(mixed.end(), png.begin(), png.end());
  auto wrong = decode_image(ImageFormat::jpeg, mixed);
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().starts_with("the jpeg image cannot be decoded: ")) << wrong.error();
}

}  // namespace
}  // namespace tavro::host::gtk
