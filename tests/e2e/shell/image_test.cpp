// The image group in the real shell, called raw from the test program's local page in
// window main: images made from numbers, from a real PNG's bytes and from a
// PNG file, read back with their real pixels and closed; garbage, cut and
// oversized images refused with their texts.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness.hpp"
#include "page_eval.hpp"
#include "unit/gtk/png_fixture.hpp"
#include "test_run.hpp"

namespace kestrel::e2e {
namespace {

using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kLocalPage = "kestrel://localhost/index.html";

// A command sent through the page API's core.invoke; a bytes reply reads as
// {bytes: [...]}.
json invoke(WebKitWebView* view, const std::string& command, const json& args) {
  // Both arguments go in as JSON text, which is also valid JavaScript: dump() quotes and escapes
  // the command name, and the args become an object literal. Success and rejection both resolve to
  // an object with ok and v, so a refused command comes back as data to compare instead of failing
  // the script. An ArrayBuffer has no JSON form of its own, hence the copy into a plain array.
  auto result = run_js(view, "return await window.__KESTREL__.core.invoke(" + json(command).dump() + ", " + args.dump() +
                                 ").then(v => ({ok: true, v: v instanceof ArrayBuffer ? "
                                 "{bytes: Array.from(new Uint8Array(v))} : v}), e => ({ok: false, v: e}));");
  // A script that could not be run yields an object with neither ok nor v, so it equals nothing
  // that ok() or fails() builds, and a failed comparison prints the message.
  if (!result) return json{{"error", result.error().message}};
  return json::parse(*result);
}

json ok(const json& value) { return {{"ok", true}, {"v", value}}; }
json fails(const std::string& text) { return {{"ok", false}, {"v", text}}; }
json pixels(const Bytes& rgba) { return ok({{"bytes", rgba}}); }

// 3 × 2 pixels, every channel different, alpha from opaque to almost clear.
const Bytes kPicture{255, 0, 0, 255, 0, 200, 0, 128, 0, 0, 90, 1, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};

// kPicture as gdk-pixbuf's PNG encoder writes it.
Bytes picture_png() {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 3, 2);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  // A row is 3 pixels of 4 bytes, so row 1 starts at byte 12 of kPicture but at byte stride of the
  // pixbuf, whose rows may be padded. One 24-byte copy would misplace row 1 whenever stride is not
  // 12.
  for (int y = 0; y < 2; ++y) std::copy_n(kPicture.begin() + y * 12, 12, gdk_pixbuf_get_pixels(pixbuf) + y * stride);
  gchar* buffer = nullptr;
  gsize size = 0;
  const bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function must return
  // one.
  EXPECT_TRUE(saved);
  // The encoder's buffer is copied before g_free releases it; the caller owns only the vector.
  Bytes bytes(buffer, buffer + size);
  g_free(buffer);
  return bytes;
}

class ImageTest : public ::testing::Test {
 protected:
  // A member of the fixture, so each test gets its own profile, which outlives the shell run
  // inside the test body.
  ScopedProfile profile_{"image"};
};

TEST_F(ImageTest, ImagesFromNumbersBytesAndFilesAreReadBackAndClosed) {
  const Bytes png = picture_png();
  const auto file = profile_.dir() / "picture.png";
  // The stream is a temporary: it is flushed and closed at the end of this statement, so the file
  // is complete before the shell reads it.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));

  const int status = run_shell(test_run({"main"}), [&](ShellHandle&) {
    WebKitWebView* main = shell_view("main");
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(navigate(main, kLocalPage));

    // 1 × 2 pixels at 4 bytes each need exactly the 8 numbers given.
    const json numbers = invoke(main, "plugin:image|new", {{"rgba", {1, 2, 3, 4, 5, 6, 7, 8}}, {"width", 1}, {"height", 2}});
    ASSERT_EQ(numbers["ok"], true) << numbers.dump();
    EXPECT_EQ(invoke(main, "plugin:image|size", {{"rid", numbers["v"]}}), ok({{"width", 1}, {"height", 2}}));
    EXPECT_EQ(invoke(main, "plugin:image|rgba", {{"rid", numbers["v"]}}), pixels({1, 2, 3, 4, 5, 6, 7, 8}));

    const json from_bytes = invoke(main, "plugin:image|from_bytes", {{"bytes", png}});
    ASSERT_EQ(from_bytes["ok"], true) << from_bytes.dump();
    const json from_path = invoke(main, "plugin:image|from_path", {{"path", file.string()}});
    ASSERT_EQ(from_path["ok"], true) << from_path.dump();
    for (const json& made : {from_bytes, from_path}) {
      EXPECT_EQ(invoke(main, "plugin:image|size", {{"rid", made["v"]}}), ok({{"width", 3}, {"height", 2}}));
      EXPECT_EQ(invoke(main, "plugin:image|rgba", {{"rid", made["v"]}}), pixels(kPicture));
    }

    // Closed, the image is gone for good; the others stay.
    const auto rid = from_bytes["v"].get<std::uint32_t>();
    EXPECT_EQ(invoke(main, "plugin:resources|close", {{"rid", rid}}), ok(nullptr));
    const std::string gone = "resource id " + std::to_string(rid) + " is invalid";
    EXPECT_EQ(invoke(main, "plugin:image|size", {{"rid", rid}}), fails(gone));
    EXPECT_EQ(invoke(main, "plugin:image|rgba", {{"rid", rid}}), fails(gone));
    EXPECT_EQ(invoke(main, "plugin:image|size", {{"rid", from_path["v"]}}), ok({{"width", 3}, {"height", 2}}));
  });
  // An ASSERT that fails in the callback leaves only the callback, so the exit status is still
  // checked here.
  EXPECT_EQ(status, 0);
}

TEST_F(ImageTest, GarbageCutAndOversizedImagesAreRefused) {
  Bytes cut = picture_png();
  // The closing IEND chunk takes 12 bytes, so losing 20 also cuts 8 bytes from the chunk before
  // it, while the signature at the front stays intact.
  cut.resize(cut.size() - 20);
  // A whole, well-formed PNG whose header claims 30000 × 30000 pixels.
  const Bytes huge = png_fixture::encode({30000, 30000, png_fixture::rgba, 8, {}, {}, {0, 1, 2, 3, 4}});
  const auto missing = profile_.dir() / "missing.png";

  const int status = run_shell(test_run({"main"}), [&](ShellHandle&) {
    WebKitWebView* main = shell_view("main");
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(navigate(main, kLocalPage));
    const std::string too_large =
        "image of 30000 × 30000 pixels is too large: at most 16384 pixels a side and 4096 × 4096 pixels in all";
    EXPECT_EQ(invoke(main, "plugin:image|from_bytes", {{"bytes", {71, 73, 70, 56, 57, 97, 1, 0, 1, 0}}}),
              fails("image is not a PNG or ICO file"));
    EXPECT_EQ(invoke(main, "plugin:image|from_bytes", {{"bytes", cut}}), fails("image file is truncated"));
    EXPECT_EQ(invoke(main, "plugin:image|from_bytes", {{"bytes", huge}}), fails(too_large));
    // The pixel list is empty, yet the expected text is about size: the limit has to be reported
    // ahead of any mismatch between the list and the dimensions.
    EXPECT_EQ(invoke(main, "plugin:image|new", {{"rgba", json::array()}, {"width", 30000}, {"height", 30000}}),
              fails(too_large));
    // Elements 0 to 7 fit in a byte; 256, at zero-based index 8, is the first above 255, and the
    // error names that index.
    EXPECT_EQ(invoke(main, "plugin:image|from_bytes", {{"bytes", {137, 80, 78, 71, 13, 10, 26, 10, 256}}}),
              fails("invalid args `bytes` for command `from_bytes`: element 8: invalid value: integer `256`, expected u8"));
    EXPECT_EQ(invoke(main, "plugin:image|from_path", {{"path", missing.string()}}),
              fails("failed to read image file `" + missing.string() + "`: No such file or directory (os error 2)"));
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace kestrel::e2e
