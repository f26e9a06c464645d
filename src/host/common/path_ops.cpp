/*
 * Answers the page's path operations. run_path_operation looks the call's command up in a fixed
 * table; on a match the operation reads and checks its arguments through Args, then calls the
 * paths functions with the context's style, and resolve also uses the current directory. A success
 * is returned as the JSON text of the result, and an argument error as the text Args builds. A
 * command missing from the table gives nullopt rather than an error.
 */
#include "host/common/path_ops.hpp"

#include <array>
#include <string>
#include <vector>

#include "host/common/args.hpp"
#include "host/common/paths.hpp"

namespace tavro::host {
namespace {

using nlohmann::json;

// dump() with no indent gives compact JSON text.
PageReply ok(const json& value) {
  return JsonText{value.dump()};
}

// A path must be text without NUL: anything past a NUL would be cut off by the system later.
std::expected<std::string, std::string> path_text(const Args& args, std::string_view key,
                                                  const json& value) {
  auto text = args.as_string(key, value);
  if (!text) return text;
  // Checked after the type, so a non-string reports the mismatch first; a string holding a NUL is
  // refused whole rather than cut.
  if (text->find('\0') != std::string::npos) {
    return std::unexpected(args.error(key, "a path cannot contain a NUL character"));
  }
  return text;
}

std::expected<std::string, std::string> one_path(const Args& args) {
  auto v = args.value("path");
  if (!v) return std::unexpected(v.error());
  return path_text(args, "path", **v);
}

std::expected<std::vector<std::string>, std::string> path_list(const Args& args) {
  auto v = args.value("paths");
  if (!v) return std::unexpected(v.error());
  // Anything but an array is refused before the elements are read.
  if (!(*v)->is_array()) return std::unexpected(args.mismatch("paths", **v, "a list of strings"));
  std::vector<std::string> out;
  // Elements are checked in order, the first bad one refuses the whole list, and its error is
  // reported under the key "paths".
  for (const json& each : **v) {
    auto text = path_text(args, "paths", each);
    if (!text) return std::unexpected(text.error());
    out.push_back(std::move(*text));
  }
  return out;
}

// One template serves every string-to-string operation, with the function chosen at compile time;
// each instance matches the run signature of the Op table.
template <std::string (*F)(std::string_view, paths::PathStyle)>
PageReply text_op(const Args& args, const PathContext& context) {
  auto p = one_path(args);
  if (!p) return std::unexpected(p.error());
  return ok(F(*p, context.system.style));
}

PageReply is_absolute_op(const Args& args, const PathContext& context) {
  auto p = one_path(args);
  if (!p) return std::unexpected(p.error());
  return ok(paths::is_absolute(*p, context.system.style));
}

PageReply join_op(const Args& args, const PathContext& context) {
  auto list = path_list(args);
  if (!list) return std::unexpected(list.error());
  return ok(paths::join(*list, context.system.style));
}

PageReply resolve_op(const Args& args, const PathContext& context) {
  auto list = path_list(args);
  if (!list) return std::unexpected(list.error());
  return ok(paths::resolve(*list, context.cwd, context.system.style));
}

PageReply resolve_directory_op(const Args& args, const PathContext& context) {
  auto name = args.string("directory");
  if (!name) return std::unexpected(name.error());
  // The outer result is empty for an unknown name; the inner one carries the failure to find a
  // known directory.
  auto path = resolve_directory(*name, context.system);
  if (!path) {
    std::string known;
    // Builds a comma-separated list of the accepted names for the refusal text.
    for (auto n : directory_names()) known += (known.empty() ? "" : ", ") + std::string(n);
    // The name is shown as JSON, with invalid UTF-8 replaced rather than throwing, so building the
    // message cannot fail.
    return std::unexpected(args.error(
        "directory", "unknown directory " +
                         json(*name).dump(-1, ' ', false, json::error_handler_t::replace) +
                         ", expected one of " + known));
  }
  if (!*path) return std::unexpected(path->error());
  return ok(**path);
}

struct Op {
  std::string_view name;
  PageReply (*run)(const Args&, const PathContext&);
};

// Searched linearly; each name appears once, so the first match is the only one.
constexpr auto kOps = std::to_array<Op>({
    {"path.basename", text_op<paths::basename>},
    {"path.dirname", text_op<paths::dirname>},
    {"path.extname", text_op<paths::extname>},
    {"path.normalize", text_op<paths::normalize>},
    {"path.is_absolute", is_absolute_op},
    {"path.join", join_op},
    {"path.resolve", resolve_op},
    {"path.resolve_directory", resolve_directory_op},
});

}  // namespace

std::optional<PageReply> run_path_operation(const Args& args, const PathContext& context) {
  // The command is compared exactly and in full, so an unknown name or a partial one falls
  // through.
  for (const Op& op : kOps) {
    if (op.name == args.command()) return op.run(args, context);
  }
  return std::nullopt;
}

}  // namespace tavro::host
