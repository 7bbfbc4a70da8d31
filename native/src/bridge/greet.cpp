/*
 * Answers the page's `greet` command with a sentence built from its `name` argument.
 */
#include "bridge/greet.hpp"

namespace velmora {

std::string greeting_for(std::string_view name) {
  std::string text = "Hello, ";
  text += name;
  text += "! You've been greeted from C++!";
  return text;
}

bool handle_app_command(kestrel::CommandRequest& request) {
  if (request.command != "greet") return false;
  auto name = kestrel::string_argument(request, "greet", "name");
  if (!name) {
    request.reject(name.error().message);
    // A bad argument still counts as handled, since the request has already been answered.
    return true;
  }
  request.resolve(greeting_for(*name));
  return true;
}

}  // namespace velmora
