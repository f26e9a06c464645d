#pragma once
// The user messages between the web process extension and the UI process that carry page calls
// (see NOTES.md). Shared by both sides and their tests.

namespace tavro::host::gtk {

// Web process → UI process, one per window.__TAVRO__.invoke call, answered with a reply message.
//   origin        the calling document's origin as the engine serialises it ("null" when opaque)
//   name          the command name as a JSON string literal: exact even with NUL or lone surrogates
//   name_is_text  false when the page passed something other than a string (name then holds the
//                 value's text form, for the refusal)
//   kind          kArgsJson: data is the arguments' JSON text; kArgsBytes: data is raw bytes
inline constexpr char kInvokeMessage[] = "tavro:invoke";
inline constexpr char kInvokeParameters[] = "(ssbyay)";
inline constexpr char kArgsJson = 'j';
inline constexpr char kArgsBytes = 'b';

// The reply: (resolved, JSON text of the value). A failure is a JSON string literal of its text.
inline constexpr char kReplyMessage[] = "tavro:reply";
inline constexpr char kReplyParameters[] = "(bs)";

}  // namespace tavro::host::gtk
