// Writes the image fixtures of this folder with gdk-pixbuf (run once by hand, see README.md):
//   cc make_fixtures.c $(pkg-config --cflags --libs gdk-pixbuf-2.0) -o /tmp/make_fixtures
//   /tmp/make_fixtures
// Pixel (x, y) is (x*40, y*40, 200); in the images with alpha, pixel (1, 0) is half transparent.
// The lossy files also get <file>.rgba: their pixels as gdk-pixbuf decodes them, straight RGBA.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdio.h>

static GdkPixbuf* pattern(int width, int height, gboolean alpha) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guint8* pixels = gdk_pixbuf_get_pixels(pixbuf);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      guint8* p = pixels + y * stride + x * channels;
      p[0] = (guint8)(x * 40);
      p[1] = (guint8)(y * 40);
      p[2] = 200;
      if (alpha) p[3] = (x == 1 && y == 0) ? 128 : 255;
    }
  }
  return pixbuf;
}

static int save(GdkPixbuf* pixbuf, const char* name, const char* type) {
  GError* error = NULL;
  if (!gdk_pixbuf_save(pixbuf, name, type, &error, NULL)) {
    fprintf(stderr, "%s: %s\n", name, error->message);
    return 1;
  }
  g_object_unref(pixbuf);
  return 0;
}

// The pixels gdk-pixbuf decodes from `name`, as <name>.rgba.
static int reference(const char* name) {
  GError* error = NULL;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(name, &error);
  if (pixbuf == NULL) {
    fprintf(stderr, "%s: %s\n", name, error->message);
    return 1;
  }
  char out_name[256];
  snprintf(out_name, sizeof(out_name), "%s.rgba", name);
  FILE* out = fopen(out_name, "wb");
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); ++y) {
    for (int x = 0; x < gdk_pixbuf_get_width(pixbuf); ++x) {
      const guint8* p = pixels + y * gdk_pixbuf_get_rowstride(pixbuf) + x * channels;
      const guint8 rgba[4] = {p[0], p[1], p[2], channels == 4 ? p[3] : 255};
      fwrite(rgba, 1, 4, out);
    }
  }
  fclose(out);
  g_object_unref(pixbuf);
  return 0;
}

int main(void) {
  return save(pattern(3, 2, TRUE), "rgba-3x2.png", "png") |
         save(pattern(3, 2, TRUE), "rgba-3x2.ico", "ico") |
         save(pattern(8, 4, FALSE), "opaque-8x4.jpeg", "jpeg") |
         save(pattern(8, 4, FALSE), "opaque-8x4.webp", "webp") |
         save(pattern(16385, 1, TRUE), "wide-16385x1.png", "png") | reference("opaque-8x4.jpeg") |
         reference("opaque-8x4.webp");
}
