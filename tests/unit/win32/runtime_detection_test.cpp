// Finding the web view runtime: the loader's rules over a fake registry and
// environment, and the system probe over this process's real ones.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/win32/runtime_detection.hpp"

namespace kestrel::win32 {
namespace {

namespace fs = std::filesystem;

// These are paths below a registry root; the scope or HKEY given beside them picks the root. The
// system probe tests write and delete the stable and beta keys in the real registry.
const std::wstring kStableKey = L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const std::wstring kBetaKey = L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
const std::wstring kDevKey = L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}";
const std::wstring kCanaryKey = L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{65C35B14-6C1D-4122-AC46-7148CC9D6497}";

// Lowers one character at a time; the fake registry applies it to both sides of a comparison.
std::wstring folded(std::wstring_view text) {
  std::wstring out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  return out;
}

// One value of the fake registry. The same key may appear in several scopes with different data,
// as a machine copy and a user copy do.
struct Value {
  RegistryScope scope;
  std::wstring key;
  std::wstring name;
  std::wstring data;
};

// A system with these variables, registry values and files. Registry names
// are compared as the registry does, without regard to case.
RuntimeProbe fake_system(std::map<std::wstring, std::wstring> env, std::vector<Value> registry,
                         std::vector<fs::path> files = {}) {
  RuntimeProbe probe;
  // The lambdas capture copies, so the probe stays usable after the arguments are gone. A missing
  // variable gives nullopt, while one set to an empty string gives that string; find_runtime has
  // to treat both as unset for the runtime folder.
  probe.environment = [env](std::wstring_view name) -> std::optional<std::wstring> {
    auto found = env.find(std::wstring(name));
    if (found == env.end()) return std::nullopt;
    return found->second;
  };
  probe.registry_string = [registry](RegistryScope scope, std::wstring_view key,
                                     std::wstring_view name) -> std::optional<std::wstring> {
    // The first match in list order wins, so a second entry with the same scope, key and name
    // would have no effect.
    for (const auto& v : registry) {
      if (v.scope == scope && folded(v.key) == folded(key) && folded(v.name) == folded(name)) return v.data;
    }
    return std::nullopt;
  };
  // A file exists if its exact path is listed, so listing C:\Fixed\msedgewebview2.exe doesn't make
  // C:\Empty a runtime folder.
  probe.is_file = [files](const fs::path& file) { return std::find(files.begin(), files.end(), file) != files.end(); };
  return probe;
}

struct Case {
  const char* name;
  std::map<std::wstring, std::wstring> env;
  std::vector<Value> registry;
  std::vector<fs::path> files;
  // What find_runtime gives, as describe_runtime says it; "" for nothing.
  std::string found;
};

TEST(RuntimeDetection, LoaderRules) {
  using enum RegistryScope;
  // Values from machine_32 and machine_64 are both described as installed for all users; the view
  // doesn't show in the text.
  const Value stable_machine{machine_32, kStableKey, L"pv", L"120.0.2210.91"};
  const Value beta_machine{machine_64, kBetaKey, L"pv", L"121.0.0.5"};
  const Value dev_user{user, kDevKey, L"pv", L"122.0.0.0"};
  const Value canary_user{user, kCanaryKey, L"pv", L"123.0.1.0"};
  const std::string stable = "the WebView2 Runtime 120.0.2210.91 (installed for all users)";
  const std::string beta = "Microsoft Edge Beta 121.0.0.5 (installed for all users)";
  const std::string dev = "Microsoft Edge Dev 122.0.0.0 (installed for this user)";
  const std::string canary = "Microsoft Edge Canary 123.0.1.0 (installed for this user)";
  const std::wstring kFolder = L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
  const std::wstring kChannels = L"WEBVIEW2_RELEASE_CHANNELS";
  const std::wstring kSearchKind = L"WEBVIEW2_CHANNEL_SEARCH_KIND";
  const std::wstring kPreference = L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE";
  const fs::path runtime_exe(L"C:\\Fixed\\msedgewebview2.exe");
  // In the channel list 0 is stable, 1 beta, 2 dev and 3 canary. The list "3, 2" leaves stable out
  // and gives dev, the more stable of the two, while "0,2" with search kind 1 starts from the
  // other end and reaches dev before stable. In "9,beta,1" just the 1 counts, so beta is found
  // although stable is installed.
  const Case cases[] = {
      {"nothing installed", {}, {}, {}, ""},
      {"stable, all users, 32-bit view", {}, {stable_machine}, {}, stable},
      {"stable, all users, 64-bit view", {}, {{machine_64, kStableKey, L"pv", L"119.0.1.2"}}, {},
       "the WebView2 Runtime 119.0.1.2 (installed for all users)"},
      {"stable, this user", {}, {{user, kStableKey, L"pv", L"118.0.0.1"}}, {},
       "the WebView2 Runtime 118.0.0.1 (installed for this user)"},
      {"registry names in another case", {}, {{user, folded(kStableKey), L"PV", L"118.0.0.1"}}, {},
       "the WebView2 Runtime 118.0.0.1 (installed for this user)"},
      {"an empty version is no runtime", {}, {{machine_32, kStableKey, L"pv", L""}}, {}, ""},
      {"0.0.0.0 is no runtime", {},
       {{machine_32, kStableKey, L"pv", L"0.0.0.0"}, {user, kStableKey, L"pv", L"0.0.0.0"}}, {}, ""},
      {"another value of the key is no version", {}, {{machine_32, kStableKey, L"name", L"Runtime"}}, {}, ""},
      {"an uninstalled machine copy does not hide the user's", {},
       {{machine_32, kStableKey, L"pv", L"0.0.0.0"}, {user, kStableKey, L"pv", L"117.1.2.3"}}, {},
       "the WebView2 Runtime 117.1.2.3 (installed for this user)"},
      {"a preview channel counts by default", {}, {beta_machine}, {}, beta},
      {"most stable first", {}, {canary_user, dev_user, stable_machine}, {}, stable},
      {"search kind 1: least stable first", {{kSearchKind, L"1"}}, {canary_user, stable_machine}, {}, canary},
      {"channel preference 1: least stable first", {{kPreference, L"1"}}, {canary_user, stable_machine}, {},
       canary},
      {"search kind wins over the older preference", {{kSearchKind, L"0"}, {kPreference, L"1"}},
       {canary_user, stable_machine}, {}, stable},
      {"other search kinds: most stable first", {{kSearchKind, L"2"}}, {canary_user, stable_machine}, {}, stable},
      {"release channels leave the installed one out", {{kChannels, L"0"}}, {beta_machine}, {}, ""},
      {"release channels: the most stable of those listed", {{kChannels, L"3, 2"}},
       {canary_user, dev_user, stable_machine}, {}, dev},
      {"release channels with the search reversed", {{kChannels, L"0,2"}, {kSearchKind, L"1"}},
       {canary_user, dev_user, stable_machine}, {}, dev},
      {"release channels: entries that are no channel are skipped", {{kChannels, L"9,beta,1"}},
       {stable_machine, beta_machine}, {}, beta},
      {"release channels without any channel: every channel", {{kChannels, L"x"}}, {beta_machine}, {}, beta},
      {"a runtime folder with the runtime's executable", {{kFolder, L"C:\\Fixed"}}, {}, {runtime_exe},
       "the runtime in `C:\\Fixed`"},
      {"a runtime folder without it finds nothing, installed channels or not", {{kFolder, L"C:\\Empty"}},
       {stable_machine}, {runtime_exe}, ""},
      {"a runtime folder wins over the channel settings", {{kFolder, L"C:\\Fixed"}, {kChannels, L"1"}}, {},
       {runtime_exe}, "the runtime in `C:\\Fixed`"},
      {"an empty runtime folder variable counts as unset", {{kFolder, L""}}, {stable_machine}, {}, stable},
  };
  for (const Case& c : cases) {
    const auto found = find_runtime(fake_system(c.env, c.registry, c.files));
    // No runtime becomes an empty string, so one comparison covers both outcomes.
    EXPECT_EQ(found ? describe_runtime(*found) : std::string(), c.found) << c.name;
  }
}

// The real probe: this process's environment, a folder on disk, and keys
// written into this prefix's registry for the test and removed after it.
class SystemProbe : public ::testing::Test {
 protected:
  // Cleaning before as well as after keeps values left by an interrupted run, or variables
  // inherited from the shell, out of the test.
  void SetUp() override { clean(); }
  void TearDown() override { clean(); }

  static void clean() {
    for (const wchar_t* name : {L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"WEBVIEW2_RELEASE_CHANNELS",
                                L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE"}) {
      // A null value removes the variable instead of setting it to an empty string.
      SetEnvironmentVariableW(name, nullptr);
    }
    RegDeleteKeyExW(HKEY_CURRENT_USER, kStableKey.c_str(), 0, 0);
    // The view must match the one the test writes with: 64-bit Windows keeps the 32-bit and 64-bit
    // machine software keys apart, and a delete in the other view would leave the beta behind.
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kBetaKey.c_str(), KEY_WOW64_32KEY, 0);
  }

  // Creates the key along with missing parents, or opens an existing one, and stores the version
  // as pv, the value name the cases above use. A failing ASSERT leaves only this helper; the
  // calling test carries on to its own checks.
  static void write_version(HKEY root, const std::wstring& key, REGSAM view, const std::wstring& version) {
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &opened, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(opened, L"pv", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                             static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(opened);
  }
};

// Needs a system without an installed channel: clean() clears the four variables and two keys, and
// a runtime registered elsewhere would still be there to find.
TEST_F(SystemProbe, FindsNothingOnAFreshSystem) {
  EXPECT_FALSE(find_runtime(system_runtime_probe()));
}

TEST_F(SystemProbe, ReadsTheUsersKeyAndTheMachineKeyIn32BitView) {
  write_version(HKEY_CURRENT_USER, kStableKey, 0, L"120.0.2210.91");
  auto found = find_runtime(system_runtime_probe());
  ASSERT_TRUE(found);
  EXPECT_EQ(describe_runtime(*found), "the WebView2 Runtime 120.0.2210.91 (installed for this user)");

  // Only the beta is left counting; it is registered where 32-bit
  // installers write on 64-bit systems.
  SetEnvironmentVariableW(L"WEBVIEW2_RELEASE_CHANNELS", L"1");
  // The user's stable key is still there, so finding nothing shows that the channel list filters
  // it out.
  EXPECT_FALSE(find_runtime(system_runtime_probe()));
  // Windows lets only elevated processes write here by default; without that right the ASSERT in
  // write_version fails.
  write_version(HKEY_LOCAL_MACHINE, kBetaKey, KEY_WOW64_32KEY, L"121.0.0.5");
  found = find_runtime(system_runtime_probe());
  ASSERT_TRUE(found);
  EXPECT_EQ(describe_runtime(*found), "Microsoft Edge Beta 121.0.0.5 (installed for all users)");
}

TEST_F(SystemProbe, ReadsTheRuntimeFolderVariable) {
  wchar_t temp[MAX_PATH];
  ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
  // The process id keeps test programs running at the same time apart; a folder left by an earlier
  // process with the same id is removed next.
  const fs::path folder = fs::path(temp) / (L"kestrel-runtime-" + std::to_wstring(GetCurrentProcessId()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", folder.c_str());
  EXPECT_FALSE(find_runtime(system_runtime_probe())) << "no executable in the folder yet";
  // A directory under the executable's name tells a check for a regular file from a check for mere
  // existence.
  fs::create_directories(folder / L"msedgewebview2.exe");
  EXPECT_FALSE(find_runtime(system_runtime_probe())) << "a folder of that name is no executable";
  // The empty directory has to go first, or the file of the same name couldn't be created.
  fs::remove(folder / L"msedgewebview2.exe");
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before the next probe looks. These two bytes are no runnable program; the probe must be
  // content with a file of the right name.
  std::ofstream(folder / L"msedgewebview2.exe") << "MZ";
  const auto found = find_runtime(system_runtime_probe());
  ASSERT_TRUE(found);
  // What comes back is the folder the variable names, not the path of the executable in it.
  EXPECT_EQ(found->folder, folder);
  // The variable still names this folder until TearDown clears it.
  fs::remove_all(folder);
}

}  // namespace
}  // namespace kestrel::win32
