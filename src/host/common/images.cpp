/*
 * Checks, decodes and keeps the images the page supplies, and serves the image operations and
 * resources.close. Pixels arrive as base64 RGBA text decoded here, as a byte payload, or as a file
 * under the allowed roots; the last two are sniffed by their leading bytes and handed to the
 * context's decoder. A decode runs in three steps: prepare (arguments, path, count and waiting
 * bytes), run (read and decode, using only the ImageDecodeWork) and keep (size and budget asked
 * again, charge attached, handle added). decode_now chains the three steps for callers that answer
 * at once. Every image passes both the fixed size bounds and the document's ImageBudget.
 */
#include "host/common/images.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>

#include "host/common/directories.hpp"

namespace tavro::host {
namespace {

using nlohmann::json;

// The reply is the value as JSON text; for a kept image that value is the handle number the table
// returned.
PageReply ok(const json& value) {
  return JsonText{value.dump()};
}

// The standard base64 alphabet, where index 0 to 63 maps to a character; base64_decode builds its
// reverse table from it.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A file larger than the biggest image could decode to is refused before it is read.
constexpr std::uintmax_t kMaxFileBytes = kMaxImageBytes;

std::string size_text(std::uint64_t width, std::uint64_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace

std::expected<void, std::string> check_image_size(std::uint64_t width, std::uint64_t height) {
  // Zero is tested first, so an image of 0 x 10 gets the no-pixels text rather than the too-large
  // one.
  if (width == 0 || height == 0) {
    return std::unexpected("an image of " + size_text(width, height) + " pixels has no pixels");
  }
  // The side tests short-circuit, so the product is only formed with both sides at most 16384 and
  // cannot overflow. The byte limit then binds before the side limit: 8192 x 8192 x 4 is exactly
  // 256 MiB and passes, while 8192 x 8193 is refused.
  if (width > kMaxImageSide || height > kMaxImageSide || width * height * 4 > kMaxImageBytes) {
    return std::unexpected("an image of " + size_text(width, height) +
                           " pixels is too large: at most 16384 x 16384 and 256 MiB of pixels");
  }
  return {};
}

std::optional<ImageFormat> sniff_image_format(std::span<const std::uint8_t> b) {
  // True when `magic` appears at offset `at`; a buffer too short to hold it fails the test and is
  // never read past its end.
  auto starts = [&](std::initializer_list<std::uint8_t> magic, std::size_t at = 0) {
    if (b.size() < at + magic.size()) return false;
    return std::equal(magic.begin(), magic.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
  };
  if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return ImageFormat::png;
  if (starts({0xFF, 0xD8, 0xFF})) return ImageFormat::jpeg;
  if (starts({0x00, 0x00, 0x01, 0x00})) return ImageFormat::ico;
  // WebP needs a RIFF header at 0 and its form type at offset 8, so a RIFF file of any other form
  // is not taken.
  if (starts({'R', 'I', 'F', 'F'}) && starts({'W', 'E', 'B', 'P'}, 8)) return ImageFormat::webp;
  return std::nullopt;
}

std::string_view image_format_name(ImageFormat format) {
  switch (format) {
    case ImageFormat::png:
      return "png";
    case ImageFormat::jpeg:
      return "jpeg";
    case ImageFormat::ico:
      return "ico";
    case ImageFormat::webp:
      return "webp";
  }
  return "";
}

std::string image_decoder_missing(ImageFormat format, std::string_view why) {
  return "the " + std::string(image_format_name(format)) +
         " decoder is not installed: " + std::string(why);
}

std::string image_undecodable(ImageFormat format, std::string_view why) {
  return "the " + std::string(image_format_name(format)) +
         " image cannot be decoded: " + std::string(why);
}

std::string image_without_pixels(ImageFormat format) {
  return "the " + std::string(image_format_name(format)) + " image has no pixels";
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Every 3 input bytes become 4 characters, and a partial tail still takes a full 4, hence the
  // rounding up: 4 bytes reserve 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes are packed big-endian into 24 bits and read out as four 6-bit indices from the
    // top, at shifts 18, 12, 6 and 0.
    const std::uint32_t n = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(n >> s) & 63];
  }
  // One or two bytes are left over. Two bytes give three characters and one '=', one byte gives
  // two characters and '=='. The single byte 0x4D becomes "TQ==".
  if (const auto rest = bytes.size() - i; rest > 0) {
    const std::uint32_t n = bytes[i] << 16 | (rest == 2 ? bytes[i + 1] << 8 : 0);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  // Padding is mandatory, so the length must be a multiple of 4; the empty string passes and
  // decodes to no bytes.
  if (text.size() % 4 != 0) return std::nullopt;
  std::array<int, 256> value{};
  // -1 marks every byte outside the alphabet, '=' included, so a '=' anywhere but the last two
  // places of the final group is refused when it is looked up.
  value.fill(-1);
  for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = i;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Only the last group may carry padding; its '=' characters are counted here and skipped by
    // the read loop below.
    const int pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
    if (pad == 1 && text[i + 2] == '=') return std::nullopt;  // "x=y=" is not padding
    std::uint32_t n = 0;
    for (int k = 0; k < 4 - pad; ++k) {
      const int v = value[static_cast<unsigned char>(text[i + k])];
      if (v < 0) return std::nullopt;
      n = n << 6 | static_cast<std::uint32_t>(v);
    }
    // The missing 6-bit groups are shifted in as zeros, so the output bytes line up as in a full
    // group.
    n <<= 6 * pad;
    // Canonical form only: the bits that padding leaves over must be zero.
    if ((pad == 1 && (n & 0xFF) != 0) || (pad == 2 && (n & 0xFFFF) != 0)) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    // Pad 0 gives three bytes, pad 1 two, pad 2 one.
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(n));
  }
  return out;
}

namespace {

namespace fs = std::filesystem;

// Without "." and ".." and repeated separators, and without a trailing separator.
fs::path lexical(const fs::path& path) {
  fs::path normal = path.lexically_normal();
  // lexically_normal keeps a trailing separator as an empty last component, so "/data/app/" is cut
  // to "/data/app" for the component comparison. A bare root such as "/" has no relative part and
  // stays as it is.
  if (normal.has_relative_path() && normal.filename().empty()) normal = normal.parent_path();
  return normal;
}

// Component-wise and strictly below: /data/app2 is not inside /data/app, nor is /data/app.
bool below(const fs::path& root, const fs::path& path) {
  // mismatch walks both component lists together: the root must be used up while the path still
  // has components left.
  const auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return r == root.end() && p != path.end();
}

bool below_any(std::span<const fs::path> roots, const fs::path& path) {
  return std::ranges::any_of(roots, [&](const fs::path& root) { return below(root, path); });
}

// Each root as written and as it is on disk (when it exists): the page may name either form.
std::vector<fs::path> root_forms(std::span<const fs::path> roots) {
  std::vector<fs::path> forms;
  for (const fs::path& root : roots) {
    forms.push_back(lexical(root));
    std::error_code ec;
    // canonical fails for a root that does not exist, which is then matched by its written form
    // only.
    if (fs::path real = fs::canonical(root, ec); !ec) forms.push_back(std::move(real));
  }
  return forms;
}

}  // namespace

std::expected<std::filesystem::path, std::string> allowed_image_path(
    std::string_view path, std::span<const std::filesystem::path> roots) {
  const std::string shown(path);
  // Absolute as the system sees it: "/…" here, "C:\…" or "\\server\…" on Windows.
  if (path.empty() || !utf8_path(path).is_absolute()) {
    return std::unexpected("the image path is not absolute: " + shown);
  }
  // Tested on the raw text, before any path is built from it for the disk checks.
  if (path.find('\0') != std::string_view::npos) {
    return std::unexpected(std::string("the image path contains a NUL character"));
  }
  // One text for every outside path, so the reply never tells missing, unreadable and linked-out
  // files apart.
  const auto refused = [&] {
    return std::unexpected(
        "image.from_path reads only the application's resource and data folders: " + shown);
  };
  const std::vector<fs::path> forms = root_forms(roots);
  // Outside by its text alone: refused before anything on the disk is looked at, so existing,
  // missing and unreadable paths out there are one answer.
  if (!below_any(forms, lexical(utf8_path(path)))) return refused();
  std::error_code ec;
  // canonical resolves every link and fails when any part is missing; the text test above only saw
  // the path as written.
  const fs::path real = fs::canonical(utf8_path(path), ec);
  if (ec) {
    // A link inside may lead out to something missing: judged where it leads, as a whole path.
    std::error_code ignored;
    const fs::path lead = fs::weakly_canonical(utf8_path(path), ignored);
    if (ignored || !below_any(forms, lead)) return refused();
    // Inside a root but missing or unreadable: only here does the system's own error text reach
    // the page.
    return std::unexpected("the image file cannot be opened: " + shown + ": " + ec.message());
  }
  // A link inside a root that resolves to a place outside every root is refused here, with the
  // outside path's text.
  if (!below_any(forms, real)) return refused();
  return real;
}

std::expected<ResourceId, std::string> rid_arg(const Args& args) {
  return args.u64("rid");
}

namespace {

// The bounds of one image and the document's budget, in that order.
std::expected<void, std::string> admit_sized(const ImageUse& use, std::uint64_t width,
                                             std::uint64_t height) {
  if (auto fits = check_image_size(width, height); !fits) return fits;
  return admit_image(use, width, height);
}

// The count alone, before a file is read or a payload decoded.
std::expected<void, std::string> admit_one_more(const ImageContext& c) {
  return c.budget.admit(0, 0);
}

// The file's bytes, or why they cannot be had.
std::expected<std::vector<std::uint8_t>, std::string> read_image_file(const ImageFile& file) {
  std::error_code ec;
  // Reading the size first means no buffer is allocated for a file over the limit.
  const auto size = std::filesystem::file_size(file.real, ec);
  if (ec) {
    return std::unexpected("the image file cannot be read: " + file.shown + ": " + ec.message());
  }
  if (size > kMaxFileBytes) {
    return std::unexpected("the image file is too large: " + file.shown + " (at most 256 MiB)");
  }
  std::ifstream in(file.real, std::ios::binary);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The whole file is read into one buffer of the size reported above; a short read leaves the
  // stream failed and is reported as unreadable.
  if (!in) return std::unexpected("the image file cannot be read: " + file.shown);
  return bytes;
}

DecodedImage decode_bytes(const ImageDecodeWork& work, std::span<const std::uint8_t> bytes) {
  // Sniffing here, in the middle step, sends a payload and a file through the same format test.
  const auto format = sniff_image_format(bytes);
  if (!format)
    return std::unexpected(std::string("the image is not a PNG, JPEG, ICO or WebP file"));
  // `use` is captured by value, so the decoder's size check runs against the snapshot taken on the
  // UI thread, never against the live budget.
  const ImageSizeCheck check = [use = work.use](std::uint64_t width, std::uint64_t height) {
    return admit_sized(use, width, height);
  };
  return work.decode(*format, bytes, check);
}

std::expected<ImageDecodeWork, std::string> from_bytes(const Args& args, const ImageContext& c) {
  const auto* bytes = args.bytes();
  if (bytes == nullptr) {
    return std::unexpected(args.error("bytes", "command " + std::string(args.command()) +
                                                   " expects the file's bytes as the payload "
                                                   "(an ArrayBuffer or a typed array)"));
  }
  // The count is tested first, so a document already at its image limit refuses before the
  // payload's size is weighed.
  if (auto room = admit_one_more(c); !room) return std::unexpected(room.error());
  // Counted before the bytes are copied for the decode.
  if (auto room = admit_decode_bytes(c.budget.waiting(), bytes->size()); !room) {
    return std::unexpected(room.error());
  }
  // The payload is copied into the work item, which also holds the share that waiting().charge
  // returned for those bytes.
  return ImageDecodeWork{*bytes, c.decode, c.budget.use(),
                         c.budget.waiting().charge(bytes->size())};
}

std::expected<ImageDecodeWork, std::string> from_path(const Args& args, const ImageContext& c) {
  auto path = args.string("path");
  if (!path) return std::unexpected(path.error());
  auto real = allowed_image_path(*path, c.roots);
  if (!real) return std::unexpected(real.error());
  if (auto room = admit_one_more(c); !room) return std::unexpected(room.error());
  // A path holds nothing against the waiting bytes: the file is only read, and its size limited,
  // in the middle step.
  return ImageDecodeWork{ImageFile{std::move(*real), std::move(*path)}, c.decode, c.budget.use(),
                         nullptr};
}

struct DecodeOp {
  std::string_view name;
  std::expected<ImageDecodeWork, std::string> (*prepare)(const Args&, const ImageContext&);
};

// The two commands that decode a file, each with its first step; find_decode_op searches this
// table in order.
constexpr DecodeOp kDecodeOps[] = {
    {"image.from_bytes", from_bytes},
    {"image.from_path", from_path},
};

const DecodeOp* find_decode_op(std::string_view command) {
  const auto* it = std::ranges::find(kDecodeOps, command, &DecodeOp::name);
  return it != std::end(kDecodeOps) ? it : nullptr;
}

// All three steps at once.
PageReply decode_now(const Args& args, ImageContext& c) {
  auto work = prepare_image_decode(args, c);
  if (!work) return std::unexpected(work.error());
  return keep_decoded_image(c.table, c.budget, run_image_decode(*work));
}

PageReply from_rgba(const Args& args, ImageContext& c) {
  ArgReader read(args);
  const std::uint32_t width = read.u32("width");
  const std::uint32_t height = read.u32("height");
  // The size is admitted before the rgba text is decoded, so a width and height that cannot be
  // kept are refused without decoding.
  read.get([&] { return admit_sized(c.budget.use(), width, height); });
  const std::string text = read.string("rgba");
  if (!read) return read.failure();
  auto bytes = base64_decode(text);
  if (!bytes) return std::unexpected(args.error("rgba", "not base64 text"));
  // Computed in 64 bits from the 32-bit sides. A 2 x 3 image expects 24 bytes, which is 32 base64
  // characters.
  const std::uint64_t expected = std::uint64_t{width} * height * 4;
  if (bytes->size() != expected) {
    return std::unexpected(args.error("rgba", std::to_string(bytes->size()) + " bytes for " +
                                                  size_text(width, height) + " pixels, expected " +
                                                  std::to_string(expected)));
  }
  // Built only once the bytes match the size, then passed through keep_decoded_image like a
  // decoded image, so it is admitted again and charged the same way.
  auto image = std::make_shared<Image>();
  image->width = width;
  image->height = height;
  image->rgba = std::move(*bytes);
  return keep_decoded_image(c.table, c.budget, std::move(image));
}

// The open image the call's "rid" names.
std::expected<std::shared_ptr<Image>, std::string> image_arg(const Args& args, ImageContext& c) {
  auto rid = rid_arg(args);
  if (!rid) return std::unexpected(rid.error());
  return c.table.get<Image>(*rid);
}

PageReply rgba(const Args& args, ImageContext& c) {
  ArgReader read(args);
  const auto image = read.get([&] { return image_arg(args, c); });
  if (!read) return read.failure();
  return ok(base64_encode(image->rgba));
}

PageReply size(const Args& args, ImageContext& c) {
  ArgReader read(args);
  const auto image = read.get([&] { return image_arg(args, c); });
  if (!read) return read.failure();
  return ok(json{{"width", image->width}, {"height", image->height}});
}

// resources.close hands any rid to the table, whatever its kind, so this one operation also closes
// handles that are not images.
PageReply close(const Args& args, ImageContext& c) {
  ArgReader read(args);
  const auto rid = read.get([&] { return rid_arg(args); });
  read.get([&] { return c.table.close(rid); });
  if (!read) return read.failure();
  return ok(nullptr);
}

struct Op {
  std::string_view name;
  PageReply (*run)(const Args&, ImageContext&);
};

// Both decode commands map to decode_now, which finds its first step again by the command in
// kDecodeOps.
constexpr Op kOps[] = {
    {"image.from_bytes", decode_now},
    {"image.from_path", decode_now},
    {"image.from_rgba", from_rgba},
    {"image.rgba", rgba},
    {"image.size", size},
    {"resources.close", close},
};

}  // namespace

// The first matching name runs; nullopt tells the caller that another group must handle the
// command.
std::optional<PageReply> run_image_operation(const Args& args, ImageContext& context) {
  for (const Op& op : kOps) {
    if (op.name == args.command()) return op.run(args, context);
  }
  return std::nullopt;
}

bool decodes_image_file(std::string_view command) {
  return find_decode_op(command) != nullptr;
}

std::expected<ImageDecodeWork, std::string> prepare_image_decode(const Args& args,
                                                                 const ImageContext& context) {
  const DecodeOp* op = find_decode_op(args.command());
  if (op == nullptr) return std::unexpected(std::string(args.command()) + " decodes no file");
  return op->prepare(args, context);
}

DecodedImage run_image_decode(const ImageDecodeWork& work) {
  // A payload's bytes are decoded as they are; a file is first read, on this same thread.
  if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&work.source)) {
    return decode_bytes(work, *bytes);
  }
  auto bytes = read_image_file(std::get<ImageFile>(work.source));
  if (!bytes) return std::unexpected(bytes.error());
  return decode_bytes(work, *bytes);
}

PageReply keep_decoded_image(ResourceTable& table, ImageBudget& budget, DecodedImage image) {
  // A failed decode passes its text through, with nothing charged and no handle made.
  if (!image) return std::unexpected(image.error());
  // A decoder that skipped the check, or images made while this one was decoded, are caught
  // here, before the image is kept.
  const std::uint32_t width = (*image)->width;
  const std::uint32_t height = (*image)->height;
  if (auto fits = admit_sized(budget.use(), width, height); !fits) {
    return std::unexpected(fits.error());
  }
  (*image)->charge = budget.charge(width, height);
  return ok(table.add(std::move(*image)));
}

}  // namespace tavro::host
