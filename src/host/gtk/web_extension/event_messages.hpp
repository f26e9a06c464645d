#pragma once
// The user messages that carry host events to the page (UI process → web process), shared by
// both sides.

namespace tavro::host::gtk {

// Deliveries for the top document, in order: (JSON text of [[listener id, event, payload], …]).
inline constexpr char kEventsMessage[] = "tavro:events";
// The same for the close-requested event; answered with kCloseReplyParameters: whether a handler
// called preventDefault().
inline constexpr char kCloseMessage[] = "tavro:close";
inline constexpr char kEventsParameters[] = "(s)";
inline constexpr char kCloseReplyParameters[] = "(b)";

}  // namespace tavro::host::gtk
