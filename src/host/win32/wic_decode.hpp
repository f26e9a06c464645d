#pragma once
// Decoding an image file with the Windows Imaging Component: the ImageDecoder of the Windows
// backend. The caller passes the format sniff_image_format found (only that format's decoder
// ever sees the bytes), the file's bytes, and the check the host core hands every decoder
// (check_image_size by default), which is asked once the header has given the size, before the
// pixels are decoded. It runs on a thread whose COM apartment is initialised (the UI thread is a
// single-threaded apartment from Win32App::init). The result is straight RGBA rows, top to
// bottom, as the core's Image holds them; the failure texts are the core's (images.hpp), the
// same words the GTK decoder gives.

#include <expected>
#include <memory>
#include <span>
#include <string>

#include "host/common/images.hpp"

namespace tavro::host::win32 {

std::expected<std::shared_ptr<Image>, std::string> decode_with_wic(
    ImageFormat format, std::span<const std::uint8_t> bytes,
    const ImageSizeCheck& check = check_image_size);

}  // namespace tavro::host::win32
