#pragma once
// The game needs no downloads: nothing the engine fetches may end up in the player's folders.
// Every download the engine starts is cancelled at once, and a response the engine would save
// rather than show (a type it cannot display, or one sent as an attachment) is dropped, in the
// top frame as in any other.

#include <string_view>

namespace tavro::host {

enum class ResponseAction { show, drop };

// `displayable`: the engine can show the response's type itself; `disposition`: the response's
// Content-Disposition header, empty when it has none.
ResponseAction response_action(bool displayable, std::string_view disposition);

// Whether a Content-Disposition value asks for the body to be saved ("attachment", any case,
// with or without parameters).
bool is_attachment(std::string_view disposition);

}  // namespace tavro::host
