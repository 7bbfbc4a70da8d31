#pragma once
#include "kestrel/command.hpp"

namespace velmora {

// The greeting sentence for `name`, unescaped and untrimmed.
std::string greeting_for(std::string_view name);

// Velmora's application command table: knows `greet` and nothing else.
bool handle_app_command(kestrel::CommandRequest& request);

}  // namespace velmora
