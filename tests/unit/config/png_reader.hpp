#pragma once
// A deliberately small PNG reader for the tests: 8-bit RGBA, not interlaced, all five row filters.
// It shares nothing with the script that writes the icons, so the two can disagree.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace tavro::test {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4, rows from the top
};

struct PngHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t bit_depth = 0;
  std::uint8_t colour_type = 0;
  std::uint8_t interlace = 0;
};

std::expected<std::vector<std::uint8_t>, std::string> read_file_bytes(
    const std::filesystem::path& path);
std::expected<PngHeader, std::string> read_png_header(const std::vector<std::uint8_t>& png);
std::expected<RgbaImage, std::string> decode_rgba_png(const std::vector<std::uint8_t>& png);

}  // namespace tavro::test
