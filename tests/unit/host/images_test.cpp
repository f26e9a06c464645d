// Handles, image bounds, base64, format sniffing, the folders image.from_path may read, and the
// image operations with a stand-in decoder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/common/images.hpp"
#include "host/common/resources.hpp"

namespace tavro::host {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// ---- the handle table ------------------------------------------------------------------------

struct Tracked final : Resource {
  // A resource whose destructor appends its number to the log, so the tests below can see when and
  // in what order the table lets go of it. The table's wrong-kind error names it by kKind.
  static constexpr std::string_view kKind = "a tracked thing";
  std::string_view kind() const override { return kKind; }
  explicit Tracked(std::vector<int>* log, int n) : log(log), n(n) {}
  ~Tracked() override { log->push_back(n); }
  std::vector<int>* log;
  int n;
};

// The ids only grow. After `a` is closed, the third handle gets an id above `b` rather than
// reusing `a`'s. A second close, a get and an id never issued all fail with the same "is not open"
// text.
TEST(ResourceTable, IdsAreNeverReusedAndClosedIdsFail) {
  std::vector<int> gone;
  ResourceTable table;
  const auto a = table.add(std::make_shared<Tracked>(&gone, 1));
  const auto b = table.add(std::make_shared<Tracked>(&gone, 2));
  EXPECT_NE(a, b);
  ASSERT_TRUE(table.close(a));
  EXPECT_EQ(gone, std::vector<int>{1});
  EXPECT_EQ(table.close(a), std::unexpected(std::string("resource 1 is not open")));
  EXPECT_EQ(table.get<Tracked>(a).error(), "resource 1 is not open");
  EXPECT_EQ(table.close(99).error(), "resource 99 is not open");
  const auto c = table.add(std::make_shared<Tracked>(&gone, 3));
  EXPECT_GT(c, b);
  EXPECT_EQ((*table.get<Tracked>(c))->n, 3);
}

TEST(ResourceTable, WrongKindIsNamed) {
  ResourceTable table;
  // The table is fresh, so this first id is 1, the number the message names.
  const auto id = table.add(std::make_shared<Image>());
  EXPECT_EQ(table.get<Tracked>(id).error(), "resource 1 is an image, not a tracked thing");
  EXPECT_TRUE(table.get<Image>(id));
}

TEST(ResourceTable, CloseAllGoesNewestFirstAndSharedObjectsLive) {
  std::vector<int> gone;
  ResourceTable table;
  auto kept = std::make_shared<Tracked>(&gone, 1);
  // `kept` holds a second reference, so close_all drops only the table's share. Object 1 lives on
  // until `kept` is reset.
  const auto a = table.add(kept);  // something else (a menu) still holds it
  table.add(std::make_shared<Tracked>(&gone, 2));
  table.add(std::make_shared<Tracked>(&gone, 3));
  table.close_all();
  // {3, 2} shows newest first, and 1 is absent because `kept` still holds it.
  EXPECT_EQ(gone, (std::vector<int>{3, 2}));
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(table.close(a).error(), "resource 1 is not open");
  kept.reset();
  EXPECT_EQ(gone, (std::vector<int>{3, 2, 1}));
}

// ---- bounds, base64, sniffing -----------------------------------------------------------------

TEST(Images, SizeBounds) {
  // The tail shared by every too-large message.
  const std::string too_large = " pixels is too large: at most 16384 x 16384 and 256 MiB of pixels";
  EXPECT_TRUE(check_image_size(1, 1));
  // 16384 x 4096 is 67108864 pixels, at 4 bytes each 268435456 bytes, which is 256 MiB. The limit
  // is inclusive, and 4097 rows, below, go one row past it.
  EXPECT_TRUE(check_image_size(16384, 4096));  // exactly 256 MiB
  EXPECT_TRUE(check_image_size(8192, 8192));
  EXPECT_EQ(check_image_size(16384, 4097).error(), "an image of 16384 x 4097" + too_large);
  EXPECT_EQ(check_image_size(16385, 1).error(), "an image of 16385 x 1" + too_large);
  // The largest 32-bit height, refused by the side limit of 16384.
  EXPECT_EQ(check_image_size(1, 4294967295u).error(), "an image of 1 x 4294967295" + too_large);
  // A zero side gets its own message rather than the too-large one.
  EXPECT_EQ(check_image_size(0, 5).error(), "an image of 0 x 5 pixels has no pixels");
}

TEST(Images, Base64RoundTripAndRefusals) {
  // The last pair is built with an explicit length so its zero byte is kept. It encodes to "/wD+",
  // reaching the alphabet's last two characters.
  const std::pair<std::string, std::string> known[] = {
      {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\xff\x00\xfe", 3), "/wD+"}};
  for (const auto& [plain, coded] : known) {
    const Bytes bytes(plain.begin(), plain.end());
    EXPECT_EQ(base64_encode(bytes), coded);
    EXPECT_EQ(base64_decode(coded), bytes) << coded;
  }
  // In order: short padding, missing padding, too much padding, non-zero padding bits ("Zh==",
  // "Zm9="), a space, a newline, data after padding, padding inside a group, and characters
  // outside the alphabet.
  for (const char* bad :
       {"Zg=", "Zg", "Z===", "Zh==", "Zm9=", "Zm 9v", "Zm9v\n", "Zg==Zg==", "Z=g=", "****"}) {
    EXPECT_EQ(base64_decode(bad), std::nullopt) << bad;
  }
}

TEST(Images, SniffedFormats) {
  // WebP needs "WEBP" after the RIFF header, so a RIFF "WAVE" file is refused. A cut-off PNG
  // signature and empty input give no format either.
  const std::pair<Bytes, std::optional<ImageFormat>> cases[] = {
      {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0}, ImageFormat::png},
      {{0xFF, 0xD8, 0xFF, 0xE0}, ImageFormat::jpeg},
      {{0, 0, 1, 0, 1, 0}, ImageFormat::ico},
      {{'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'E', 'B', 'P'}, ImageFormat::webp},
      {{'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'A', 'V', 'E'}, std::nullopt},
      {{'<', 's', 'v', 'g'}, std::nullopt},  // SVG is never decoded for a page
      {{'G', 'I', 'F', '8', '9', 'a'}, std::nullopt},
      {{0x89, 'P', 'N'}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& [bytes, format] : cases) EXPECT_EQ(sniff_image_format(bytes), format);
}

// ---- the folders image.from_path may read ------------------------------------------------------

class ImagePaths : public ::testing::Test {
 protected:
  // `app` is a root, `app2` a sibling whose name begins with it, and `home` lies outside. The
  // folder name carries the random seed and the test name so runs do not share it, and remove_all
  // first clears anything left behind.
  void SetUp() override {
    base = fs::temp_directory_path() /
           ("tavro-images-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base);
    fs::create_directories(base / "app" / "icons");
    fs::create_directories(base / "app2");
    fs::create_directories(base / "home");
    write(base / "app" / "icons" / "a.png");
    write(base / "app2" / "b.png");
    write(base / "home" / "secret.png");
    // mingw-w64's C++ library makes no symbolic links ("Function not implemented"): the
    // Windows build runs the link cases only where links can be made.
    std::error_code made;
    // Both links point from inside `app` into `home`. The folder link is tried only if the file
    // link worked, and `links` is true only when both were made. Off Windows, a failure fails the
    // setup.
    fs::create_symlink(base / "home" / "secret.png", base / "app" / "link.png", made);
    if (!made) fs::create_directory_symlink(base / "home", base / "app" / "home-link", made);
    links = !made;
#ifndef _WIN32
    ASSERT_TRUE(links) << made.message();
#endif
  }
  void TearDown() override {
    fs::remove_all(base);
  }
  static void write(const fs::path& p) {
    std::ofstream(p) << "x";
  }

  fs::path base;
  bool links = false;
};

// The missing root must not stop a path under the existing one from being accepted.
TEST_F(ImagePaths, OnlyInsideTheRoots) {
  const std::vector<fs::path> roots = {base / "app", base / "missing-root"};
  const std::string refused =
      "image.from_path reads only the application's resource and data folders: ";
  const std::string app = (base / "app").string();
  // The result is the path with "." and ".." resolved, not the text as given.
  EXPECT_EQ(allowed_image_path(app + "/icons/a.png", roots), base / "app" / "icons" / "a.png");
  EXPECT_EQ(allowed_image_path(app + "/icons/../icons/./a.png", roots),
            base / "app" / "icons" / "a.png");
  const std::string outside[] = {
      app + "/../home/secret.png",         // climbing out
      (base / "app2" / "b.png").string(),  // a sibling whose name starts like a root
      app,                                 // the root itself is not a file in it
  };
  for (const auto& p : outside) EXPECT_EQ(allowed_image_path(p, roots).error(), refused + p);
  EXPECT_EQ(allowed_image_path("icons/a.png", roots).error(),
            "the image path is not absolute: icons/a.png");
  // A path inside a root that does not exist fails when opened. The system's detail after the path
  // varies, so only the prefix is checked.
  EXPECT_TRUE(allowed_image_path(app + "/nothing.png", roots)
                  .error()
                  .starts_with("the image file cannot be opened: " + app + "/nothing.png: "));
}

TEST_F(ImagePaths, LinksOutOfTheRootsAreRefused) {
  if (!links) GTEST_SKIP() << "no symbolic links can be made here";
  const std::vector<fs::path> roots = {base / "app"};
  const std::string refused =
      "image.from_path reads only the application's resource and data folders: ";
  const std::string app = (base / "app").string();
  // Both paths lie under the root as written, yet are refused because they lead through links into
  // `home`.
  const std::string outside[] = {
      app + "/link.png",              // a link out of the root
      app + "/home-link/secret.png",  // a folder link out of the root
  };
  for (const auto& p : outside) EXPECT_EQ(allowed_image_path(p, roots).error(), refused + p);
}

// ---- the operations, with a stand-in decoder ---------------------------------------------------

struct Ops : ::testing::Test {
  // Members are destroyed in reverse order, so `table` goes before `gone`, and the handles'
  // destructors can still append to it.
  std::vector<int> gone;  // before the table: its handles report here when it closes them
  ResourceTable table;
  std::vector<std::string> decoded;  // formats the decoder was asked for
  ImageBudget budget;
  ImageContext context{
      table,
      [this](ImageFormat f, std::span<const std::uint8_t>,
             const ImageSizeCheck&) -> std::expected<std::shared_ptr<Image>, std::string> {
        decoded.emplace_back(image_format_name(f));
        auto image = std::make_shared<Image>();
        image->width = 1;
        image->height = 1;
        image->rgba = {1, 2, 3, 4};
        return image;
      },
      {},
      budget};

  // run_image_operation gives nothing for names it does not handle, so that case is turned into
  // one fixed error the tests can compare.
  PageReply call(std::string_view name, PagePayload payload) {
    auto reply = run_image_operation(Args(payload, name), context);
    if (!reply) return std::unexpected(std::string("not an image operation"));
    return *reply;
  }
  // The args are written as JSON text and parsed here.
  PageReply call(std::string_view name, const char* args) {
    return call(name, PagePayload(nlohmann::json::parse(args)));
  }
};

TEST_F(Ops, RgbaRoundTrip) {
  // 2 x 1: red, half-transparent blue
  const Bytes pixels = {255, 0, 0, 255, 0, 0, 255, 128};
  const std::string b64 = base64_encode(pixels);
  auto made = call("image.from_rgba",
                   PagePayload(nlohmann::json{{"rgba", b64}, {"width", 2}, {"height", 1}}));
  ASSERT_TRUE(made) << made.error();
  // The reply is the new id as JSON text, spliced into the args of the calls that follow. After
  // the close, both image.size and a second close fail.
  const std::string rid = made->text;
  EXPECT_EQ(call("image.size", ("{\"rid\":" + rid + "}").c_str()),
            JsonText{R"({"height":1,"width":2})"});
  EXPECT_EQ(call("image.rgba", ("{\"rid\":" + rid + "}").c_str()), JsonText{"\"" + b64 + "\""});
  EXPECT_EQ(call("resources.close", ("{\"rid\":" + rid + "}").c_str()), JsonText{"null"});
  EXPECT_EQ(call("image.size", ("{\"rid\":" + rid + "}").c_str()),
            std::unexpected("resource " + rid + " is not open"));
  EXPECT_EQ(call("resources.close", ("{\"rid\":" + rid + "}").c_str()),
            std::unexpected("resource " + rid + " is not open"));
}

TEST_F(Ops, FromRgbaRefusals) {
  auto err = [](std::string key, std::string detail) {
    return std::unexpected(invalid_args_text(key, "image.from_rgba", detail));
  };
  // "AAA" is not base64, and "AAAA" decodes to 3 bytes where 1 x 1 needs 4. With width 20000 the
  // size refusal wins over the empty rgba, so size is checked before the byte count. A negative
  // width is refused as not a u32.
  const std::pair<const char*, PageReply> cases[] = {
      {R"({"rgba":"AAAA","width":1})",
       err("height", "command image.from_rgba missing required key height")},
      {R"({"rgba":"AAA","width":1,"height":1})", err("rgba", "not base64 text")},
      {R"({"rgba":"AAAA","width":1,"height":1})",
       err("rgba", "3 bytes for 1 x 1 pixels, expected 4")},
      {R"({"rgba":"","width":20000,"height":1})",
       std::unexpected(std::string("an image of 20000 x 1 pixels is too large: at most 16384 x "
                                   "16384 and 256 MiB of pixels"))},
      {R"({"rgba":"","width":-1,"height":1})",
       err("width", "invalid value: integer -1, expected u32")},
      {R"({"rgba":7,"width":1,"height":1})",
       err("rgba", "invalid type: integer 7, expected a string")},
  };
  for (const auto& [args, reply] : cases) {
    SCOPED_TRACE(args);
    EXPECT_EQ(call("image.from_rgba", args), reply);
  }
  // "AAAAAA==" is four zero bytes, exactly one pixel.
  EXPECT_TRUE(call("image.from_rgba", R"({"rgba":"AAAAAA==","width":1,"height":1})"));
}

TEST_F(Ops, FromBytesSniffsBeforeDecoding) {
  const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  EXPECT_TRUE(call("image.from_bytes", PagePayload(png)));
  EXPECT_EQ(call("image.from_bytes", PagePayload(Bytes{'<', 's', 'v', 'g', '>'})),
            std::unexpected(std::string("the image is not a PNG, JPEG, ICO or WebP file")));
  EXPECT_EQ(call("image.from_bytes", "{}"),
            std::unexpected(invalid_args_text(
                "bytes", "image.from_bytes",
                "command image.from_bytes expects the file's bytes as the payload (an "
                "ArrayBuffer or a typed array)")));
  // Only the PNG reached the decoder. The SVG was refused by sniffing and the empty payload before
  // any decode.
  EXPECT_EQ(decoded, std::vector<std::string>{"png"});
}

TEST_F(Ops, HandlesOfAnotherKindAndBadIds) {
  // A Tracked handle is refused by image.size with both kinds named. A string id and a fractional
  // id are refused as not u64, and an unknown name falls through to the fixed error.
  const auto other = table.add(std::make_shared<Tracked>(&gone, 1));
  EXPECT_EQ(
      call("image.size", ("{\"rid\":" + std::to_string(other) + "}").c_str()),
      std::unexpected("resource " + std::to_string(other) + " is a tracked thing, not an image"));
  EXPECT_EQ(call("resources.close", R"({"rid":"1"})"),
            std::unexpected(invalid_args_text("rid", "resources.close",
                                              R"(invalid type: string "1", expected u64)")));
  EXPECT_EQ(call("resources.close", R"({"rid":1.5})"),
            std::unexpected(invalid_args_text("rid", "resources.close",
                                              "invalid type: floating point 1.5, expected u64")));
  EXPECT_EQ(call("image.nothing", "{}"), std::unexpected(std::string("not an image operation")));
}

}  // namespace
}  // namespace tavro::host
