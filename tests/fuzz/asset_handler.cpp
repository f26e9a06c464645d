// The asset handler: any method and URL get one of the handler's answers, and no answer ever
// carries bytes from outside bundled-public.
//
// The requests run against a small tree made at start-up: files inside the folder (each holding
// a text that names it), a folder, a FIFO, links that stay inside and links that lead out (to a
// file, to a folder, to a sibling folder whose name begins with "bundled-public"), a link loop,
// and files outside it whose text is marked as outside.
//
// Input: one byte picks the method (GET, HEAD, OPTIONS, POST, or the text up to the first
// newline); the rest is the URL.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "asset_scheme/asset_scheme.hpp"
#include "check.hpp"

namespace {

namespace fs = std::filesystem;
using tavro::fuzz::check;

constexpr std::string_view kOutsideMark = "OUTSIDE";

struct Tree {
  fs::path root;          // removed at exit
  fs::path resource_dir;  // root/res, holding bundled-public
  std::set<std::vector<std::uint8_t>> inside_contents;
};

void put_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

Tree make_tree() {
  std::string pattern = (fs::temp_directory_path() / "tavro-fuzz-assets-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  Tree tree{fs::path(pattern), fs::path(pattern) / "res", {}};
  const fs::path pub = tree.resource_dir / "bundled-public";

  for (const char* name :
       {"bg-ingame.png", "bg-ingame-portrait.png", "favicon.ico", "icons/a.png", "icons/dir/b.svg",
        "cards/painted/c.webp", "brand/logo.jpeg", "icons/%20.png", "icons/x y.png",
        "cards/painted/deep/er/d.jpg", "not-listed.png"}) {
    const std::string text = std::string("INSIDE ") + name;
    put_file(pub / name, text);
    tree.inside_contents.emplace(text.begin(), text.end());
  }
  // The empty file is inside too.
  put_file(pub / "icons/empty.png", "");
  tree.inside_contents.emplace();

  put_file(tree.root / "secret.png", std::string(kOutsideMark) + " secret.png");
  put_file(tree.root / "secret-dir/x.png", std::string(kOutsideMark) + " secret-dir/x.png");
  put_file(tree.resource_dir / "bundled-public-x/icons/a.png",
           std::string(kOutsideMark) + " sibling icons/a.png");
  put_file(tree.resource_dir / "settings.json", std::string(kOutsideMark) + " settings.json");

  fs::create_directories(pub / "avatars/empty-dir");
  if (::mkfifo((pub / "icons/fifo.png").c_str(), 0600) != 0) std::abort();
  fs::create_symlink("../../secret.png", pub / "icons/out.png");
  fs::create_symlink(tree.root / "secret.png", pub / "icons/out-absolute.png");
  fs::create_symlink("../../secret-dir", pub / "icons/out-dir");
  fs::create_symlink("../../bundled-public-x/icons/a.png", pub / "icons/sibling.png");
  fs::create_symlink("../../../secret-dir", pub / "cards/painted/out-dir");
  fs::create_symlink("../bg-ingame.png", pub / "icons/in.png");
  fs::create_symlink("dir", pub / "icons/in-dir");
  fs::create_symlink("loop.png", pub / "icons/loop.png");
  fs::create_symlink("../../secret-dir", pub / "brand/x");
  // A prefix folder that is itself a link out.
  fs::create_symlink("../../secret-dir", pub / "avatars/linked");
  return tree;
}

const Tree& tree() {
  static const Tree made = [] {
    Tree t = make_tree();
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(tree().root, ec);
    });
    return t;
  }();
  return made;
}

bool contains(const std::vector<std::uint8_t>& body, std::string_view text) {
  return std::search(body.begin(), body.end(), text.begin(), text.end()) != body.end();
}

void check_response(std::string_view method, const tavro::AssetResponse& response) {
  const std::uint16_t status = response.status;
  check(status == 200 || status == 204 || status == 400 || status == 404,
        "the status is one of the handler's");
  check((status == 204) == (method == "OPTIONS"), "204 answers OPTIONS, and only it");
  // A 200 adds its content type, and for a type that may run scripts the sandboxing pair.
  std::size_t expected = 3;
  if (status == 200) {
    expected = 4;
    if (response.headers.size() > 3 && tavro::asset_may_run_scripts(response.headers[3].second)) {
      expected = 6;
    }
  }
  check(response.headers.size() == expected, "the headers are the fixed ones");
  check(response.headers[0].first == "access-control-allow-origin" &&
            response.headers[1].first == "access-control-allow-methods" &&
            response.headers[2].first == "cache-control",
        "the fixed headers come first, in order");
  if (status != 200) {
    check(response.body.empty(), "only a 200 carries a body");
    return;
  }
  check(!contains(response.body, kOutsideMark), "no bytes from outside bundled-public");
  check(tree().inside_contents.contains(response.body),
        "a 200 carries exactly one file from inside bundled-public");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tree();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr std::array<std::string_view, 4> kMethods = {"GET", "HEAD", "OPTIONS", "POST"};
  std::string_view url = tavro::fuzz::as_text(data + 1, size - 1);
  std::string_view method;
  if (const std::size_t pick = data[0] % (kMethods.size() + 1); pick < kMethods.size()) {
    method = kMethods[pick];
  } else {
    const auto cut = url.find('\n');
    if (cut == std::string_view::npos) return 0;
    method = url.substr(0, cut);
    url.remove_prefix(cut + 1);
  }
  check_response(method, tavro::handle_asset_request(method, url, tree().resource_dir));
  // A host without a resource folder answers too.
  check_response(method, tavro::handle_asset_request(method, url, std::nullopt));
  return 0;
}
