// Image files decoded by gdk-pixbuf, one loader per sniffed format.

#include "host/common/images.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace tavro::host {
namespace {

std::string error_text(const GError* error) {
  return error != nullptr ? error->message : "unknown error";
}

// Straight RGBA rows without padding, whatever the pixbuf's channels and stride.
std::shared_ptr<Image> to_image(GdkPixbuf* pixbuf) {
  auto image = std::make_shared<Image>();
  image->width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
  image->height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf) != FALSE;
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  image->rgba.resize(std::size_t{image->width} * image->height * 4);
  std::uint8_t* out = image->rgba.data();
  for (std::uint32_t y = 0; y < image->height; ++y) {
    const guint8* row = pixels + static_cast<std::size_t>(y) * stride;
    for (std::uint32_t x = 0; x < image->width; ++x) {
      const guint8* p = row + static_cast<std::size_t>(x) * channels;
      *out++ = p[0];
      *out++ = p[1];
      *out++ = p[2];
      *out++ = alpha ? p[3] : 0xFF;
    }
  }
  return image;
}

struct SizeProbe {
  const ImageSizeCheck& check;
  std::optional<std::string> refused;
};

void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* probe = static_cast<SizeProbe*>(data);
  if (auto fits = probe->check(static_cast<std::uint64_t>(std::max(width, 0)),
                               static_cast<std::uint64_t>(std::max(height, 0)));
      !fits) {
    // The loader cannot be stopped from here; a 1 x 1 target keeps it from allocating the
    // full image, and the decode is reported as refused afterwards.
    probe->refused = fits.error();
    gdk_pixbuf_loader_set_size(loader, 1, 1);
  }
}

}  // namespace

std::expected<std::shared_ptr<Image>, std::string> decode_image(ImageFormat format,
                                                                std::span<const std::uint8_t> bytes,
                                                                const ImageSizeCheck& check) {
  const std::string type(image_format_name(format));
  g_autoptr(GError) error = nullptr;
  // The loader is picked by the sniffed format: no other decoder (SVG, TIFF, …) ever sees
  // the page's bytes.
  g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type(type.c_str(), &error);
  if (loader == nullptr) {
    return std::unexpected(image_decoder_missing(format, error_text(error)));
  }
  SizeProbe probe{check, std::nullopt};
  g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size_prepared), &probe);
  const gboolean wrote = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error);
  g_autoptr(GError) close_error = nullptr;
  const gboolean closed = gdk_pixbuf_loader_close(loader, &close_error);
  g_signal_handlers_disconnect_by_data(loader, &probe);
  if (probe.refused) return std::unexpected(*probe.refused);
  if (!wrote) return std::unexpected(image_undecodable(format, error_text(error)));
  if (!closed) return std::unexpected(image_undecodable(format, error_text(close_error)));
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);  // owned by the loader
  if (pixbuf == nullptr) return std::unexpected(image_without_pixels(format));
  return to_image(pixbuf);
}

}  // namespace tavro::host
