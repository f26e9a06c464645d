// image.* and resources.close: the shared handlers, with gdk-pixbuf as the decoder and the
// application's own folders as the only places image.from_path may read.

#include <memory>
#include <string>

#include "host/common/directories.hpp"
#include "host/common/images.hpp"
#include "host/gtk/document_state.hpp"
#include "host/gtk/host_ops.hpp"
#include "host/gtk/pixbuf_decode.hpp"

namespace tavro::host::gtk {
namespace {

// The resource folder and the application's own data folders, those that exist.
std::vector<std::filesystem::path> readable_roots(GtkApp& app) {
  // Stays empty when the application has no resource folder, and the directory system is then
  // built without one.
  std::optional<std::string> resources;
  if (auto dir = app.resource_dir()) resources = dir->string();
  const DirectorySystem system = live_directory_system(app.context().identifier, resources);
  std::vector<std::filesystem::path> roots;
  for (std::string_view name : {"resources", "app_config", "app_data", "app_local_data",
                                "app_cache", "app_log"}) {
    // A name is kept only when resolving succeeds and gives a path; failed or empty results are
    // skipped, so the list can hold fewer than six roots or none.
    if (auto path = resolve_directory(name, system); path && *path) roots.emplace_back(**path);
  }
  return roots;
}

// One handler serves every image.* operation and resources.close; each call builds its context
// from the calling window's document state.
PageReply run(OpCall& call) {
  DocumentState* state = document_state(call.app, call.window);
  // Without a document state for the calling window, nothing is decoded or looked up and the call
  // fails at once.
  if (state == nullptr) return std::unexpected(std::string(kLoopGone));
  // The context joins the document's resources, the decoder, the folders a path may come from, and
  // the document's images.
  ImageContext context{state->resources,
                       [](ImageFormat format, std::span<const std::uint8_t> bytes,
                          const ImageSizeCheck& check) {
                         // The size check comes from the shared code, so the bound on width and
                         // height is applied inside the pixbuf loader before pixels are allocated.
                         return decode_with_pixbuf(format, bytes, check);
                       },
                       call.name == "image.from_path" ? readable_roots(call.app)
                                                      : std::vector<std::filesystem::path>{},
                       state->images};
  auto reply = run_image_operation(call.args, context);
  // A reply with no value means the shared code did not take the call; it is reported as not
  // available under the call's name.
  if (!reply) return std::unexpected(not_available(call.name));
  return std::move(*reply);
}

// Every entry routes to the same run, and only image.from_path is given a non-empty list of
// readable roots.
constexpr OpEntry kOps[] = {
    {"image.from_bytes", run}, {"image.from_path", run}, {"image.from_rgba", run},
    {"image.rgba", run},       {"image.size", run},      {"resources.close", run},
};

}  // namespace

std::span<const OpEntry> image_ops() { return kOps; }

}  // namespace tavro::host::gtk
