#pragma once
// The image files of tests/data/images (written by its make_fixtures.c) and what every backend's
// decoder must make of them: pixel (x, y) is (x*40, y*40, 200), opaque but for pixel (1, 0) of
// the files with alpha, which is half transparent (128). Lossy files decode to what gdk-pixbuf
// made of them (<file>.rgba beside them), within a tolerance a decoder names, and opaque.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/common/images.hpp"

#ifndef TAVRO_IMAGE_FIXTURES
#error "TAVRO_IMAGE_FIXTURES names the folder of the image fixtures"
#endif

namespace tavro::test {

struct ImageFixture {
  const char* file;
  std::uint32_t width;
  std::uint32_t height;
  bool lossless;  // exact pixels, alpha included
};

inline constexpr ImageFixture kImageFixtures[] = {
    {"rgba-3x2.png", 3, 2, true},
    {"rgba-3x2.ico", 3, 2, true},
    {"opaque-8x4.jpeg", 8, 4, false},
    {"opaque-8x4.webp", 8, 4, false},
};

// 16385 x 1: one pixel wider than any image may be.
inline constexpr char kTooWideFixture[] = "wide-16385x1.png";

inline std::vector<std::uint8_t> fixture_bytes(const std::string& file) {
  std::ifstream in(std::string(TAVRO_IMAGE_FIXTURES) + "/" + file, std::ios::binary);
  EXPECT_TRUE(in) << file;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether `image` is the fixture's: every pixel exact for lossless files; for lossy ones within
// `lossy_tolerance` a channel of the reference decode, and opaque.
inline ::testing::AssertionResult shows_pattern(const host::Image& image,
                                                const ImageFixture& fixture, int lossy_tolerance) {
  if (image.width != fixture.width || image.height != fixture.height) {
    return ::testing::AssertionFailure()
           << fixture.file << ": " << image.width << " x " << image.height;
  }
  if (image.rgba.size() != std::size_t{image.width} * image.height * 4) {
    return ::testing::AssertionFailure() << fixture.file << ": " << image.rgba.size() << " bytes";
  }
  const int tolerance = fixture.lossless ? 0 : lossy_tolerance;
  const std::vector<std::uint8_t> reference =
      fixture.lossless ? std::vector<std::uint8_t>()
                       : fixture_bytes(fixture.file + std::string(".rgba"));
  if (!fixture.lossless && reference.size() != image.rgba.size()) {
    return ::testing::AssertionFailure() << fixture.file << ": no reference decode";
  }
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const std::size_t at = 4 * (std::size_t{y} * image.width + x);
      const bool half = fixture.lossless && x == 1 && y == 0;
      const int want[4] = {fixture.lossless ? static_cast<int>(x * 40) : reference[at],
                           fixture.lossless ? static_cast<int>(y * 40) : reference[at + 1],
                           fixture.lossless ? 200 : reference[at + 2], half ? 128 : 255};
      const std::uint8_t* got = image.rgba.data() + at;
      for (int c = 0; c < 4; ++c) {
        const int allowed = c == 3 ? 0 : tolerance;
        if (std::abs(got[c] - want[c]) > allowed) {
          return ::testing::AssertionFailure()
                 << fixture.file << ": pixel (" << x << ", " << y << ") channel " << c << " is "
                 << int{got[c]} << ", expected " << want[c];
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace tavro::test
