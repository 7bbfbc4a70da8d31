// Image decoding with the Windows Imaging Component, giving what the Linux
// build gives: tightly packed RGBA rows with straight alpha, the same
// sizes and the same refusals. Page bytes reach exactly one decoder, the
// one for the format their first bytes name (see core/image_format.hpp);
// WIC's own format detection is never used. The size an image claims is
// read from the file and checked before any decoder sees it, so a hostile
// claim never makes it allocate.
//
// An icon gives the image the Linux build picks: entries holding a PNG are
// left out, then the largest by area, the later of equals.
//
// Safe on any thread: COM is set up for the call where the thread has none,
// and the imaging factory is free-threaded.
#include <windows.h>

#include <wincodec.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "core/image_format.hpp"
#include "core/image_limits.hpp"
#include "kestrel/image.hpp"
#include "platform/win32/webview2/com_ptr.hpp"
#include "platform/win32/webview2/hresult_text.hpp"

namespace kestrel {

namespace {

using Bytes = std::span<const std::uint8_t>;
using win32::webview2::ComPtr;
using win32::webview2::hresult_text;

constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

std::uint32_t big_endian_u32(Bytes b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

std::uint32_t little_endian(Bytes b, std::size_t at, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = size; i-- > 0;) value = (value << 8) | b[at + i];
  return value;
}

bool is_png_at(Bytes b, std::size_t at) {
  return at + kPngSignature.size() <= b.size() && std::equal(kPngSignature.begin(), kPngSignature.end(), b.begin() + at);
}

std::string decode_failure(HRESULT hr) { return "the image could not be decoded (" + hresult_text(hr) + ")"; }

std::uint32_t crc32(Bytes bytes) {
  std::uint32_t crc = 0xffffffffu;
  for (std::uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The system's PNG decoder may let a damaged chunk through where the Linux
// build's refuses it: the critical chunks' (upper-case first letter) CRCs
// are checked here. check_image_file has made sure every chunk up to the
// end chunk lies inside the file.
Result<void> check_critical_crcs(Bytes bytes) {
  std::size_t at = kPngSignature.size();
  while (at + 12 <= bytes.size()) {
    const std::size_t length = big_endian_u32(bytes, at);
    const Bytes typed = bytes.subspan(at + 4, 4 + length);
    const bool critical = typed[0] >= 'A' && typed[0] <= 'Z';
    if (critical && crc32(typed) != big_endian_u32(bytes, at + 8 + length)) {
      return Error{"the PNG file's " + std::string(typed.begin(), typed.begin() + 4) + " chunk fails its CRC check"};
    }
    if (std::equal(typed.begin(), typed.begin() + 4, "IEND")) break;
    at += 12 + length;
  }
  return {};
}

// What the file says of the image to decode: its frame and its size.
struct Claim {
  UINT frame = 0;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

// The PNG's header chunk, first after the signature.
Result<Claim> png_claim(Bytes bytes) {
  if (bytes.size() < 24 || big_endian_u32(bytes, 12) != 0x49484452) {  // "IHDR"
    return Error{"the PNG file has no header chunk"};
  }
  if (auto whole = check_critical_crcs(bytes); !whole) return whole.error();
  return Claim{0, big_endian_u32(bytes, 16), big_endian_u32(bytes, 20)};
}

// The icon's entry to show and the size its bitmap header claims (the
// header's height counts the mask's rows too). check_image_file has made
// sure the directory and its entries lie inside the file.
Result<Claim> ico_claim(Bytes bytes) {
  const std::uint32_t count = little_endian(bytes, 4, 2);
  std::optional<Claim> best;
  std::uint64_t best_area = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = 6 + std::size_t{i} * 16;
    const std::uint32_t size = little_endian(bytes, entry + 8, 4);
    const std::uint32_t offset = little_endian(bytes, entry + 12, 4);
    if (is_png_at(bytes, offset)) continue;
    // A directory side of 0 means 256.
    const std::uint64_t area = std::uint64_t{bytes[entry] == 0 ? 256u : bytes[entry]} *
                               (bytes[entry + 1] == 0 ? 256u : bytes[entry + 1]);
    if (best && area < best_area) continue;
    if (size < 12) return Error{"icon image entry " + std::to_string(i) + " has no bitmap header"};
    const auto width = static_cast<std::int32_t>(little_endian(bytes, offset + 4, 4));
    const auto height = static_cast<std::int32_t>(little_endian(bytes, offset + 8, 4));
    best = Claim{i, static_cast<std::uint64_t>(width < 0 ? -std::int64_t{width} : width),
                 static_cast<std::uint64_t>(height < 0 ? -std::int64_t{height} : height) / 2};
    best_area = area;
  }
  if (!best) return Error{"the icon has no image in a format this shell reads (icon images that are PNG files are not read)"};
  return *best;
}

// COM for the length of one decode, where the thread has none yet.
class ComForCall {
 public:
  ComForCall() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ComForCall(const ComForCall&) = delete;
  ComForCall& operator=(const ComForCall&) = delete;
  ~ComForCall() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  // RPC_E_CHANGED_MODE: the thread is single-threaded already, which serves.
  bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

Result<DecodedImage> decode_frame(Bytes bytes, ImageFormat format, const Claim& claim) {
  ComPtr<IWICImagingFactory> factory;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(factory.put()));
  if (FAILED(hr)) return Error{"the system's image decoder is not available (" + hresult_text(hr) + ")"};
  ComPtr<IWICStream> stream;
  hr = factory->CreateStream(stream.put());
  // The stream reads the caller's bytes in place; they outlive the decode.
  if (SUCCEEDED(hr)) hr = stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
  ComPtr<IWICBitmapDecoder> decoder;
  const GUID& container = format == ImageFormat::png ? GUID_ContainerFormatPng : GUID_ContainerFormatIco;
  if (SUCCEEDED(hr)) hr = factory->CreateDecoder(container, nullptr, decoder.put());
  if (SUCCEEDED(hr)) hr = decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand);
  ComPtr<IWICBitmapFrameDecode> frame;
  if (SUCCEEDED(hr)) hr = decoder->GetFrame(claim.frame, frame.put());
  UINT width = 0, height = 0;
  if (SUCCEEDED(hr)) hr = frame->GetSize(&width, &height);
  if (FAILED(hr)) return Error{decode_failure(hr)};
  if (width == 0 || height == 0) return Error{"the decoded image is empty"};
  if (auto fits = check_image_dimensions(width, height); !fits) return fits.error();

  // Straight alpha, blue first; turned into RGBA below.
  ComPtr<IWICFormatConverter> converter;
  hr = factory->CreateFormatConverter(converter.put());
  if (SUCCEEDED(hr)) {
    hr = converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                               WICBitmapPaletteTypeCustom);
  }
  DecodedImage image;
  image.width = width;
  image.height = height;
  image.rgba.resize(std::size_t{width} * height * 4);
  if (SUCCEEDED(hr)) {
    hr = converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(image.rgba.size()), image.rgba.data());
  }
  if (FAILED(hr)) return Error{decode_failure(hr)};
  for (std::size_t at = 0; at < image.rgba.size(); at += 4) std::swap(image.rgba[at], image.rgba[at + 2]);
  return image;
}

}  // namespace

Result<DecodedImage> decode_image(std::span<const std::uint8_t> bytes) {
  auto format = check_image_file(bytes);
  if (!format) return format.error();
  auto claim = *format == ImageFormat::png ? png_claim(bytes) : ico_claim(bytes);
  if (!claim) return claim.error();
  if (claim->width == 0 || claim->height == 0) return Error{"the decoded image is empty"};
  if (auto fits = check_image_dimensions(claim->width, claim->height); !fits) return fits.error();
  ComForCall com;
  if (!com.usable()) return Error{"COM could not be set up for the image decoder (" + hresult_text(com.result()) + ")"};
  return decode_frame(bytes, *format, *claim);
}

}  // namespace kestrel
