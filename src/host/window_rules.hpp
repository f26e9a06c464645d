#pragma once
// The terms of the shell's rules for its game window (WindowRules in host.hpp): a backend
// classifies its engine's events into them and does what the rules answer.

#include <string>

namespace tavro::host {

// ---- a main-frame load that failed ------------------------------------------------------------

// Why the engine could not load a page, as far as the player is concerned.
enum class LoadError {
  host_not_found,      // the name did not resolve
  connection_refused,  // nothing listens there
  timed_out,
  offline,          // no route to the network or the host
  connection_lost,  // the connection broke off during the exchange
  insecure,         // the server's certificate was refused
  other_network,    // any other failure to fetch the document
  cancelled,        // the load was stopped or replaced by another one
  not_network,      // a policy decision, a download, a plug-in: not a reachability problem
};

struct LoadFailure {
  LoadError kind = LoadError::other_network;
  std::string failing_uri;
  std::string engine_text;  // the engine's own words, shown as a detail
};

// ---- the web process ended --------------------------------------------------------------------

enum class StopReason { crashed, exceeded_memory };

// ---- context menu -----------------------------------------------------------------------------

// The engine's menu entries, grouped by what they do.
enum class MenuEntry {
  navigation,  // back, forward, stop, reload
  editing,     // cut, copy, paste, delete, select all, input methods, emoji
  spelling,    // guesses, ignore, learn
  inspect,     // the developer tools' "Inspect Element"
  separator,
  other,  // links, images, media, frames, fonts: nothing a game window offers
};

// Where the pointer was when the menu was asked for.
struct MenuSpot {
  bool editable = false;
  bool selection = false;
};

}  // namespace tavro::host
