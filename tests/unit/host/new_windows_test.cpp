// The new-window rule: never a second window; a user-initiated http(s) link goes to the browser.

#include <gtest/gtest.h>

#include <string>

#include "host/common/new_windows.hpp"

namespace tavro::host {
namespace {

// A link opens in the browser only with a gesture and only when its scheme is http or https,
// matched in any case. A bare "http:" with nothing after it, look-alike schemes, the program's own
// schemes and every other scheme stay put.
TEST(OpensInBrowser, OnlyHttpAddressesAskedForWithAGesture) {
  const struct {
    std::string uri;
    bool gesture;
    bool opens;
  } cases[] = {
      {"https://store.example/tavro?x=1", true, true},
      {"http://127.0.0.1:3001/", true, true},
      {"HTTPS://store.example/", true, true},
      {"https://store.example/tavro", false, false},
      {"http:", true, false},
      {"httpx://store.example/", true, false},
      {"file:///etc/passwd", true, false},
      {"tavro://localhost/index.html", true, false},
      {"tavroasset://localhost/bg-ingame.png", true, false},
      {"javascript:alert(1)", true, false},
      {"data:text/html,x", true, false},
      {"about:blank", true, false},
      {"", true, false},
  };
  for (const auto& c : cases) EXPECT_EQ(opens_in_browser(c.uri, c.gesture), c.opens) << c.uri;
}

}  // namespace
}  // namespace tavro::host
