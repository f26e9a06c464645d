/*
 * Checks the compiled-in configuration against the committed source tree. The placeholder page
 * must equal assets/index.html byte for byte and have a fixed shape. The window icon must equal
 * the decoded 32x32 PNG, and the shell, package and game-host values must be the expected ones.
 * The small helpers view the page bytes as text, count substrings and validate UTF-8, so the page
 * checks can work on strings. The icon comparison goes through the separate reader in png_reader,
 * so the two pixel sources are decoded by unrelated code.
 */
#include "config/config.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

#include "png_reader.hpp"

namespace tavro {
namespace {

const std::filesystem::path kSourceDir = TAVRO_SOURCE_DIR;

// Reinterprets the bytes in place without copying, so the view is only valid while the span's
// storage lives.
std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Counts overlapping matches, because the search resumes one byte after each hit: count("aaa",
// "aa") finds positions 0 and 1 and returns 2.
std::size_t count(std::string_view text, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1))
    ++n;
  return n;
}

// True when every byte sequence is well-formed UTF-8 (no overlongs, no surrogates).
bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte fixes the sequence length: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives
    // 3 and 11110xxx gives 4. A stray continuation byte, or 0xf8 and above, gives 0 and fails.
    std::size_t len = c < 0x80           ? 1
                      : (c >> 5) == 0x6  ? 2
                      : (c >> 4) == 0xe  ? 3
                      : (c >> 3) == 0x1e ? 4
                                         : 0;
    if (len == 0 || i + len > s.size()) return false;
    // Keeps only the payload bits of the lead byte. For len 3 the mask is 0xff >> 4 = 0x0f, so a
    // lead byte of 0xe2 contributes 0x2.
    std::uint32_t cp = len == 1 ? c : c & (0xff >> (len + 1));
    for (std::size_t k = 1; k < len; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3f);
    }
    // These are the smallest code points each length may encode, and anything below is an overlong
    // form. For example, 0xc0 0x80 decodes to 0 but is 2 bytes, which is under kMin[2] = 0x80, so
    // it is rejected.
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += len;
  }
  return true;
}

TEST(PlaceholderPage, IsExactly427BytesOfTheCommittedSource) {
  const auto page = placeholder_page();
  EXPECT_EQ(page.size(), 427u);
  auto source = test::read_file_bytes(kSourceDir / "assets" / "index.html");
  ASSERT_TRUE(source.has_value()) << source.error();
  EXPECT_TRUE(std::ranges::equal(page, *source));
}

TEST(PlaceholderPage, HasTheDescribedDocument) {
  const std::string_view page = as_text(placeholder_page());
  ASSERT_TRUE(valid_utf8(page));
  EXPECT_TRUE(page.starts_with("<!doctype html>"));
  EXPECT_EQ(count(page, "<html lang=\"zh-CN\">"), 1u);
  EXPECT_EQ(count(page, "<meta charset=\"UTF-8\""), 1u);
  EXPECT_EQ(count(page, "<title>Tavro</title>"), 1u);
  EXPECT_EQ(count(page, "<style>"), 1u);
  // Braces are counted rather than the CSS being parsed: a single '{' in the whole page means a
  // single rule.
  EXPECT_EQ(count(page, "{"), 1u) << "one rule only";

  // The single rule, for html and body, with its seven declarations in order.
  const auto open = page.find("<style>");
  const auto close = page.find("</style>");
  ASSERT_LT(open, close);
  const std::string_view style = page.substr(open, close - open);
  const auto brace = style.find('{');
  // The substring starts at "<style>", so its 7 characters are skipped. Whitespace is then
  // dropped, so a selector written across lines still compares as "html,body".
  std::string selector(style.substr(7, brace - 7));
  std::erase_if(selector, [](char c) { return c == ' ' || c == '\r' || c == '\n'; });
  EXPECT_EQ(selector, "html,body");
  // Each declaration is searched for after the end of the previous one, which enforces their
  // order. A declaration that is present but out of order fails the ASSERT.
  std::size_t at = brace;
  for (std::string_view decl :
       {"margin: 0", "height: 100%", "background: #111", "color: #c8c0b0",
        "font: 16px/1.4 sans-serif", "display: grid", "place-items: center"}) {
    const auto found = style.find(decl, at);
    ASSERT_NE(found, std::string_view::npos) << decl;
    at = found + decl.size();
  }
  // Each declaration holds one colon, so an eighth colon inside the style element means an extra
  // declaration.
  EXPECT_EQ(count(style, ":"), 7u) << "no other declarations";
}

TEST(PlaceholderPage, BodyIsOneParagraphEndingInAnEllipsis) {
  const std::string_view page = as_text(placeholder_page());
  EXPECT_EQ(count(page, "<p>"), 1u);
  const auto body_open = page.find("<body>");
  const auto body_close = page.find("</body>");
  ASSERT_LT(body_open, body_close);
  // Offset 6 is the length of "<body>", so the substring is exactly what lies between the body
  // tags.
  std::string body(page.substr(body_open + 6, body_close - body_open - 6));
  std::erase_if(body, [](char c) { return c == ' ' || c == '\r' || c == '\n'; });
  // "正在打开 Tavro…": the last character is the one code point U+2026, not three dots.
  EXPECT_EQ(body, "<p>\xe6\xad\xa3\xe5\x9c\xa8\xe6\x89\x93\xe5\xbc\x80Tavro\xe2\x80\xa6</p>");
  // The stripped comparison above cannot see the space before the product name, so this check
  // requires the unstripped text, space included, once in the page.
  EXPECT_EQ(count(page, "\xe6\xad\xa3\xe5\x9c\xa8\xe6\x89\x93\xe5\xbc\x80 Tavro\xe2\x80\xa6</p>"),
            1u);
  // Rules out an ellipsis written as three full stops anywhere on the page.
  EXPECT_EQ(count(page, "..."), 0u);
}

TEST(PlaceholderPage, IsTheOnlyPackagedFileAsHtml) {
  const auto files = frontend_files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].key, "/index.html");
  EXPECT_EQ(files[0].content_type, "text/html");
  // Equal data pointers require the packaged file to refer to the same storage as
  // placeholder_page(), not to a copy.
  EXPECT_EQ(files[0].bytes.data(), placeholder_page().data());
  EXPECT_EQ(files[0].bytes.size(), 427u);
}

TEST(WindowIcon, Is32By32RgbaTakenFromTheIconSet) {
  const host::WindowIcon icon = window_icon();
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 32 * 32 pixels * 4 bytes each = 4096.
  ASSERT_EQ(icon.rgba.size(), 4096u);

  auto png = test::read_file_bytes(kSourceDir / "assets" / "icons" / "32x32.png");
  ASSERT_TRUE(png.has_value()) << png.error();
  auto decoded = test::decode_rgba_png(*png);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  ASSERT_EQ(decoded->width, 32u);
  ASSERT_EQ(decoded->height, 32u);
  EXPECT_TRUE(std::ranges::equal(icon.rgba, decoded->pixels))
      << "the compiled-in icon differs from assets/icons/32x32.png; run scripts/make-icons";
}

TEST(WindowIcon, HasBothTransparentAndOpaquePixels) {
  // A blank or fully opaque square would mean the emblem was lost on the way.
  const auto rgba = window_icon().rgba;
  bool clear = false;
  bool opaque = false;
  // Starting at index 3 and stepping by 4 reads only the alpha byte of each RGBA pixel.
  for (std::size_t i = 3; i < rgba.size(); i += 4) {
    clear = clear || rgba[i] == 0;
    opaque = opaque || rgba[i] == 255;
  }
  EXPECT_TRUE(clear);
  EXPECT_TRUE(opaque);
}

TEST(ShellConfig, HoldsTheFixedValues) {
  const ShellConfig& c = shell_config();
  EXPECT_EQ(c.product_name, "Tavro");
  EXPECT_EQ(c.version, "0.5.0");
  EXPECT_EQ(c.identifier, "com.fennickworks.tavro");
  EXPECT_EQ(c.frontend_dist, "../src");
  EXPECT_TRUE(c.windows.empty());
  EXPECT_FALSE(c.content_security_policy.has_value());
  EXPECT_TRUE(c.global_page_api);
  const std::array<std::string_view, 7> icons = {
      "icons/32x32.png", "icons/64x64.png", "icons/128x128.png", "icons/128x128@2x.png",
      "icons/icon.png",  "icons/icon.icns", "icons/icon.ico"};
  EXPECT_EQ(c.bundle_icons, icons);
  // Two calls return the same address, so shell_config() hands back a reference to one object
  // rather than a fresh value.
  EXPECT_EQ(&shell_config(), &c) << "one value for the whole process";
}

TEST(PackageInfo, HoldsTheFixedValues) {
  const PackageInfo& p = package_info();
  EXPECT_EQ(p.name, "Tavro");
  EXPECT_EQ(p.version, (SemanticVersion{0, 5, 0}));
  EXPECT_EQ(p.authors, "fennickworks");
  EXPECT_EQ(p.description, "Tavro desktop shell");
  EXPECT_EQ(p.package_name, "tavro-desktop");
  // The text form and the numeric form of the version agree.
  EXPECT_EQ(std::to_string(p.version.major) + "." + std::to_string(p.version.minor) + "." +
                std::to_string(p.version.patch),
            shell_config().version);
}

TEST(GameServerHost, IsTheBuildTimeSetting) {
  // The expected value comes from the TAVRO_EXPECTED_GAME_HOST macro rather than a literal, so the
  // test follows whatever the build defines.
  EXPECT_EQ(game_server_host(), TAVRO_EXPECTED_GAME_HOST);
  EXPECT_FALSE(game_server_host().empty());
  EXPECT_EQ(game_server_host().find_first_of("/:?#@ "), std::string_view::npos)
      << "a bare host name, no scheme, port or path";
}

}  // namespace
}  // namespace tavro
