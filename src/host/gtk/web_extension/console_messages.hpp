#pragma once
// The user message that carries the page's console messages to the UI process's log (web process
// → UI process, no reply). Shared by both sides.

namespace tavro::host::gtk {

// (level, text, source, line): level one of the kConsole* bytes; source the script's address
// ("" when none); line 0 when none.
inline constexpr char kConsoleMessage[] = "tavro:console";
inline constexpr char kConsoleParameters[] = "(yssu)";
inline constexpr char kConsoleError = 'e';
inline constexpr char kConsoleWarn = 'w';
inline constexpr char kConsoleInfo = 'i';
inline constexpr char kConsoleLog = 'l';
inline constexpr char kConsoleDebug = 'd';

}  // namespace tavro::host::gtk
