#include "kestrel_opener/opener.hpp"

#include "kestrel_opener_js/scripts.hpp"

namespace kestrel::opener {

namespace {

class OpenerPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "opener"; }
  bool handle(CommandRequest&) override { return false; }
  std::optional<std::string_view> page_script() const override { return js::link_click; }
};

}  // namespace

std::unique_ptr<Plugin> make_plugin(Options) { return std::make_unique<OpenerPlugin>(); }

std::string_view global_api_script() { return js::opener_api; }

}  // namespace kestrel::opener
