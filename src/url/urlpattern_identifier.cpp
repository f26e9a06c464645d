// Identifier code points for URLPattern group names (":name"): the names follow JavaScript's
// IdentifierStart and IdentifierPart, so a name starts with an ID_Start code point, "$" or "_"
// and continues with ID_Continue code points, "$", U+200C or U+200D.

#include <unicode/uchar.h>

#include "url/urlpattern_parse.hpp"

namespace tavro::url::pattern_detail {

bool is_valid_name_code_point(char32_t c, bool first) {
  if (c == U'$' || c == U'_') return true;
  const auto code_point = static_cast<UChar32>(c);
  if (first) return u_hasBinaryProperty(code_point, UCHAR_ID_START);
  return c == 0x200C || c == 0x200D || u_hasBinaryProperty(code_point, UCHAR_ID_CONTINUE);
}

}  // namespace tavro::url::pattern_detail
