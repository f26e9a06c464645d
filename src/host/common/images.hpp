#pragma once
// Images the page hands to the host (for menus and tray icons): RGBA pixels with their size,
// bounded, and the `image` and `resources` groups of host operations:
//   image.from_bytes  bytes payload (PNG, JPEG, ICO or WebP file) → handle
//   image.from_path   {"path": absolute path in an allowed folder} → handle
//   image.from_rgba   {"rgba": base64 of width*height*4 bytes, "width", "height"} → handle
//   image.rgba        {"rid"} → base64 of the RGBA bytes, rows top to bottom
//   image.size        {"rid"} → {"width","height"}
//   resources.close   {"rid"} → null

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/common/args.hpp"
#include "host/common/page_limits.hpp"
#include "host/common/resources.hpp"

namespace tavro::host {

inline constexpr std::uint32_t kMaxImageSide = 16384;
inline constexpr std::uint64_t kMaxImageBytes = 256ull << 20;  // of RGBA pixels

// Straight (not premultiplied) RGBA, 8 bits a channel, rows top to bottom without padding.
struct Image final : Resource {
  static constexpr std::string_view kKind = "an image";
  std::string_view kind() const override { return kKind; }
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
  // The image's share of its document's ImageBudget, given back when the image goes.
  std::shared_ptr<const void> charge;
};

// Fails, naming the bounds, when an image of this size may not be made.
std::expected<void, std::string> check_image_size(std::uint64_t width, std::uint64_t height);

// The file formats the host decodes, told by their first bytes.
enum class ImageFormat { png, jpeg, ico, webp };
std::optional<ImageFormat> sniff_image_format(std::span<const std::uint8_t> bytes);
std::string_view image_format_name(ImageFormat format);  // "png", "jpeg", "ico", "webp"

std::string base64_encode(std::span<const std::uint8_t> bytes);
// nullopt for anything but canonical base64 (padding required, no whitespace).
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// The canonical form of `path` when it names a file inside one of `roots` (which may be
// missing); otherwise the failure text. Containment is decided on the text first, before the
// disk is touched, so that a path outside tells nothing about whether it exists; then again
// after links are followed, so a link inside a root that points out of it is refused the same.
std::expected<std::filesystem::path, std::string> allowed_image_path(
    std::string_view path, std::span<const std::filesystem::path> roots);

// Whether an image of width x height may be made; the decoder asks it once the file's header
// has given the size, before it allocates the pixels, and stops with its text when refused.
using ImageSizeCheck =
    std::function<std::expected<void, std::string>(std::uint64_t width, std::uint64_t height)>;

// A decoder's failures as the page reads them, the same from every backend's image library:
//   "the png decoder is not installed: <why>", "the png image cannot be decoded: <why>",
//   "the png image has no pixels".
std::string image_decoder_missing(ImageFormat format, std::string_view why);
std::string image_undecodable(ImageFormat format, std::string_view why);
std::string image_without_pixels(ImageFormat format);

// Decodes a file's bytes of a sniffed format; the backend's image library does the work.
using ImageDecoder = std::function<std::expected<std::shared_ptr<Image>, std::string>(
    ImageFormat format, std::span<const std::uint8_t> bytes, const ImageSizeCheck& check)>;

// The backend's ImageDecoder (gdk-pixbuf, WIC), picked at link time. Only the sniffed format's
// decoder sees the bytes; `check` is asked once the header has given the size, before the pixels
// are decoded; the result is straight RGBA rows, top to bottom; failures are the texts above.
std::expected<std::shared_ptr<Image>, std::string> decode_image(
    ImageFormat format, std::span<const std::uint8_t> bytes,
    const ImageSizeCheck& check = check_image_size);

struct ImageContext {
  ResourceTable& table;
  ImageDecoder decode;
  std::vector<std::filesystem::path> roots;  // where image.from_path may read
  ImageBudget& budget;                       // the document's images, in number and pixels
};

// nullopt when the call's command is not one of the two groups' operations. The decodes run
// here, on the calling thread; a bridge that can answer later uses the three steps below.
std::optional<PageReply> run_image_operation(const Args& args, ImageContext& context);

// ---- image.from_bytes and image.from_path in three steps -----------------------------------
// A large file takes long to read and decode: only the first and the last step need the
// document, and so the UI thread; the middle one may run on a worker.

// Whether `command` decodes a file (image.from_bytes, image.from_path).
bool decodes_image_file(std::string_view command);

// A file the page named, as it was found inside the allowed folders.
struct ImageFile {
  std::filesystem::path real;
  std::string shown;  // as the page wrote it, for the failure texts
};

// What the middle step needs: the call's bytes or the file to read, the decoder, and the
// document's image use taken on the UI thread, which the size check is asked against.
struct ImageDecodeWork {
  std::variant<std::vector<std::uint8_t>, ImageFile> source;
  ImageDecoder decode;
  ImageUse use;
  // The bytes' share of the budget's waiting bytes (a file read later holds none while it
  // waits); given back on the UI thread once the decode has come back, or dropped unstarted.
  std::shared_ptr<const void> waiting;
};

using DecodedImage = std::expected<std::shared_ptr<Image>, std::string>;

// 1, UI thread: the arguments read and checked, the budget's count checked.
std::expected<ImageDecodeWork, std::string> prepare_image_decode(const Args& args,
                                                                 const ImageContext& context);
// 2, any thread: the file read, sniffed and decoded; touches nothing of the document.
DecodedImage run_image_decode(const ImageDecodeWork& work);
// 3, UI thread: the budget asked again (other images may have been made meanwhile) and
// charged, and the handle made.
PageReply keep_decoded_image(ResourceTable& table, ImageBudget& budget, DecodedImage image);

// The handle named by the call's `rid` argument.
std::expected<ResourceId, std::string> rid_arg(const Args& args);

}  // namespace tavro::host
