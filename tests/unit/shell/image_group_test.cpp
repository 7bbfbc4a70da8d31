// The image group over a running shell on the headless backend, whose
// decoder is a stand-in the test sets: argument errors, size checks, the
// pixels going in and out unchanged, rids of one web view only, and files
// read with their size checked first.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "core/image_limits.hpp"
#include "kestrel/app.hpp"
#include "kestrel/null_platform.hpp"
#include "plugins/groups.hpp"
#include "unit/shell/group_call.hpp"

namespace kestrel {
namespace {

using nlohmann::json;
using namespace kestrel::group_test;
namespace fs = std::filesystem;

// Keeps the one reply, from whichever thread sends it.
class WaitingRoute final : public ReplyRoute {
 public:
  // This may run on the thread that called the group or on a worker. The reply and the sender's id
  // are stored under one lock, so whoever sees the reply also sees its thread.
  void send(Reply reply) override {
    std::lock_guard lock(mutex_);
    replies_.push_back(std::move(reply));
    thread_ = std::this_thread::get_id();
    arrived_.notify_all();
  }
  // The predicate looks at the stored replies, so one sent before the wait began, as when a
  // command answers inside handle(), is returned at once. Nothing within ten seconds gives
  // nullopt. Only the first reply is read, so a second one would go unnoticed here.
  std::optional<Reply> wait() {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return !replies_.empty(); })) return std::nullopt;
    return replies_.front();
  }
  // Meaningful only after wait() has returned a reply; until then it is the default id, which
  // stands for no thread.
  std::thread::id thread() {
    std::lock_guard lock(mutex_);
    return thread_;
  }

 private:
  // Guards replies_ and thread_.
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Reply> replies_;
  std::thread::id thread_;
};

// A call as web view `caller` makes it, with JSON arguments as the bridge
// hands them over (parsed from text), and its reply as {ok, value}, or
// {ok, bytes} for a reply of raw bytes. Waits for replies sent from workers.
json call(Plugin& group, const std::string& command, InvokeBody args, const std::string& caller = "main",
          std::thread::id* replied_on = nullptr) {
  // Shared with the request, so a holder of the route can still send to it after a timeout has
  // ended this call.
  auto route = std::make_shared<WaitingRoute>();
  CommandRequest request;
  request.command = command;
  // Number types depend on this round trip: a C++ literal 1 is stored as a signed integer, while
  // parsing the text "1" gives an unsigned one. -1 stays signed and 4.0 is written as "4.0", so it
  // stays floating point. A raw bytes payload is left as it is.
  if (auto* parsed = std::get_if<json>(&args)) *parsed = json::parse(parsed->dump());
  request.body = std::move(args);
  request.window_label = caller;
  request.webview_label = caller;
  request.route = route;
  // This and "no reply" are plain strings, so they never equal an {ok, ...} object, and a failed
  // comparison prints the reason.
  if (!group.handle(request)) return "not handled";
  auto reply = route->wait();
  if (!reply) return "no reply";
  if (replied_on != nullptr) *replied_on = route->thread();
  // Raw bytes are not JSON text and must not reach the parser. The separate key also makes a test
  // fail if a command sends the same numbers as JSON.
  if (reply->kind == Reply::Kind::bytes) return {{"ok", reply->ok}, {"bytes", Bytes(reply->body.begin(), reply->body.end())}};
  return {{"ok", reply->ok}, {"value", json::parse(reply->body)}};
}

json bytes(const Bytes& b) { return {{"ok", true}, {"bytes", b}}; }

// Gives the lookup an id that exists and has the right owner but the wrong type.
struct NotAnImage : Resource {};

// The decoder stand-in: answers `answer` and records what it was given.
struct Decoder {
  // Held while the decoder runs, since that may be on a worker. Tests replace the answer and read
  // what was seen without it, so they must do so only between calls, once the reply has arrived.
  std::mutex mutex;
  std::vector<Bytes> seen;
  // One pixel of four bytes, which fits its 1 x 1 size; tests that don't care about the picture
  // can keep it.
  std::function<Result<DecodedImage>(const Bytes&)> answer = [](const Bytes&) -> Result<DecodedImage> {
    return DecodedImage{{10, 20, 30, 40}, 1, 1};
  };
};

// Runs a test body inside a live headless shell, with the image group set up first and its decoder
// replaced by one that the test controls. An ASSERT that fails in a body leaves only that body:
// the setup hook still returns success, so the windows close and the shell ends normally.
class ImageGroupTest : public ::testing::Test {
 protected:
  // Windows "main" and "tool" on the null backend, the image group set up
  // against the shell; `body` runs once both exist.
  void run(const std::function<void(ShellHandle&)>& body) {
    auto decoder = [this](std::span<const std::uint8_t> given) {
      // The span is only a view of the caller's data, so the bytes are copied to be compared after
      // the decode is over.
      const Bytes copy(given.begin(), given.end());
      std::lock_guard lock(decoder_.mutex);
      decoder_.seen.push_back(copy);
      return decoder_.answer(copy);
    };
    run_null_shell(
        make_null_platform(), two_window_context(),
        [&](ShellHandle& shell) {
          // The group has to be set up before the body makes its first call; an error here skips
          // the body and stops the run.
          if (auto r = group_->setup(shell); !r) return r;
          body(shell);
          return Result<void>{};
        },
        decoder);
  }

  std::size_t decodes() {
    std::lock_guard lock(decoder_.mutex);
    return decoder_.seen.size();
  }

  std::unique_ptr<Plugin> group_ = make_image_group();
  Decoder decoder_;
};

TEST_F(ImageGroupTest, MalformedArgumentsAreRefusedWithTheirText) {
  const json four = {1, 2, 3, 4};
  struct Case {
    const char* command;
    InvokeBody args;
    std::string error;
  };
  // Each error names the argument, and for a list also the first bad element, counted from zero:
  // in 1, 2, 256, 4 that is element 2. The value 4.0 is refused although it is whole, because the
  // type is checked and not just the value.
  const Case cases[] = {
      {"new", json::object(), "invalid args `rgba` for command `new`: command new missing required key rgba"},
      {"new", Bytes{1, 2, 3, 4},
       "invalid args `rgba` for command `new`: command new expected a value for key rgba but the IPC call used a "
       "bytes payload"},
      {"new", json{{"rgba", "AQIDBA=="}, {"width", 1}, {"height", 1}},
       "invalid args `rgba` for command `new`: invalid type: string \"AQIDBA==\", expected a sequence"},
      {"new", json{{"rgba", four}, {"height", 1}},
       "invalid args `width` for command `new`: command new missing required key width"},
      {"new", json{{"rgba", four}, {"width", -1}, {"height", 1}},
       "invalid args `width` for command `new`: invalid type: integer `-1`, expected u32"},
      {"new", json{{"rgba", four}, {"width", 1}, {"height", 1.5}},
       "invalid args `height` for command `new`: invalid type: floating point `1.5`, expected u32"},
      {"new", json{{"rgba", {1, 2, 256, 4}}, {"width", 1}, {"height", 1}},
       "invalid args `rgba` for command `new`: element 2: invalid value: integer `256`, expected u8"},
      {"new", json{{"rgba", {1, -2, 3, 4}}, {"width", 1}, {"height", 1}},
       "invalid args `rgba` for command `new`: element 1: invalid value: integer `-2`, expected u8"},
      {"new", json{{"rgba", {1, 2, 3, 4.0}}, {"width", 1}, {"height", 1}},
       "invalid args `rgba` for command `new`: element 3: invalid type: floating point `4.0`, expected u8"},
      {"new", json{{"rgba", {nullptr, 2, 3, 4}}, {"width", 1}, {"height", 1}},
       "invalid args `rgba` for command `new`: element 0: invalid type: null, expected u8"},
      {"from_bytes", json::object(),
       "invalid args `bytes` for command `from_bytes`: command from_bytes missing required key bytes"},
      {"from_bytes", json{{"bytes", {{"0", 137}}}},
       "invalid args `bytes` for command `from_bytes`: invalid type: map, expected a sequence"},
      {"from_bytes", json{{"bytes", {137, "P"}}},
       "invalid args `bytes` for command `from_bytes`: element 1: invalid type: string \"P\", expected u8"},
      {"from_bytes", json{{"bytes", {137, json::array()}}},
       "invalid args `bytes` for command `from_bytes`: element 1: invalid type: sequence, expected u8"},
      {"from_path", json::object(),
       "invalid args `path` for command `from_path`: command from_path missing required key path"},
      {"from_path", json{{"path", 5}},
       "invalid args `path` for command `from_path`: invalid type: integer `5`, expected a borrowed string"},
      {"rgba", json::object(), "invalid args `rid` for command `rgba`: command rgba missing required key rid"},
      {"size", json{{"rid", "1"}}, "invalid args `rid` for command `size`: invalid type: string \"1\", expected u32"},
  };
  run([&](ShellHandle&) {
    for (const Case& c : cases) EXPECT_EQ(call(*group_, c.command, c.args), fails(c.error)) << c.error;
  });
  // Covers the from_bytes cases too: a list with one bad element is refused before any decoding.
  EXPECT_EQ(decodes(), 0u);
}

TEST_F(ImageGroupTest, PixelsGoInAndComeOutUnchangedForTheirOwnWebViewOnly) {
  run([&](ShellHandle& shell) {
    // Three pixels of four bytes make the 12 values. The first has alpha 4, so multiplying the
    // colours by alpha would change them and show up here.
    const json made = call(*group_, "new", json{{"rgba", {1, 2, 3, 4, 255, 254, 253, 252, 0, 0, 0, 0}}, {"width", 3}, {"height", 1}});
    ASSERT_TRUE(made["ok"] == true && made["value"].is_number_unsigned()) << made.dump();
    const ResourceId rid = made["value"];
    EXPECT_EQ(call(*group_, "size", json{{"rid", rid}}), ok({{"width", 3}, {"height", 1}}));
    EXPECT_EQ(call(*group_, "rgba", json{{"rid", rid}}), bytes({1, 2, 3, 4, 255, 254, 253, 252, 0, 0, 0, 0}));

    // Made while the first image is still open, so the ids must differ. With 3 x 1 before and 1 x
    // 2 now, swapped width and height would be caught.
    const json tall = call(*group_, "new", json{{"rgba", {9, 8, 7, 6, 5, 4, 3, 2}}, {"width", 1}, {"height", 2}});
    ASSERT_EQ(tall["ok"], true) << tall.dump();
    EXPECT_NE(tall["value"], rid);
    EXPECT_EQ(call(*group_, "size", json{{"rid", tall["value"]}}), ok({{"width", 1}, {"height", 2}}));
    EXPECT_EQ(call(*group_, "rgba", json{{"rid", tall["value"]}}), bytes({9, 8, 7, 6, 5, 4, 3, 2}));

    // Another web view, an id never given, an object that is no image, and
    // a closed image: all "resource id N is invalid".
    const std::string invalid = invalid_resource_text(rid);
    // Added for "main", the web view that asks below, so only the type of the object can cause the
    // refusal.
    const ResourceId other = shell.resources().add("main", std::make_shared<NotAnImage>());
    for (const char* command : {"size", "rgba"}) {
      EXPECT_EQ(call(*group_, command, json{{"rid", rid}}, "tool"), fails(invalid)) << command;
      EXPECT_EQ(call(*group_, command, json{{"rid", 999999}}), fails("resource id 999999 is invalid")) << command;
      EXPECT_EQ(call(*group_, command, json{{"rid", other}}), fails(invalid_resource_text(other))) << command;
    }
    // Closed through the shell's table and not through the group, so this also shows that the
    // group looks the id up again on each call.
    ASSERT_TRUE(shell.resources().close("main", rid).ok());
    EXPECT_EQ(call(*group_, "size", json{{"rid", rid}}), fails(invalid));
    EXPECT_EQ(call(*group_, "rgba", json{{"rid", rid}}), fails(invalid));
  });
}

TEST_F(ImageGroupTest, NewRefusesEmptyOversizedAndMismatchedImages) {
  const std::string zero = "image width and height must be greater than zero";
  struct Case {
    json rgba;
    std::uint64_t width, height;
    std::string error;
  };
  // The order of the checks matters here. A 0 x 1 image needs 0 bytes, so the empty list fits and
  // only the zero check can refuse it. The oversized cases also pass an empty list, yet expect the
  // size error and not the byte count one. A 2 x 2 image needs 2 * 2 * 4 = 16 bytes, tried with
  // one fewer and one more.
  const Case cases[] = {
      {json::array(), 0, 1, zero},
      {json::array(), 1, 0, zero},
      {json::array(), 0, 0, zero},
      {json::array(), 16385, 1, check_image_dimensions(16385, 1).error().message},
      {json::array(), 5000, 5000, check_image_dimensions(5000, 5000).error().message},
      // (2^32 - 1)^2 * 4 bytes: more than 64 bits hold.
      {json::array(), 0xffffffff, 0xffffffff, check_image_dimensions(0xffffffff, 0xffffffff).error().message},
      {json(Bytes(15, 0)), 2, 2, "rgba holds 15 bytes, but a 2 × 2 image needs 16"},
      {json(Bytes(17, 0)), 2, 2, "rgba holds 17 bytes, but a 2 × 2 image needs 16"},
      {json::array(), 1, 1, "rgba holds 0 bytes, but a 1 × 1 image needs 4"},
  };
  run([&](ShellHandle& shell) {
    for (const Case& c : cases) {
      EXPECT_EQ(call(*group_, "new", json{{"rgba", c.rgba}, {"width", c.width}, {"height", c.height}}), fails(c.error))
          << c.width << " x " << c.height;
    }
    // A refused image must not leave an entry in the resource table.
    EXPECT_EQ(shell.resources().size(), 0u);
  });
}

TEST_F(ImageGroupTest, FromBytesDecodesOnAWorkerThroughThePlatform) {
  run([&](ShellHandle&) {
    decoder_.answer = [](const Bytes&) -> Result<DecodedImage> { return DecodedImage{{1, 2, 3, 4, 5, 6, 7, 8}, 2, 1}; };
    std::thread::id replied_on;
    const json made = call(*group_, "from_bytes", json{{"bytes", {137, 80, 78, 71, 0, 255}}}, "main", &replied_on);
    ASSERT_EQ(made["ok"], true) << made.dump();
    // The body runs on the thread that called handle(), so a reply from that same thread would
    // mean the decoding was done inline.
    EXPECT_NE(replied_on, std::this_thread::get_id()) << "decoding held up the calling thread";
    // Can be read without the lock because the reply is sent after the decoder has returned. The 0
    // and 255 show that the bytes arrive whole.
    EXPECT_EQ(decoder_.seen, (std::vector<Bytes>{{137, 80, 78, 71, 0, 255}}));
    EXPECT_EQ(call(*group_, "size", json{{"rid", made["value"]}}), ok({{"width", 2}, {"height", 1}}));
    EXPECT_EQ(call(*group_, "rgba", json{{"rid", made["value"]}}), bytes({1, 2, 3, 4, 5, 6, 7, 8}));
    // Although the image was made on a worker, it belongs to the web view that asked for it.
    EXPECT_EQ(call(*group_, "size", json{{"rid", made["value"]}}, "tool"),
              fails(invalid_resource_text(made["value"].get<ResourceId>())));

    // The decoder's refusal is the page's; so is a decoder that answers
    // pixels which do not fit its own size.
    decoder_.answer = [](const Bytes&) -> Result<DecodedImage> { return Error{"image is not a PNG or ICO file"}; };
    EXPECT_EQ(call(*group_, "from_bytes", json{{"bytes", json::array()}}), fails("image is not a PNG or ICO file"));
    // 1 x 1 needs four bytes and gets three. For 0 x 0 the empty pixels do fit by count, yet the
    // result is still refused.
    for (const DecodedImage& broken : {DecodedImage{{1, 2, 3}, 1, 1}, DecodedImage{{}, 0, 0}}) {
      // Captured by value, since the loop variable is a reference to a list that is gone after the
      // loop while the answer stays set.
      decoder_.answer = [broken](const Bytes&) -> Result<DecodedImage> { return broken; };
      EXPECT_EQ(call(*group_, "from_bytes", json{{"bytes", {1}}}),
                fails("the image decoder gave pixels that do not match the image size"));
    }
  });
}

class ImageFilesTest : public ImageGroupTest {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's directory.
    dir_ = fs::temp_directory_path() / ("kestrel-image-group-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(ImageFilesTest, FromPathReadsARegularFileWithinTheLimit) {
  const fs::path file = dir_ / "picture.png";
  // The length is given because the text holds a zero byte, at which a plain C string would end
  // after four bytes. The temporary stream closes at the end of the statement, so the file is
  // complete before it is read.
  std::ofstream(file, std::ios::binary) << std::string("\x89PNG\0\1", 6);
  const fs::path limit = dir_ / "just-at-the-limit.png";
  const fs::path big = dir_ / "too-big.png";
  // resize_file needs an existing file, so both are created empty first.
  std::ofstream(limit).close();
  std::ofstream(big).close();
  fs::resize_file(limit, kMaxImageFileBytes);  // sparse: nothing is written
  fs::resize_file(big, kMaxImageFileBytes + 1);
  const fs::path missing = dir_ / "missing.png";

  run([&](ShellHandle&) {
    const json made = call(*group_, "from_path", json{{"path", file.string()}});
    ASSERT_EQ(made["ok"], true) << made.dump();
    EXPECT_EQ(decoder_.seen.back(), (Bytes{0x89, 'P', 'N', 'G', 0, 1}));
    EXPECT_EQ(call(*group_, "rgba", json{{"rid", made["value"]}}), bytes({10, 20, 30, 40}));

    const auto read_error = [](const fs::path& path, const std::string& cause) {
      return fails("failed to read image file `" + path.string() + "`: " + cause);
    };
    EXPECT_EQ(call(*group_, "from_path", json{{"path", missing.string()}}),
              read_error(missing, "No such file or directory (os error 2)"));
    EXPECT_EQ(call(*group_, "from_path", json{{"path", dir_.string()}}), read_error(dir_, "not a regular file"));
    // The part before the zero byte names a file that exists. Passed on as a C string, the path
    // would open picture.png, so the error shows that the whole path is checked.
    EXPECT_EQ(call(*group_, "from_path", json{{"path", file.string() + std::string(1, '\0') + "x"}}),
              read_error(file.string() + std::string(1, '\0') + "x", "Invalid argument (os error 22)"));
    EXPECT_EQ(call(*group_, "from_path", json{{"path", big.string()}}), fails("image file is larger than 32 MiB"));
    EXPECT_EQ(decodes(), 1u);  // none of these reached the decoder

    EXPECT_EQ(call(*group_, "from_path", json{{"path", limit.string()}})["ok"], true);
    EXPECT_EQ(decoder_.seen.back().size(), kMaxImageFileBytes);
  });
}

}  // namespace
}  // namespace kestrel
