/*
 * Reads PNG files for the tests with zlib. A file is split into CRC-checked chunks, and the first
 * chunk, IHDR, supplies the header. decode_rgba_png then joins the IDAT payloads, inflates them in
 * one call and undoes each row's filter into plain RGBA rows. Only 8-bit RGBA without interlacing,
 * at most 4096 pixels on a side, is decoded; other input yields an error string. Chunk records
 * point into the caller's vector, so they are usable only while that vector is unchanged.
 */
#include "png_reader.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>

namespace tavro::test {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

// Points into the file's bytes rather than copying them, so type and data are only valid while the
// source vector lives.
struct Chunk {
  std::string_view type;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// Splits the file into chunks, checking each chunk's CRC.
std::expected<std::vector<Chunk>, std::string> chunks(const std::vector<std::uint8_t>& png) {
  if (png.size() < kSignature.size() ||
      !std::equal(kSignature.begin(), kSignature.end(), png.begin())) {
    return std::unexpected("no PNG signature");
  }
  std::vector<Chunk> out;
  std::size_t at = kSignature.size();
  // Each chunk has 12 bytes of framing: a 4-byte length, a 4-byte type and a 4-byte CRC.
  while (at + 12 <= png.size()) {
    const std::uint32_t length = be32(&png[at]);
    // Written as a subtraction so that at + 12 + length cannot overflow. The loop condition at +
    // 12 <= size keeps the subtraction itself from wrapping.
    if (length > png.size() - at - 12) return std::unexpected("chunk runs past the end");
    const auto* type = &png[at + 4];
    const auto* data = &png[at + 8];
    const std::uint32_t stored_crc = be32(data + length);
    uLong crc = crc32(0L, Z_NULL, 0);
    // The CRC covers the type and the data but not the length field, so it starts at type and
    // spans 4 + length bytes.
    crc = crc32(crc, type, 4 + length);
    if (crc != stored_crc) return std::unexpected("bad chunk CRC");
    out.push_back({std::string_view(reinterpret_cast<const char*>(type), 4), data, length});
    at += 12 + length;
    // Returns at IEND and ignores any bytes after it. Running out of bytes before IEND is an
    // error.
    if (out.back().type == "IEND") return out;
  }
  return std::unexpected("no IEND chunk");
}

// Picks whichever of left (a), above (b) or upper-left (c) is nearest to a + b - c, with ties
// going to a, then b. For example, a=10, b=20, c=15 gives p=15 and distances 5, 5 and 0, so c is
// chosen.
std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  if (pb <= pc) return static_cast<std::uint8_t>(b);
  return static_cast<std::uint8_t>(c);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> read_file_bytes(
    const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot open " + path.string());
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::expected<PngHeader, std::string> read_png_header(const std::vector<std::uint8_t>& png) {
  auto parts = chunks(png);
  if (!parts) return std::unexpected(parts.error());
  // IHDR must come first and be exactly 13 bytes: width, height, bit depth, colour type,
  // compression, filter and interlace.
  if (parts->empty() || parts->front().type != "IHDR" || parts->front().size != 13) {
    return std::unexpected("IHDR is not the first chunk");
  }
  const std::uint8_t* h = parts->front().data;
  // Bytes 10 and 11 (compression and filter method) are not kept; byte 12 is the interlace method.
  return PngHeader{be32(h), be32(h + 4), h[8], h[9], h[12]};
}

std::expected<RgbaImage, std::string> decode_rgba_png(const std::vector<std::uint8_t>& png) {
  auto header = read_png_header(png);
  if (!header) return std::unexpected(header.error());
  if (header->bit_depth != 8 || header->colour_type != 6 || header->interlace != 0) {
    return std::unexpected("not 8-bit RGBA without interlacing");
  }
  if (header->width == 0 || header->height == 0 || header->width > 4096 || header->height > 4096) {
    return std::unexpected("unreasonable size");
  }
  // chunks already succeeded on the same bytes inside read_png_header, so parts is dereferenced
  // without a check.
  const auto parts = chunks(png);
  std::vector<std::uint8_t> compressed;
  for (const Chunk& chunk : *parts) {
    if (chunk.type == "IDAT")
      compressed.insert(compressed.end(), chunk.data, chunk.data + chunk.size);
  }
  const std::size_t stride = std::size_t{header->width} * 4;
  // Each inflated row is one filter-type byte followed by the row's pixels. A 32-pixel row takes 1
  // + 128 = 129 bytes, or 4128 for 32 rows.
  std::vector<std::uint8_t> raw(header->height * (stride + 1));
  uLongf raw_size = raw.size();
  // Requiring the exact size rejects data that inflates short. Data that would inflate longer does
  // not fit the buffer and fails the Z_OK test.
  if (uncompress(raw.data(), &raw_size, compressed.data(), compressed.size()) != Z_OK ||
      raw_size != raw.size()) {
    return std::unexpected("image data does not inflate to the expected size");
  }

  RgbaImage image{header->width, header->height,
                  std::vector<std::uint8_t>(header->height * stride)};
  for (std::size_t y = 0; y < header->height; ++y) {
    const std::uint8_t filter = raw[y * (stride + 1)];
    const std::uint8_t* in = &raw[y * (stride + 1) + 1];
    std::uint8_t* row = &image.pixels[y * stride];
    // Filters predict from already decoded output, so up is the previous row of image.pixels, not
    // of raw.
    const std::uint8_t* up = y > 0 ? row - stride : nullptr;
    for (std::size_t x = 0; x < stride; ++x) {
      // Neighbours are taken byte by byte in the same channel, with a lying 4 bytes back (one RGBA
      // pixel). Past the left or top edge they count as 0.
      const int a = x >= 4 ? row[x - 4] : 0;
      const int b = up ? up[x] : 0;
      const int c = (up && x >= 4) ? up[x - 4] : 0;
      int predictor = 0;
      switch (filter) {
        case 0:
          predictor = 0;
          break;
        case 1:
          predictor = a;
          break;
        case 2:
          predictor = b;
          break;
        case 3:
          // Integer division floors here, since both values are non-negative.
          predictor = (a + b) / 2;
          break;
        case 4:
          predictor = paeth(a, b, c);
          break;
        default:
          return std::unexpected("unknown row filter " + std::to_string(filter));
      }
      // The cast wraps the sum modulo 256, as the filters require.
      row[x] = static_cast<std::uint8_t>(in[x] + predictor);
    }
  }
  return image;
}

}  // namespace tavro::test
