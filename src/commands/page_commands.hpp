#pragma once
// The page's own commands: load_settings, save_settings and quit_app.

#include <optional>
#include <span>
#include <string_view>

#include "host/common/contract.hpp"
#include "host/host.hpp"

namespace tavro {

// nullopt when `name` is not one of the three commands (compared byte for byte); the arguments
// are then not read. Otherwise exactly one reply.
std::optional<host::PageReply> handle_page_command(std::string_view name,
                                                   const host::PagePayload& args, host::App& app);

// What each of the three reads and answers, for the page's declaration and the reference.
std::span<const host::OperationContract> command_contracts();

}  // namespace tavro
