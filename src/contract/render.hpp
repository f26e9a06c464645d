#pragma once
// The page's TypeScript declaration and the reference section of the docs, written from the
// contract rows of the commands and operations the access table admits.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/contract.hpp"

namespace tavro::contract {

using Rows = std::vector<const host::OperationContract*>;

// The contract row of each admitted name, in the grant's order; fails naming the first name
// that has none.
std::expected<Rows, std::string> admitted_contracts(const std::vector<std::string>& admitted);

// sdk/types/index.d.ts
std::string declaration(const Rows& rows);
// docs/page-api.md
std::string reference(const Rows& rows);
// sdk/types/package.json, at the shell's version
std::string package_manifest(std::string_view version);

}  // namespace tavro::contract
