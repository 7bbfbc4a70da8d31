// The menu group over a running shell on the headless backend: argument
// errors, the tree commands, each kind's properties, window and app menus,
// what the backend is given to show, where activations go, and what is
// freed when.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "core/accelerator.hpp"
#include "kestrel/app.hpp"
#include "kestrel/null_platform.hpp"
#include "plugins/groups.hpp"
#include "plugins/image_resource.hpp"
#include "plugins/menu_model.hpp"
#include "plugins/menu_tree.hpp"
#include "shell/page_channel.hpp"
#include "unit/shell/group_call.hpp"

namespace kestrel {
namespace {

using nlohmann::json;
using namespace kestrel::group_test;

// The form in which arguments name a channel: an object with this one key. `make` puts it in
// `handler`; a bare number there is refused.
json channel(std::uint32_t id) { return {{"__kestrelChannel__", id}}; }

// A shown menu in one line: "File(Save,-,Quit)", with "*" after a checked
// item, "!" after a disabled one and the accelerator in brackets.
std::string outline(const MenuEntry& entry) {
  // The bar itself has no text, so its outline starts at the bracket, while a submenu's starts
  // with its name: "(File(...))" against "View(...)".
  std::string text = entry.kind == MenuKind::menu ? "" : entry.state.text;
  // A separator is drawn as "-" whatever text its state carries.
  if (entry.kind == MenuKind::predefined && entry.predefined == PredefinedMenuItem::separator) text = "-";
  // The marks are added in a fixed order, which the expected strings depend on: checked, disabled,
  // accelerator, icon. A disabled "Keep" with Alt+F4 reads "Keep![Alt+F4]".
  if (entry.kind == MenuKind::check && entry.state.checked) text += "*";
  if (!entry.state.enabled) text += "!";
  if (entry.state.accelerator) text += "[" + accelerator_text(*entry.state.accelerator) + "]";
  if (entry.kind == MenuKind::icon && entry.state.icon) text += "{icon}";
  // Both kinds of container get brackets even when empty, so an empty submenu "File" reads
  // "File()" and cannot be mistaken for an item.
  if (entry.kind == MenuKind::menu || entry.kind == MenuKind::submenu) {
    text += "(";
    // Children are outlined by the same function, with a comma before each one but the first.
    for (std::size_t i = 0; i < entry.items.size(); ++i) text += (i ? "," : "") + outline(entry.items[i]);
    text += ")";
  }
  return text;
}

// A test does its work inside the function it hands to `run`, since `null_` and `shell_` are set
// there and point at things the run owns. Calls go to the group as a page's would, and the results
// are read back from the backend: its bars, its popups and what it sent to web views.
class MenuGroupTest : public ::testing::Test {
 protected:
  // Windows "main" and "tool"; `body` runs once both exist.
  void run(const std::function<void()>& body) {
    auto platform = make_null_platform();
    // Taken before the platform is moved into the shell: the move hands over ownership, and this
    // plain pointer is the tests' only way to the backend afterwards.
    null_ = platform.get();
    // The group under test is not one of the shell's plugins: it hears the
    // items chosen from the backend directly.
    null_->tap = [this](const BackendEvent& event) { group_->on_backend_event(event); };
    // The name and version set here are what About items show when they name no program of their
    // own: "About menu-test" and 1.2.3.
    AppContext context = two_window_context();
    context.package_info.name = "menu-test";
    context.package_info.version = *SemVer::parse("1.2.3");
    run_null_shell(std::move(platform), std::move(context), [&](ShellHandle& shell) {
      shell_ = &shell;
      // Setup comes before the body because the body's commands go straight to this group, which
      // needs the shell first.
      if (auto r = group_->setup(shell); !r) return r;
      body();
      return Result<void>{};
    });
  }

  // `caller` is the label of the web view the command comes from. It decides whose resource table
  // the rids are looked up in and, where no window is named, which window is meant.
  json call(const std::string& command, const json& args, const std::string& caller = "main") {
    return call_group(*group_, command, args, caller);
  }

  // Makes an item; its [rid, id].
  json make(const std::string& kind, const json& options, std::optional<std::uint32_t> handler = std::nullopt,
            const std::string& caller = "main") {
    // Without a handler the key is left out altogether, so the group sees an item that was given
    // none.
    json args{{"kind", kind}, {"options", options}};
    if (handler) args["handler"] = channel(*handler);
    json reply = call("new", args, caller);
    // An exception rather than an ASSERT, because gtest's fatal assertions only work in functions
    // that return void, and this one returns the reply's value.
    if (reply["ok"] != true) throw std::runtime_error("new failed: " + reply.dump());
    return reply["value"];
  }
  // [rid, kind] of an item made by `make`.
  static json ref(const json& made, const std::string& kind) { return json::array({made[0], kind}); }

  // The label must name an open window, "main" or "tool" here, as the result is dereferenced
  // unchecked.
  WindowId window(const std::string& label) { return *shell_->window_id(label); }
  // Looks the bar up afresh on each call and throws if the window has none, so a test that expects
  // no bar asks `menu_bars.contains` instead.
  NullPlatform::ShownMenu& bar(const std::string& label) { return null_->menu_bars.at(window(label)); }

  // The [channel id, index, message] parts sent to a page so far.
  std::vector<json> sent(const std::string& label) {
    // Rebuilt from all that the web view was ever sent, so the list only grows during a test.
    // Tests therefore compare its size before and after, or look at its last entry.
    std::vector<json> parts;
    for (const auto& [id, part] : group_test::read_callback_texts(null_->webviews().at(label).sent)) {
      parts.push_back(json::array({id, part["index"], part["message"]}));
    }
    return parts;
  }

  // Only the first element of `made` is read, so a bare rid wrapped in an array works too. The
  // result shares ownership: a test of lifetimes must put it in a weak_ptr, or it would keep the
  // node alive itself.
  std::shared_ptr<MenuNode> node(const json& made, const std::string& caller = "main") {
    return *shell_->resources().get<MenuNode>(caller, made[0].get<ResourceId>());
  }

  // Set by `run` and owned by the shell from then on.
  NullPlatform* null_ = nullptr;
  ShellHandle* shell_ = nullptr;
  // Made with the fixture, so it is there for the whole run; the backend's tap calls into it on
  // each event.
  std::unique_ptr<Plugin> group_ = make_menu_group();
};

// One call made as "main" and the whole reply it must get. The tables run from top to bottom
// against the same items, so a row may depend on what an earlier one changed.
struct Case {
  std::string command;
  json args;
  json want;
};

// Each row must be refused, so none of them changes the menu or the item and the rows do not
// depend on each other. The texts are compared whole, since a page is shown them as they are.
TEST_F(MenuGroupTest, MalformedArgumentsRejectWithTheirOwnTexts) {
  run([&] {
    // The menu and the item are real, so that a row about another argument is not refused for its
    // rid first.
    const json menu = make("Menu", json::object());
    const json item = make("MenuItem", {{"text", "Save"}});
    const auto rid = menu[0].get<ResourceId>();
    // The list of kinds is the same whether the bad one stands in `kind` of `new` or inside an
    // item reference of `append`.
    const std::string kinds = "`Menu`, `Submenu`, `MenuItem`, `Check`, `Icon`, `Predefined`";
    // The texts name the top-level key and the command, then the field inside it where there is
    // one: a bad `enabled` within `options` is an `options` error that goes on with `enabled`. The
    // row passing `item` itself as `items` hands over [rid, id] where a list of pairs belongs, so
    // the complaint is about its first element, the rid.
    const std::vector<Case> cases = {
        {"new", json::object(), fails("invalid args `kind` for command `new`: command new missing required key kind")},
        {"new", {{"kind", "Bar"}, {"options", json::object()}},
         fails("invalid args `kind` for command `new`: unknown variant `Bar`, expected one of " + kinds)},
        {"new", {{"kind", 3}}, fails("invalid args `kind` for command `new`: invalid type: integer `3`, expected a menu kind")},
        {"new", {{"kind", "MenuItem"}, {"options", json::object()}},
         fails("invalid args `options` for command `new`: missing field `text`")},
        {"new", {{"kind", "MenuItem"}, {"options", "Save"}},
         fails("invalid args `options` for command `new`: invalid type: string \"Save\", expected a map of menu options")},
        {"new", {{"kind", "MenuItem"}, {"options", {{"text", 5}}}},
         fails("invalid args `options` for command `new`: `text`: invalid type: integer `5`, expected a string")},
        {"new", {{"kind", "Check"}, {"options", {{"text", "a"}, {"checked", "yes"}}}},
         fails("invalid args `options` for command `new`: `checked`: invalid type: string \"yes\", expected a boolean")},
        {"new", {{"kind", "MenuItem"}, {"options", {{"text", "a"}, {"enabled", 1}}}},
         fails("invalid args `options` for command `new`: `enabled`: invalid type: integer `1`, expected a boolean")},
        {"new", {{"kind", "Predefined"}, {"options", json::object()}},
         fails("invalid args `options` for command `new`: missing field `item`")},
        {"new", {{"kind", "Predefined"}, {"options", {{"item", "Print"}}}},
         fails("invalid args `options` for command `new`: `item`: unknown predefined item `Print`, expected one of "
               "`Separator`, `Copy`, `Cut`, `Paste`, `SelectAll`, `Undo`, `Redo`, `Minimize`, `Maximize`, "
               "`Fullscreen`, `Hide`, `CloseWindow`, `Quit`, `About`")},
        {"new", {{"kind", "Predefined"}, {"options", {{"item", 5}}}},
         fails("invalid args `options` for command `new`: `item`: invalid type: integer `5`, expected a predefined "
               "item name")},
        {"new", {{"kind", "Predefined"}, {"options", {{"item", {{"About", nullptr}, {"Copy", nullptr}}}}}},
         fails("invalid args `options` for command `new`: `item`: invalid type: map, expected a predefined item "
               "name")},
        {"new", {{"kind", "Icon"}, {"options", {{"text", "a"}, {"icon", "logo.png"}}}},
         fails("invalid args `options` for command `new`: `icon`: invalid type: string \"logo.png\", expected an "
               "image rid (u32)")},
        {"new", {{"kind", "Menu"}, {"options", {{"items", {1, 2}}}}},
         fails("invalid args `options` for command `new`: `items`: invalid type: integer `1`, expected an item [rid, "
               "kind]")},
        {"new", {{"kind", "Menu"}, {"options", json::object()}, {"handler", 9}},
         fails("invalid args `handler` for command `new`: invalid type: integer `9`, expected a channel "
               "{\"__kestrelChannel__\": <u32>}")},
        {"append", {{"rid", rid}, {"kind", "Menu"}},
         fails("invalid args `items` for command `append`: command append missing required key items")},
        {"append", {{"rid", rid}, {"kind", "Menu"}, {"items", item}},
         fails("invalid args `items` for command `append`: invalid type: integer `" + item[0].dump() +
               "`, expected an item [rid, kind]")},
        {"append", {{"rid", rid}, {"kind", "Menu"}, {"items", {{item[0], "Thing"}}}},
         fails("invalid args `items` for command `append`: unknown variant `Thing`, expected one of " + kinds)},
        {"append", {{"rid", "1"}, {"kind", "Menu"}, {"items", json::array()}},
         fails("invalid args `rid` for command `append`: invalid type: string \"1\", expected u32")},
        {"insert", {{"rid", rid}, {"kind", "Menu"}, {"items", json::array()}},
         fails("invalid args `position` for command `insert`: command insert missing required key position")},
        {"remove", {{"rid", rid}, {"kind", "Menu"}, {"item", "x"}},
         fails("invalid args `item` for command `remove`: invalid type: string \"x\", expected an item [rid, kind]")},
        {"get", {{"rid", rid}, {"kind", "Menu"}, {"id", 7}},
         fails("invalid args `id` for command `get`: invalid type: integer `7`, expected a borrowed string")},
        {"set_enabled", {{"rid", item[0]}, {"kind", "MenuItem"}, {"enabled", "no"}},
         fails("invalid args `enabled` for command `set_enabled`: invalid type: string \"no\", expected a boolean")},
        {"set_accelerator", {{"rid", item[0]}, {"kind", "MenuItem"}},
         fails("invalid args `accelerator` for command `set_accelerator`: command set_accelerator missing required "
               "key accelerator")},
        {"set_text", {{"rid", item[0]}, {"kind", "MenuItem"}, {"text", nullptr}},
         fails("invalid args `text` for command `set_text`: invalid type: null, expected a borrowed string")},
        {"popup", {{"rid", rid}, {"kind", "Menu"}, {"at", {{"Logical", {{"x", 1}}}}}},
         fails("invalid args `at` for command `popup`: missing field `y`")},
        {"popup", {{"rid", rid}, {"kind", "Menu"}, {"at", {{"Physical", {{"x", 1.5}, {"y", 2}}}}}},
         fails("invalid args `at` for command `popup`: `x`: invalid type: floating point `1.5`, expected i32")},
        {"popup", {{"rid", rid}, {"kind", "Menu"}, {"at", {{"Screen", {{"x", 1}, {"y", 2}}}}}},
         fails("invalid args `at` for command `popup`: unknown variant `Screen`, expected `Logical` or `Physical`")},
        {"popup", {{"rid", rid}, {"kind", "Menu"}, {"at", {1, 2}}},
         fails("invalid args `at` for command `popup`: invalid type: sequence, expected a position {\"Logical\": {x, "
               "y}} or {\"Physical\": {x, y}}")},
        {"popup", {{"rid", rid}, {"kind", "Menu"}, {"window", "nope"}}, fails("window not found")},
        {"set_as_window_menu", {{"rid", rid}, {"window", "nope"}}, fails("window not found")},
        {"set_as_app_menu", json::object(),
         fails("invalid args `rid` for command `set_as_app_menu`: command set_as_app_menu missing required key rid")},
    };
    // The command and its arguments are printed with a mismatch, as the rows share this one line.
    for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args), c.want) << c.command << " " << c.args.dump();

    // Raw bytes are not arguments.
    auto recorder = std::make_shared<Recorder>();
    // Built by hand because `call` only takes JSON arguments. The window and web view labels and
    // the route for the reply have to be filled in here as well.
    CommandRequest request;
    request.command = "new";
    request.body = Bytes{1};
    request.window_label = request.webview_label = "main";
    request.route = recorder;
    // True means the group took the command as its own; that it was refused shows only in the
    // reply.
    ASSERT_TRUE(group_->handle(request));
    // The reply is there as soon as `handle` returns, so nothing has to be waited for.
    ASSERT_EQ(recorder->replies.size(), 1u);
    // The recorded body is JSON text, so the expected message is dumped too, to get the same
    // quotes and escapes.
    EXPECT_EQ(recorder->replies[0].body,
              json("invalid args `kind` for command `new`: command new expected a value for key kind but the IPC "
                   "call used a bytes payload")
                  .dump());
  });
}

// A rid that does not exist, one from another web view's table and one of a different kind all get
// the same text, so the reply does not tell a page which of the three it was.
TEST_F(MenuGroupTest, RidsAreTheCallersAndMustNameTheKindGiven) {
  run([&] {
    const json menu = make("Menu", json::object());
    const json item = make("MenuItem", {{"text", "Save"}});
    // Made by "tool", so "main" must not reach it. The rows rely on its number not being that of a
    // menu item in main's own table.
    const json elsewhere = make("MenuItem", {{"text", "Other"}}, std::nullopt, "tool");
    // The reply quotes the rid that was refused. In `append` that is the rid of the item in the
    // list, not the one of the menu appended to.
    auto invalid = [](const json& made) { return fails("resource id " + made[0].dump() + " is invalid"); };
    // The `set_as_` commands take no `kind`: the first two want a Menu behind the rid, while the
    // help menu has to be a Submenu, so there a Menu is the wrong thing.
    const std::vector<Case> cases = {
        {"text", {{"rid", item[0]}, {"kind", "Check"}}, invalid(item)},
        {"text", {{"rid", elsewhere[0]}, {"kind", "MenuItem"}}, invalid(elsewhere)},
        {"items", {{"rid", 999999u}, {"kind", "Menu"}}, fails("resource id 999999 is invalid")},
        {"append", {{"rid", menu[0]}, {"kind", "Menu"}, {"items", {ref(elsewhere, "MenuItem")}}}, invalid(elsewhere)},
        {"append", {{"rid", menu[0]}, {"kind", "Menu"}, {"items", {ref(item, "Icon")}}}, invalid(item)},
        {"set_as_app_menu", {{"rid", item[0]}}, invalid(item)},
        {"set_as_window_menu", {{"rid", item[0]}}, invalid(item)},
        {"set_as_help_menu_for_nsapp", {{"rid", menu[0]}}, invalid(menu)},
    };
    for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args), c.want) << c.command << " " << c.args.dump();
    // An image rid is not a menu rid either way round.
    const ResourceId image = shell_->resources().add("main", std::make_shared<ImageResource>(DecodedImage{}));
    // The image is in main's own table, so the rid is refused for what it holds and not because it
    // is missing.
    EXPECT_EQ(call("text", {{"rid", image}, {"kind", "MenuItem"}}),
              fails("resource id " + std::to_string(image) + " is invalid"));
    // The other way round: `icon` wants an image, and here it gets the rid of a menu item.
    EXPECT_EQ(call("new", {{"kind", "Icon"}, {"options", {{"text", "a"}, {"icon", item[0]}}}}), invalid(item));
  });
}

// Follows one menu through a run of changes, so each step starts from the order the last one left.
// The items have ids of their own, which lets the order be checked as a list of short names.
TEST_F(MenuGroupTest, TreeCommandsPlaceRemoveAndFindItems) {
  run([&] {
    const json a = make("MenuItem", {{"text", "A"}, {"id", "a"}});
    const json b = make("MenuItem", {{"text", "B"}, {"id", "b"}});
    const json c = make("Check", {{"text", "C"}, {"id", "c"}});
    const json deep = make("MenuItem", {{"text", "Deep"}, {"id", "deep"}});
    const json sub = make("Submenu", {{"text", "Sub"}, {"id", "sub"}, {"items", {ref(deep, "MenuItem")}}});
    const json menu = make("Menu", {{"id", "bar"}, {"items", {ref(a, "MenuItem")}}});
    // The two arguments that name the menu; `with` adds the rest to a copy, so this one stays as
    // it is.
    const json m = {{"rid", menu[0]}, {"kind", "Menu"}};
    auto with = [&](json extra) {
      json args = m;
      args.update(extra);
      return args;
    };
    // Asks the group again each time, so the checks see the menu as a page would after the change.
    auto items = [&] { return call("items", m)["value"]; };
    auto ids = [&] {
      std::vector<std::string> out;
      // An entry is [rid, id, kind], and the id in the middle is what the lists below compare.
      for (const auto& entry : items()) out.push_back(entry[1]);
      return out;
    };
    // An id given in the options is kept as it is and comes back as the second part of the reply.
    EXPECT_EQ(menu[1], "bar");
    EXPECT_EQ(items(), json::array({{a[0], "a", "MenuItem"}}));

    EXPECT_EQ(call("append", with({{"items", {ref(b, "MenuItem"), ref(sub, "Submenu")}}})), ok(nullptr));
    // The menu held a, b, sub after the append, so c goes in front and the count is four.
    EXPECT_EQ(call("prepend", with({{"items", {ref(c, "Check")}}})), ok(nullptr));
    EXPECT_EQ(ids(), (std::vector<std::string>{"c", "a", "b", "sub"}));
    EXPECT_EQ(call("insert", with({{"items", {ref(b, "MenuItem")}}, {"position", 4u}})), ok(nullptr))
        << "at the end is in range; an item may sit twice";
    // There are five items now: position 5 would still mean the end, and 6 is the first that is
    // refused.
    EXPECT_EQ(call("insert", with({{"items", {ref(a, "MenuItem")}}, {"position", 6u}})),
              fails("position 6 is past the end of the menu's 5 items"));
    // Position 1 puts the second a before the one already there: c, a, a, b, sub, b.
    EXPECT_EQ(call("insert", with({{"items", {ref(a, "MenuItem")}}, {"position", 1u}})), ok(nullptr));
    EXPECT_EQ(ids(), (std::vector<std::string>{"c", "a", "a", "b", "sub", "b"}));

    // get searches submenus too; an unknown id is null.
    EXPECT_EQ(call("get", with({{"id", "deep"}})), ok({deep[0], "deep", "MenuItem"}));
    EXPECT_EQ(call("get", with({{"id", "sub"}})), ok({sub[0], "sub", "Submenu"}));
    EXPECT_EQ(call("get", with({{"id", "zzz"}})), ok(nullptr));

    // remove takes the first; remove_at answers what went, or null.
    EXPECT_EQ(call("remove", with({{"item", ref(a, "MenuItem")}})), ok(nullptr));
    // Taking the first a left c, a, b, sub, b, so position 0 is c. The reply has the same three
    // parts as an entry of `items`.
    EXPECT_EQ(call("remove_at", with({{"position", 0u}})), ok({c[0], "c", "Check"}));
    // Four items are left, at 0 to 3, so nothing sits at 4. Unlike `insert`, this is answered with
    // null and not an error.
    EXPECT_EQ(call("remove_at", with({{"position", 4u}})), ok(nullptr));
    EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b", "sub", "b"}));
    // The rid of c still works, as taking an item out of a menu does not close it. So the refusal
    // is about its place and not about the rid.
    EXPECT_EQ(call("remove", with({{"item", ref(c, "Check")}})), fails("the item is not in this menu"));

    // What does not fit leaves the menu as it was, even in a list.
    EXPECT_EQ(call("append", with({{"items", {ref(c, "Check"), ref(menu, "Menu")}}})),
              fails("a Menu cannot be placed in another menu; use a Submenu"));
    const json s = {{"rid", sub[0]}, {"kind", "Submenu"}};
    EXPECT_EQ(call("append", {{"rid", sub[0]}, {"kind", "Submenu"}, {"items", {ref(sub, "Submenu")}}}),
              fails("a submenu cannot be placed inside itself"));
    // Outer holds sub, so putting outer into sub would close a circle through another submenu.
    // Comparing the two rids would not find it; the search has to go down into what is being
    // placed.
    const json outer = make("Submenu", {{"text", "Outer"}, {"items", {ref(sub, "Submenu")}}});
    EXPECT_EQ(call("append", {{"rid", sub[0]}, {"kind", "Submenu"}, {"items", {ref(outer, "Submenu")}}}),
              fails("a submenu cannot be placed inside itself"));
    EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b", "sub", "b"}));
    // The two refused appends left sub with its one item.
    EXPECT_EQ(call("items", s), ok({{deep[0], "deep", "MenuItem"}}));

    // Items have no items.
    EXPECT_EQ(call("items", {{"rid", a[0]}, {"kind", "MenuItem"}}), fails("`items` does not apply to kind `MenuItem`"));
    // The kind is refused even though the list is empty and there would be nothing to place.
    EXPECT_EQ(call("append", {{"rid", c[0]}, {"kind", "Check"}, {"items", json::array()}}),
              fails("`append` does not apply to kind `Check`"));
  });
}

// Setters and getters are mixed in one table on purpose: a getter row after a setter shows that
// the change was kept, and one before it that the value was different.
TEST_F(MenuGroupTest, PropertiesAnswerPerKindAndRefuseWhereTheyDoNotApply) {
  run([&] {
    const ResourceId image =
        shell_->resources().add("main", std::make_shared<ImageResource>(DecodedImage{{1, 2, 3, 4}, 1, 1}));
    const json menu = make("Menu", json::object());
    // Disabled from the start, so that `is_enabled` has to answer something other than the
    // default, which the check item below shows to be true.
    const json sub = make("Submenu", {{"text", "File"}, {"enabled", false}});
    const json item = make("MenuItem", {{"text", "Save"}, {"accelerator", "CmdOrCtrl+S"}});
    const json check = make("Check", {{"text", "Wrap"}, {"checked", true}});
    const json icon = make("Icon", {{"text", "Logo"}, {"icon", image}});
    // The three show where a predefined item's text comes from: a standard one, "About" with the
    // program's name, or the text given in the options, which wins.
    const json copy = make("Predefined", {{"item", "Copy"}});
    const json about = make("Predefined", {{"item", "About"}});
    const json named = make("Predefined", {{"item", "Quit"}, {"text", "Leave"}});
    // The arguments that name an item, with the command's own added. The kind is passed in because
    // what `make` returns does not hold it.
    auto at = [](const json& made, const char* kind, json extra = json::object()) {
      json args{{"rid", made[0]}, {"kind", kind}};
      args.update(extra);
      return args;
    };
    const std::vector<Case> cases = {
        {"text", at(sub, "Submenu"), ok("File")},
        {"text", at(item, "MenuItem"), ok("Save")},
        {"text", at(copy, "Predefined"), ok("Copy")},
        {"text", at(about, "Predefined"), ok("About menu-test")},
        {"text", at(named, "Predefined"), ok("Leave")},
        {"text", at(menu, "Menu"), fails("`text` does not apply to kind `Menu`")},
        {"set_text", at(item, "MenuItem", {{"text", "Save As"}}), ok(nullptr)},
        {"text", at(item, "MenuItem"), ok("Save As")},
        {"set_text", at(menu, "Menu", {{"text", "x"}}), fails("`set_text` does not apply to kind `Menu`")},
        {"is_enabled", at(sub, "Submenu"), ok(false)},
        {"is_enabled", at(check, "Check"), ok(true)},
        {"set_enabled", at(check, "Check", {{"enabled", false}}), ok(nullptr)},
        {"is_enabled", at(check, "Check"), ok(false)},
        {"is_enabled", at(menu, "Menu"), fails("`is_enabled` does not apply to kind `Menu`")},
        {"is_checked", at(check, "Check"), ok(true)},
        {"set_checked", at(check, "Check", {{"checked", false}}), ok(nullptr)},
        {"is_checked", at(check, "Check"), ok(false)},
        {"is_checked", at(item, "MenuItem"), fails("`is_checked` does not apply to kind `MenuItem`")},
        {"set_checked", at(icon, "Icon", {{"checked", true}}), fails("`set_checked` does not apply to kind `Icon`")},
        {"set_accelerator", at(check, "Check", {{"accelerator", "Alt+W"}}), ok(nullptr)},
        {"set_accelerator", at(item, "MenuItem", {{"accelerator", nullptr}}), ok(nullptr)},
        {"set_accelerator", at(item, "MenuItem", {{"accelerator", "Ctrl+Shift"}}),
         fails("invalid accelerator `Ctrl+Shift`: no key, only modifiers")},
        {"set_accelerator", at(item, "MenuItem", {{"accelerator", 5}}),
         fails("invalid args `accelerator` for command `set_accelerator`: invalid type: integer `5`, expected an "
               "accelerator text or null")},
        {"set_accelerator", at(sub, "Submenu", {{"accelerator", "F2"}}),
         fails("`set_accelerator` does not apply to kind `Submenu`")},
        {"set_accelerator", at(copy, "Predefined", {{"accelerator", "F2"}}),
         fails("`set_accelerator` does not apply to kind `Predefined`")},
        {"set_icon", at(icon, "Icon", {{"icon", nullptr}}), ok(nullptr)},
        {"set_icon", at(icon, "Icon", {{"icon", 999999u}}), fails("resource id 999999 is invalid")},
        {"set_icon", at(item, "MenuItem", {{"icon", image}}), fails("`set_icon` does not apply to kind `MenuItem`")},
        {"set_icon", at(icon, "Icon", {{"icon", image}}), ok(nullptr)},
        {"set_as_windows_menu_for_nsapp", {{"rid", sub[0]}}, ok(nullptr)},
        {"set_as_help_menu_for_nsapp", {{"rid", sub[0]}}, ok(nullptr)},
    };
    // The order of the rows matters: the text is "Save" before `set_text` and "Save As" after it,
    // and the check item's two flags turn from true to false in the same way.
    for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args), c.want) << c.command << " " << c.args.dump();

    // The accelerator of `new` is checked the same way.
    EXPECT_EQ(call("new", {{"kind", "MenuItem"}, {"options", {{"text", "x"}, {"accelerator", "Ctrl+A+B"}}}}),
              fails("invalid accelerator `Ctrl+A+B`: more than one key (`A` and `B`)"));
    // Ids the page does not give are fresh text ids.
    const json first = make("MenuItem", {{"text", "x"}});
    const json second = make("MenuItem", {{"text", "x"}});
    EXPECT_TRUE(first[1].is_string());
    // The two were made with the same kind and text, so an id worked out from those would have
    // been the same for both.
    EXPECT_NE(first[1], second[1]);
  });
}

// The bar is set once and not again; what the backend shows has to change with each command on a
// node somewhere in its tree.
TEST_F(MenuGroupTest, BarsShowTheTreeAndFollowEveryChange) {
  run([&] {
    const ResourceId image =
        shell_->resources().add("main", std::make_shared<ImageResource>(DecodedImage{{1, 2, 3, 4}, 1, 1}));
    const json save = make("MenuItem", {{"text", "Save"}, {"accelerator", "CmdOrCtrl+S"}});
    const json wrap = make("Check", {{"text", "Wrap"}});
    const json logo = make("Icon", {{"text", "Logo"}, {"icon", image}});
    const json sep = make("Predefined", {{"item", "Separator"}});
    // `save` goes into this submenu and the next one, as the same node in two places.
    const json file = make("Submenu", {{"text", "File"}, {"items", {ref(save, "MenuItem"), ref(sep, "Predefined")}}});
    const json view = make("Submenu", {{"text", "View"}, {"items", {ref(wrap, "Check"), ref(save, "MenuItem")}}});
    const json menu = make("Menu", {{"items", {ref(file, "Submenu"), ref(view, "Submenu")}}});
    // The answer is null because the window had no menu before. No window is named, so it is the
    // caller's own, and "tool" gets no bar.
    ASSERT_EQ(call("set_as_window_menu", {{"rid", menu[0]}}), ok(nullptr));
    EXPECT_EQ(outline(bar("main").menu), "(File(Save[CmdOrCtrl+S],-),View(Wrap,Save[CmdOrCtrl+S]))");
    EXPECT_FALSE(null_->menu_bars.contains(window("tool")));

    // Changes reach every place the item sits in.
    call("set_text", {{"rid", save[0]}, {"kind", "MenuItem"}, {"text", "Keep"}});
    call("set_enabled", {{"rid", save[0]}, {"kind", "MenuItem"}, {"enabled", false}});
    call("set_accelerator", {{"rid", save[0]}, {"kind", "MenuItem"}, {"accelerator", "Alt+F4"}});
    call("set_checked", {{"rid", wrap[0]}, {"kind", "Check"}, {"checked", true}});
    call("append", {{"rid", file[0]}, {"kind", "Submenu"}, {"items", {ref(logo, "Icon")}}});
    // One change to `save` shows in both submenus: the new text, "!" for disabled and the new
    // accelerator. Logo was appended to a submenu and not to the bar, so growth further down
    // arrives as well.
    EXPECT_EQ(outline(bar("main").menu), "(File(Keep![Alt+F4],-,Logo{icon}),View(Wrap*,Keep![Alt+F4]))");
    call("set_icon", {{"rid", logo[0]}, {"kind", "Icon"}, {"icon", nullptr}});
    // Position 1 of the bar is View. It leaves the bar, but its rid keeps it, and the first popup
    // below opens it.
    call("remove_at", {{"rid", menu[0]}, {"kind", "Menu"}, {"position", 1u}});
    EXPECT_EQ(outline(bar("main").menu), "(File(Keep![Alt+F4],-,Logo))");

    // Popups record where they open: logical points at the window's scale.
    null_->windows().at(window("main")).state.scale_factor = 2;
    // At scale 2 the logical point (10.25, 20) is (20.5, 40), which is rounded to (21, 40).
    ASSERT_EQ(call("popup", {{"rid", view[0]}, {"kind", "Submenu"}, {"at", {{"Logical", {{"x", 10.25}, {"y", 20}}}}}}),
              ok(nullptr));
    // A physical point is passed on as it is, negative values too, and `window` puts the popup
    // over another window than the caller's.
    ASSERT_EQ(call("popup", {{"rid", menu[0]}, {"kind", "Menu"}, {"window", "tool"},
                             {"at", {{"Physical", {{"x", 7}, {"y", -3}}}}}}),
              ok(nullptr));
    // Neither a place nor a window is given: the position stays unset for the backend to decide.
    ASSERT_EQ(call("popup", {{"rid", menu[0]}, {"kind", "Menu"}}), ok(nullptr));
    ASSERT_EQ(null_->popups.size(), 3u);
    EXPECT_EQ(null_->popups[0].window, window("main"));
    EXPECT_EQ(null_->popups[0].position, (PhysicalPosition{21, 40}));
    // View has not been in the bar since the removal, yet the popup shows what was changed while
    // it was. The outline starts with its name because the root here is a submenu.
    EXPECT_EQ(outline(null_->popups[0].menu), "View(Wrap*,Keep![Alt+F4])");
    EXPECT_EQ(null_->popups[1].window, window("tool"));
    EXPECT_EQ(null_->popups[1].position, (PhysicalPosition{7, -3}));
    EXPECT_EQ(null_->popups[2].position, std::nullopt) << "at the pointer";
  });
}

// Setting a menu answers with [rid, id] of the one it replaced, or null if there was none. The rid
// belongs to the table of whoever asked, so the tests check both the number and what it leads to.
TEST_F(MenuGroupTest, WindowAndAppMenusAnswerWithThePreviousMenuInTheCallersTable) {
  run([&] {
    const json first = make("Menu", {{"id", "first"}});
    const json second = make("Menu", {{"id", "second"}});
    // The only one of the three with an item, so that its outline, "(A)", can be told from an
    // empty bar.
    const json app = make("Menu", {{"id", "app"}, {"items", {ref(make("MenuItem", {{"text", "A"}}), "MenuItem")}}});

    EXPECT_EQ(call("set_as_app_menu", {{"rid", app[0]}}), ok(nullptr));
    EXPECT_EQ(outline(bar("main").menu), "(A)");
    EXPECT_EQ(outline(bar("tool").menu), "(A)") << "the app menu is every window's bar";

    // Null although a bar was showing: the app menu only stands in for a window that has no menu
    // of its own, and does not count as the window's.
    EXPECT_EQ(call("set_as_window_menu", {{"rid", first[0]}}), ok(nullptr)) << "main had only the app menu";
    // Handles are compared because they name the node itself, whichever rid it is reached by.
    EXPECT_EQ(bar("main").menu.handle, node(first)->handle);
    EXPECT_EQ(bar("tool").menu.handle, node(app)->handle);
    // The rid of `first` is still open in main's table, so the answer gives that same one and does
    // not add another.
    EXPECT_EQ(call("set_as_window_menu", {{"rid", second[0]}}), ok({first[0], "first"}));

    // The page let go of its rid: the answer holds a new one that works.
    ASSERT_TRUE(shell_->resources().close("main", second[0]).ok());
    json previous = call("set_as_window_menu", {{"rid", first[0]}});
    ASSERT_EQ(previous["ok"], true);
    // The closed number is not given out again; the menu comes back under a new one, and `items`
    // below shows that it can be used.
    EXPECT_NE(previous["value"][0], second[0]);
    EXPECT_EQ(previous["value"][1], "second");
    EXPECT_EQ(call("items", {{"rid", previous["value"][0]}, {"kind", "Menu"}}), ok(json::array()));

    // Another web view hears of the menu under a rid of its own table.
    const json tool_menu = make("Menu", json::object(), std::nullopt, "tool");
    // The caller and the window are different here: the bar is main's, but the answer goes to
    // "tool", in whose table `first` has not been until now.
    json from_tool = call("set_as_window_menu", {{"rid", tool_menu[0]}, {"window", "main"}}, "tool");
    ASSERT_EQ(from_tool["ok"], true);
    EXPECT_EQ(from_tool["value"][1], "first");
    // The same node behind two rids in two tables: the pointers are equal, so the menu was shared
    // and not copied.
    EXPECT_EQ(node(json::array({from_tool["value"][0]}), "tool"), node(first));

    // A new app menu leaves windows with their own menus alone.
    EXPECT_EQ(call("set_as_app_menu", {{"rid", second[0]}}), fails("resource id " + second[0].dump() + " is invalid"));
    // `second` becomes the app menu through the rid it was handed back under. The answer is `app`,
    // whose rid main still holds.
    EXPECT_EQ(call("set_as_app_menu", {{"rid", previous["value"][0]}}), ok({app[0], "app"}));
    EXPECT_EQ(bar("main").menu.handle, node(tool_menu, "tool")->handle);
    // Tool's window never had a menu of its own, so it moves on to the new app menu, while main
    // keeps the one set from "tool".
    EXPECT_EQ(bar("tool").menu.handle, node(json::array({previous["value"][0]}))->handle);
  });
}

// The default menu is made of ordinary nodes: a page can list them, get rids for them and go on
// building in them, which the second half does with Help.
TEST_F(MenuGroupTest, CreateDefaultBuildsTheUsualBar) {
  run([&] {
    json made = call("create_default", json::object());
    ASSERT_EQ(made["ok"], true);
    ASSERT_EQ(call("set_as_window_menu", {{"rid", made["value"][0]}}), ok(nullptr));
    // The outline holds the standard texts, which are not the same as the names used in options:
    // `CloseWindow` reads "Close Window" and `SelectAll` "Select All".
    EXPECT_EQ(outline(bar("main").menu),
              "(File(Close Window,-,Quit),Edit(Undo,Redo,-,Cut,Copy,Paste,-,Select All),View(Toggle Full Screen),"
              "Window(Minimize,Maximize,-,Close Window),Help(About menu-test))");
    // Its items reach the page through `items`, each with a rid of its own.
    json submenus = call("items", {{"rid", made["value"][0]}, {"kind", "Menu"}})["value"];
    ASSERT_EQ(submenus.size(), 5u);
    EXPECT_EQ(submenus[4][2], "Submenu");
    EXPECT_EQ(call("text", {{"rid", submenus[4][0]}, {"kind", "Submenu"}}), ok("Help"));
    // The details for the dialog belong to the About item alone; the bar above it has none.
    EXPECT_EQ(bar("main").menu.about, std::nullopt);
    // A reference into what the backend shows, used only until the append below. After that the
    // items are fetched again, as a change may replace them.
    const MenuEntry& about_item = bar("main").menu.items[4].items[0];
    ASSERT_TRUE(about_item.about.has_value());
    EXPECT_EQ(about_item.about->name, "menu-test");
    EXPECT_EQ(about_item.about->version, "1.2.3");

    // An About item may name another program and version for its dialog.
    const json other = make("Predefined", {{"item", {{"About", {{"name", "Other"}, {"version", "9.0"}}}}}});
    // Null after "About" means no details: the text and the dialog fall back to the program's own
    // name, as with the plain string.
    const json plain = make("Predefined", {{"item", {{"About", nullptr}}}});
    EXPECT_EQ(call("text", {{"rid", other[0]}, {"kind", "Predefined"}}), ok("About Other"));
    // The rid came from `items` and not from `make`, and appending to it still reaches the bar.
    // Help then has the default About and the two new ones.
    call("append", {{"rid", submenus[4][0]}, {"kind", "Submenu"}, {"items", {ref(other, "Predefined"), ref(plain, "Predefined")}}});
    const auto& help = bar("main").menu.items[4].items;
    ASSERT_EQ(help.size(), 3u);
    EXPECT_EQ(help[1].about->name, "Other");
    EXPECT_EQ(help[1].about->version, "9.0");
    EXPECT_EQ(help[2].about->name, "menu-test");
    EXPECT_EQ(help[2].state.text, "About menu-test");
  });
}

TEST_F(MenuGroupTest, ABackendWithoutMenusRefusesToShowOneWithTheSharedText) {
  run([&] {
    // Turned off after the group was set up, so it only passes if the group asks the backend when
    // a command comes in and not once at the start.
    null_->platform_capabilities.menus = false;
    json made = call("create_default", json::object());
    // Making a menu still works, since nothing is shown yet; only the commands that show one are
    // refused.
    ASSERT_EQ(made["ok"], true);
    const json rid = made["value"][0];
    for (const char* command : {"set_as_window_menu", "set_as_app_menu"}) {
      EXPECT_EQ(call(command, {{"rid", rid}}), fails(unsupported_text("menus"))) << command;
    }
    EXPECT_EQ(call("popup", {{"rid", rid}, {"kind", "Menu"}}), fails(unsupported_text("menus")));
    // The refusals come before anything is handed to the backend, which has neither a bar nor a
    // popup.
    EXPECT_TRUE(null_->menu_bars.empty());
    EXPECT_TRUE(null_->popups.empty());
  });
}

TEST_F(MenuGroupTest, ActivationGoesToTheItemsHandlerElseTheNearestMenuOnItsPath) {
  run([&] {
    // Channels 11, 22 and 33 belong to the item, the submenu Loud and the bar, so the channel
    // number in a message tells which of them heard it.
    const json own = make("MenuItem", {{"text", "Own"}, {"id", "own"}}, 11);
    const json shared = make("MenuItem", {{"text", "Shared"}, {"id", "shared"}});
    const json wrap = make("Check", {{"text", "Wrap"}, {"id", "wrap"}});
    // `shared` sits in both submenus and has no handler itself. Who hears it is decided by the
    // path it was chosen through, not by the node.
    const json quiet = make("Submenu", {{"text", "Quiet"}, {"items", {ref(shared, "MenuItem")}}});
    const json loud = make("Submenu", {{"text", "Loud"}, {"items", {ref(shared, "MenuItem"), ref(wrap, "Check")}}}, 22);
    const json menu = make("Menu", {{"items", {ref(own, "MenuItem"), ref(quiet, "Submenu"), ref(loud, "Submenu")}}}, 33);
    ASSERT_EQ(call("set_as_window_menu", {{"rid", menu[0]}}), ok(nullptr));

    ASSERT_TRUE(null_->activate_menu_item(bar("main"), {"Own"}));
    ASSERT_TRUE(null_->activate_menu_item(bar("main"), {"Loud", "Shared"}));
    ASSERT_TRUE(null_->activate_menu_item(bar("main"), {"Quiet", "Shared"}));  // Quiet has none: the bar's
    ASSERT_TRUE(null_->activate_menu_item(bar("main"), {"Loud", "Wrap"}));
    // The second part counts messages per channel: 22 got "shared" as 0 and "wrap" as 1, while 11
    // and 33 each start at 0.
    EXPECT_EQ(sent("main"), (std::vector<json>{{11, 0, "own"}, {22, 0, "shared"}, {33, 0, "shared"}, {22, 1, "wrap"}}));
    // No command set this: the item began unchecked, and choosing it in the bar turned it on in
    // the node that the page asks about.
    EXPECT_EQ(call("is_checked", {{"rid", wrap[0]}, {"kind", "Check"}}), ok(true)) << "the user's toggle is kept";

    // Disabled items and submenus cannot be chosen.
    call("set_enabled", {{"rid", own[0]}, {"kind", "MenuItem"}, {"enabled", false}});
    call("set_enabled", {{"rid", loud[0]}, {"kind", "Submenu"}, {"enabled", false}});
    EXPECT_FALSE(null_->activate_menu_item(bar("main"), {"Own"}));
    // Shared is enabled itself; the disabled submenu on the way to it is enough to stop the
    // choice.
    EXPECT_FALSE(null_->activate_menu_item(bar("main"), {"Loud", "Shared"}));

    // A popup of the submenu alone: its own handler, not the bar's.
    call("set_enabled", {{"rid", loud[0]}, {"kind", "Submenu"}, {"enabled", true}});
    ASSERT_EQ(call("popup", {{"rid", loud[0]}, {"kind", "Submenu"}}), ok(nullptr));
    // The path starts below the popup's root, so Loud is not named in it, just as the bar is not
    // named in the paths above.
    ASSERT_TRUE(null_->activate_menu_item(null_->popups.back(), {"Shared"}));
    // The third message on channel 22: the count runs on from the bar to the popup.
    EXPECT_EQ(sent("main").back(), json({22, 2, "shared"}));
    EXPECT_FALSE(null_->activate_menu_item(null_->popups.back(), {"Shared"})) << "a popup closes once chosen from";
    // Predefined items act instead of reporting.
    const json min = make("Predefined", {{"item", "Minimize"}});
    call("append", {{"rid", menu[0]}, {"kind", "Menu"}, {"items", {ref(min, "Predefined")}}});
    const auto before = sent("main").size();
    ASSERT_TRUE(null_->activate_menu_item(bar("main"), {"Minimize"}));
    EXPECT_EQ(sent("main").size(), before);
    // The action is carried out on the window whose bar it was chosen from.
    EXPECT_EQ(null_->predefined_actions,
              (std::vector<std::pair<WindowId, PredefinedMenuItem>>{{window("main"), PredefinedMenuItem::minimize}}));
  });
}

// The node of a menu can outlive the page that made it, as the bar holds it, but the channels of
// that page cannot. Both the item and the bar have a handler, so that neither may be used once the
// document has changed.
TEST_F(MenuGroupTest, HandlersEndWithTheirDocumentWhileTheBarStays) {
  run([&] {
    const json item = make("MenuItem", {{"text", "Go"}, {"id", "go"}}, 5);
    const json menu = make("Menu", {{"items", {ref(item, "MenuItem")}}}, 6);
    ASSERT_EQ(call("set_as_window_menu", {{"rid", menu[0]}}), ok(nullptr));
    ASSERT_TRUE(null_->activate_menu_item(bar("main"), {"Go"}));
    ASSERT_EQ(sent("main").size(), 1u);

    // A new document in the same web view. The old one's rids and handlers end here; the bar
    // belongs to the window and stays.
    null_->fire("main", DocumentCommitted{});
    ASSERT_TRUE(null_->activate_menu_item(bar("main"), {"Go"})) << "the bar is still there";
    EXPECT_EQ(sent("main").size(), 1u) << "but nothing reaches the new document";

    // The new document takes the bar over and gives the item a handler of
    // its own, through a submenu of its own: that one hears it now.
    json previous = call("set_as_window_menu", {{"rid", make("Menu", json::object())[0]}});
    ASSERT_EQ(previous["ok"], true);
    json items = call("items", {{"rid", previous["value"][0]}, {"kind", "Menu"}})["value"];
    // Channel 5 again, the number the old document used for the item itself. The item's own
    // handler is gone, so the nearest one on the path is this submenu's.
    const json sub =
        make("Submenu", {{"text", "Again"}, {"items", json::array({json::array({items[0][0], "MenuItem"})})}}, 5);
    const json bar2 = make("Menu", {{"items", {ref(sub, "Submenu")}}});
    call("set_as_window_menu", {{"rid", bar2[0]}});
    ASSERT_TRUE(null_->activate_menu_item(bar("main"), {"Again", "Go"}));
    EXPECT_EQ(sent("main").back(), json({5, 0, "go"})) << "a new channel counts from 0";
  });
}

// Takes the holders away one at a time along a chain: the bar holds the menu, the menu its icon
// item, and the item its image. Weak pointers watch each of them without holding it.
TEST_F(MenuGroupTest, NodesLiveWhileAPageMenuOrBarHoldsThem) {
  run([&] {
    const ResourceId image =
        shell_->resources().add("main", std::make_shared<ImageResource>(DecodedImage{{1, 2, 3, 4}, 1, 1}));
    std::weak_ptr<ImageResource> pixels = *shell_->resources().get<ImageResource>("main", image);
    const json icon = make("Icon", {{"text", "I"}, {"icon", image}});
    const json loose = make("MenuItem", {{"text", "L"}});
    const json menu = make("Menu", {{"items", {ref(icon, "Icon")}}});
    std::weak_ptr<MenuNode> icon_node = node(icon);
    std::weak_ptr<MenuNode> loose_node = node(loose);
    std::weak_ptr<MenuNode> menu_node = node(menu);

    // Closing a rid drops only the table's hold on the node or image; it is freed if nothing else
    // has it, as `loose` shows.
    ASSERT_TRUE(shell_->resources().close("main", image).ok());
    EXPECT_FALSE(pixels.expired()) << "the icon keeps its image";
    ASSERT_TRUE(shell_->resources().close("main", icon[0]).ok());
    EXPECT_FALSE(icon_node.expired()) << "the menu keeps its item";
    ASSERT_TRUE(shell_->resources().close("main", loose[0]).ok());
    EXPECT_TRUE(loose_node.expired());

    ASSERT_EQ(call("set_as_window_menu", {{"rid", menu[0]}}), ok(nullptr));
    // This empties the page's table, so from here on the bar is all that holds the menu.
    null_->fire("main", DocumentCommitted{});
    EXPECT_FALSE(menu_node.expired()) << "the bar keeps its menu";
    // Replacing the bar does not free the old menu yet: the answer puts it back into main's table
    // under a new rid. It takes the second document change to drop that one.
    ASSERT_EQ(call("set_as_window_menu", {{"rid", make("Menu", json::object())[0]}}).at("ok"), true);
    null_->fire("main", DocumentCommitted{});
    EXPECT_TRUE(menu_node.expired());
    // With the menu gone its item goes, and with that the image, so there is no circle of owners
    // among them.
    EXPECT_TRUE(icon_node.expired());
    EXPECT_TRUE(pixels.expired());
  });
}

// A page may share items freely, but no tree may grow past the limits that
// keep every walk over it, and every widget tree built for it, small.
TEST_F(MenuGroupTest, SharedAndNestedSubmenusStayWithinTheLimits) {
  run([&] {
    const json leaf = make("MenuItem", {{"text", "Leaf"}, {"id", "leaf"}});
    // Returns the reply without checking it, as many of these calls are meant to be refused.
    auto placed = [&](const json& into, const char* kind, const json& items) {
      return call("append", {{"rid", into[0]}, {"kind", kind}, {"items", items}});
    };

    // Each level holds the last one twice: 3 * 2^k - 2 places at level k,
    // past 10,000 at level 12. Unchecked, 45 levels would be over 2^46.
    json last = make("Submenu", {{"text", "0"}, {"items", {ref(leaf, "MenuItem")}}});
    int refused_at = 0;
    for (int level = 1; level <= 45 && refused_at == 0; ++level) {
      const json next = make("Submenu", {{"text", std::to_string(level)}});
      const json reply = placed(next, "Submenu", {ref(last, "Submenu"), ref(last, "Submenu")});
      // `last` moves on only if the placing worked, so after the loop it is the largest tree that
      // was allowed: level 11, with 6,142 places.
      if (reply == ok(nullptr)) {
        last = next;
      } else {
        EXPECT_EQ(reply, fails(too_many_places_text())) << "level " << level;
        // A list that goes over the limit is refused as a whole: the first of the two submenus
        // would have fitted.
        EXPECT_EQ(call("items", {{"rid", next[0]}, {"kind", "Submenu"}}), ok(json::array())) << "nothing placed";
        refused_at = level;
      }
    }
    // Level 12 would be 2 * (1 + 6,142) = 12,286 places, the first count over 10,000.
    EXPECT_EQ(refused_at, 12);
    // The same tree given to `new` in its options meets the same limit, so it cannot be got round
    // by building from the inside out.
    EXPECT_EQ(call("new", {{"kind", "Submenu"},
                           {"options", {{"text", "x"}, {"items", {ref(last, "Submenu"), ref(last, "Submenu")}}}}}),
              fails(too_many_places_text()));
    EXPECT_EQ(call("get", {{"rid", last[0]}, {"kind", "Submenu"}, {"id", "leaf"}}), ok({leaf[0], "leaf", "MenuItem"}));
    // An id that is not there is the long case for the search, as no match ends it early. The
    // limit on places keeps it short.
    EXPECT_EQ(call("get", {{"rid", last[0]}, {"kind", "Submenu"}, {"id", "none"}}), ok(nullptr));
    const json menu = make("Menu", {{"items", {ref(last, "Submenu")}}});
    ASSERT_EQ(call("set_as_window_menu", {{"rid", menu[0]}}), ok(nullptr));
    // The bar's one item is the level 11 submenu, shown with both of its places.
    EXPECT_EQ(bar("main").menu.items.at(0).items.size(), 2u);

    // A submenu that grows counts in every tree above it: two places of
    // `small` in `pair` hold twice what is added to it.
    const json small = make("Submenu", {{"text", "Small"}});
    const json pair = make("Submenu", {{"text", "Pair"}, {"items", {ref(small, "Submenu"), ref(small, "Submenu")}}});
    json leaves = json::array();
    for (int i = 0; i < 5000; ++i) leaves.push_back(ref(leaf, "MenuItem"));
    // The 5,000 leaves would fit in `small` by itself. They are refused for the tree above it: 2 +
    // 2 * 5,000 = 10,002.
    EXPECT_EQ(placed(small, "Submenu", leaves), fails(too_many_places_text())) << "Pair would show 10,002";
    EXPECT_EQ(placed(small, "Submenu", json::array({ref(leaf, "MenuItem")})), ok(nullptr));
    // Just the single leaf is in there, so the refused list left nothing behind.
    EXPECT_EQ(call("items", {{"rid", small[0]}, {"kind", "Submenu"}})["value"].size(), 1u);
    EXPECT_EQ(call("remove", {{"rid", pair[0]}, {"kind", "Submenu"}, {"item", ref(small, "Submenu")}}), ok(nullptr));
    EXPECT_EQ(placed(small, "Submenu", leaves), ok(nullptr)) << "once one place is gone, 5,002 fit";

    // Nesting one submenu into the last, 100,000 times if it let us: from
    // the top down, from the bottom up, and into a bar, which is a level.
    const json top = make("Submenu", {{"text", "top"}});
    json deepest = top;
    int levels = 1;
    // The large bound only ends the loop if nothing is ever refused. The check after it wants the
    // refusal to come when a 65th level is tried.
    for (; levels < 100000; ++levels) {
      const json next = make("Submenu", {{"text", "deeper"}});
      // The submenu that grows is at the bottom, and both it and the new one are shallow when
      // looked at from there down. The depth above it has to be counted too.
      const json reply = placed(deepest, "Submenu", json::array({ref(next, "Submenu")}));
      if (reply != ok(nullptr)) {
        EXPECT_EQ(reply, fails(too_deep_text()));
        break;
      }
      deepest = next;
    }
    EXPECT_EQ(levels, 64);
    // The other direction: each new submenu is wrapped around the last tree, so the depth is all
    // below the one being made.
    json bottom = make("Submenu", {{"text", "bottom"}});
    for (levels = 1; levels < 100000; ++levels) {
      const json reply = call("new", {{"kind", "Submenu"}, {"options", {{"text", "up"}, {"items", {ref(bottom, "Submenu")}}}}});
      if (reply["ok"] != true) {
        EXPECT_EQ(reply, fails(too_deep_text()));
        break;
      }
      bottom = reply["value"];
    }
    EXPECT_EQ(levels, 64);
    // The bar counts as a level, so 64 submenus under it would be 65. The same is refused when
    // `append` puts `top` into an empty menu.
    EXPECT_EQ(call("new", {{"kind", "Menu"}, {"options", {{"items", {ref(bottom, "Submenu")}}}}}), fails(too_deep_text()));
    EXPECT_EQ(placed(make("Menu", json::object()), "Menu", json::array({ref(top, "Submenu")})), fails(too_deep_text()));
    // As deep as allowed, a tree is shown: a bar and 63 submenus.
    const json second = call("items", {{"rid", top[0]}, {"kind", "Submenu"}})["value"].at(0);
    const json deep_bar = make("Menu", {{"items", {json::array({second[0], "Submenu"})}}});
    // Only `ok` is checked, because main already has a bar and the answer is that menu and not
    // null.
    ASSERT_EQ(call("set_as_window_menu", {{"rid", deep_bar[0]}})["ok"], true);
    int shown_levels = 1;
    // Goes down through the first item of each level to the submenu with nothing in it. The count
    // starts at 1 for the bar and grows by one for each submenu.
    for (const MenuEntry* entry = &bar("main").menu; !entry->items.empty(); entry = &entry->items.front()) ++shown_levels;
    EXPECT_EQ(shown_levels, 64);
  });
}

}  // namespace
}  // namespace kestrel
