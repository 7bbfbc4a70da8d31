#include "frontend/frontend.hpp"

#include "kestrel/embedded_asset_store.hpp"

namespace velmora {

namespace generated {
// Defined by the asset packer's output.
extern const kestrel::EmbeddedAssetTable frontend_assets;
}  // namespace generated

std::unique_ptr<kestrel::AssetProvider> make_frontend_store() {
  return std::make_unique<kestrel::EmbeddedAssetStore>(generated::frontend_assets);
}

}  // namespace velmora
