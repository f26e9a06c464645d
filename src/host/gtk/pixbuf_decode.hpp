#pragma once
// Decoding an image file with gdk-pixbuf, bounded by `check` (by default check_image_size) once
// the header has given the size, before the pixels exist.

#include <expected>
#include <memory>
#include <span>
#include <string>

#include "host/common/images.hpp"

namespace tavro::host::gtk {

std::expected<std::shared_ptr<Image>, std::string> decode_with_pixbuf(
    ImageFormat format, std::span<const std::uint8_t> bytes,
    const ImageSizeCheck& check = check_image_size);

}  // namespace tavro::host::gtk
