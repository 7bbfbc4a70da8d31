#pragma once
// Velmora's local front end: the start page, its script, style sheet and
// images, compiled in and served at the private local origin.

#include <memory>

#include "kestrel/assets.hpp"

namespace velmora {

std::unique_ptr<kestrel::AssetProvider> make_frontend_store();

}  // namespace velmora
