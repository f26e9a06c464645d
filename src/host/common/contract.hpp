#pragma once
// What a page may send and gets back, for every command and admitted operation: the arguments each
// reads (name, type, whether it may be left out), its answer's type, and the failure texts it can
// give, beside the events the shell sends and their payloads. The page's TypeScript declaration
// and the reference section of the docs are written from these tables (src/contract), and the
// tests check them against the operations table and the handlers' own reading.

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::host {

// How one argument's value is written. Each has one TypeScript type (contract_ts_type) and one
// description in the reference (contract_doc_type).
enum class ArgType {
  text,          // a string
  whole32,       // an integer 0 ... 4294967295
  whole64,       // an integer >= 0
  number,        // any number
  flag,          // a boolean
  text_list,     // a list of strings
  json,          // any JSON value
  target,        // an event target
  event_name,    // letters, digits and - / : _
  image,         // an image handle
  menu,          // a menu or submenu handle
  menu_item,     // a menu node handle with text (item, check, icon, submenu, predefined)
  any_node,      // any menu node handle
  check_item,    // a check item handle
  icon_item,     // an icon item handle
  tray_icon,     // a tray icon handle
  handle,        // any handle
  node_list,     // a list of menu node handles
  menu_kind,     // one of the menu kinds
  menu_action,   // one of the predefined actions
  directory,     // one of the directory names
  base64,        // base64 text
  accelerator,   // a key combination, "CmdOrCtrl+Shift+Q"
  display_mode,  // a display mode
};

enum class Presence {
  required,
  optional,  // absent or null
  nullable,  // present, null allowed (null is a value: "remove")
};

struct ArgContract {
  std::string_view name;
  ArgType type = ArgType::text;
  Presence presence = Presence::required;
};

// Up to a row's largest number of arguments (menu.new's nine) and failure texts.
inline constexpr std::size_t kMaxContractArgs = 10;
inline constexpr std::size_t kMaxContractTexts = 8;

struct ArgList {
  std::array<ArgContract, kMaxContractArgs> at{};
  std::size_t count = 0;
  std::span<const ArgContract> list() const { return std::span(at).first(count); }
};

struct TextList {
  std::array<std::string_view, kMaxContractTexts> at{};
  std::size_t count = 0;
  std::span<const std::string_view> list() const { return std::span(at).first(count); }
};

template <class... A>
constexpr ArgList args(A... each) {
  static_assert(sizeof...(A) <= kMaxContractArgs);
  return ArgList{{each...}, sizeof...(A)};
}
template <class... T>
constexpr TextList texts(T... each) {
  static_assert(sizeof...(T) <= kMaxContractTexts);
  return TextList{{std::string_view(each)...}, sizeof...(T)};
}
constexpr ArgContract need(std::string_view name, ArgType type) {
  return {name, type, Presence::required};
}
constexpr ArgContract maybe(std::string_view name, ArgType type) {
  return {name, type, Presence::optional};
}
constexpr ArgContract or_null(std::string_view name, ArgType type) {
  return {name, type, Presence::nullable};
}

// One command or operation as a page sees it.
struct OperationContract {
  std::string_view name;
  ArgList args;
  std::string_view answer;   // a TypeScript type, in the declaration's named types
  std::string_view summary;  // one line for the reference: what the answer is
  TextList failures;         // texts beyond those of its group and of every call
  bool bytes = false;        // the call carries raw bytes instead of named arguments
};

// A group's failure texts, shared by its operations.
struct GroupContract {
  std::string_view group;
  std::string_view title;
  TextList failures;
};

// A type the declaration names, e.g. Size = {width: number; height: number}.
struct TypeContract {
  std::string_view name;
  std::string_view definition;  // TypeScript; "" for the unions made from the core's own lists
  std::string_view summary;
};

// An event the shell itself sends.
struct EventContract {
  std::string_view name;
  std::string_view payload;  // TypeScript type of the payload
  std::string_view when;
};

std::span<const OperationContract> operation_contracts();
std::span<const GroupContract> group_contracts();
std::span<const TypeContract> type_contracts();
std::span<const EventContract> event_contracts();
// Failure texts every call can give.
std::span<const std::string_view> common_failures();

// The row for `name`, or null.
const OperationContract* find_operation_contract(std::string_view name);

std::string_view contract_ts_type(ArgType type);
std::string_view contract_doc_type(ArgType type);

// The unions the core's own lists make: MenuKind, MenuAction, DirectoryName (TypeScript).
std::string contract_union(std::string_view type_name);

}  // namespace tavro::host
