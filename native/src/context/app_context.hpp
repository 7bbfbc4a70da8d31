#pragma once
// Velmora's compiled-in context: configuration, package information,
// window icon, permission table and front-end assets.

#include "kestrel/context.hpp"
#include "kestrel/result.hpp"

namespace velmora {

// Builds the whole context; fails only if a compiled-in value does not
// parse (the start URL or the version text).
kestrel::Result<kestrel::AppContext> make_app_context();

// The parts, for tests.
kestrel::Result<kestrel::AppConfiguration> make_configuration();
kestrel::Result<kestrel::WindowDefinition> main_window_definition();
std::string content_security_policy();

}  // namespace velmora
