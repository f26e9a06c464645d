// Image files through WIC: the decoder of the sniffed container, frame 0, and a format converter
// to 32-bit RGBA with straight alpha. Runs on a thread whose COM apartment is initialised (the UI
// thread is a single-threaded apartment from Win32App::init).

#include "host/common/images.hpp"

#include <initguid.h>  // the WIC GUIDs, defined in this file

#include <windows.h>

#include <wincodec.h>
#include <wrl/client.h>

#include <cstdio>
#include <limits>

namespace tavro::host {
namespace {

using Microsoft::WRL::ComPtr;

const GUID& container_of(ImageFormat format) {
  switch (format) {
    case ImageFormat::png:
      return GUID_ContainerFormatPng;
    case ImageFormat::jpeg:
      return GUID_ContainerFormatJpeg;
    case ImageFormat::ico:
      return GUID_ContainerFormatIco;
    case ImageFormat::webp:
      return GUID_ContainerFormatWebp;
  }
  return GUID_ContainerFormatPng;
}

// The system's words for a failure, with its code ("… (HRESULT 0x88982f61)").
std::string hresult_text(HRESULT result) {
  char code[32];
  std::snprintf(code, sizeof(code), "HRESULT 0x%08lx", static_cast<unsigned long>(result));
  wchar_t* message = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::string text;
  for (DWORD i = 0; i < length; ++i) {
    // The messages are ASCII in practice; anything else is dropped rather than mis-encoded.
    if (message[i] >= 0x20 && message[i] < 0x7F) text += static_cast<char>(message[i]);
  }
  ::LocalFree(message);
  while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
  return text.empty() ? std::string(code) : text + " (" + code + ")";
}

struct Decoding {
  ImageFormat format;
  ComPtr<IWICImagingFactory> factory;
  ComPtr<IWICBitmapFrameDecode> frame;
};

std::expected<Decoding, std::string> open_frame(ImageFormat format,
                                                std::span<const std::uint8_t> bytes) {
  Decoding d{format, nullptr, nullptr};
  HRESULT hr = ::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_PPV_ARGS(&d.factory));
  if (FAILED(hr)) return std::unexpected(image_decoder_missing(format, hresult_text(hr)));
  ComPtr<IWICBitmapDecoder> decoder;
  hr = d.factory->CreateDecoder(container_of(format), nullptr, &decoder);
  if (FAILED(hr)) return std::unexpected(image_decoder_missing(format, hresult_text(hr)));
  ComPtr<IWICStream> stream;
  hr = d.factory->CreateStream(&stream);
  if (SUCCEEDED(hr)) {
    // WIC only reads the memory; the span outlives the stream.
    hr = stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()),
                                      static_cast<DWORD>(bytes.size()));
  }
  if (SUCCEEDED(hr)) hr = decoder->Initialize(stream.Get(), WICDecodeMetadataCacheOnDemand);
  if (SUCCEEDED(hr)) hr = decoder->GetFrame(0, &d.frame);
  if (FAILED(hr)) return std::unexpected(image_undecodable(format, hresult_text(hr)));
  return d;
}

std::expected<std::shared_ptr<Image>, std::string> read_pixels(const Decoding& d, UINT width,
                                                               UINT height) {
  ComPtr<IWICFormatConverter> converter;
  HRESULT hr = d.factory->CreateFormatConverter(&converter);
  if (SUCCEEDED(hr)) {
    hr = converter->Initialize(d.frame.Get(), GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone,
                               nullptr, 0.0, WICBitmapPaletteTypeCustom);
  }
  if (FAILED(hr)) return std::unexpected(image_undecodable(d.format, hresult_text(hr)));
  auto image = std::make_shared<Image>();
  image->width = width;
  image->height = height;
  image->rgba.resize(std::size_t{width} * height * 4);
  // The size check bounds this to 256 MiB, well inside a UINT.
  hr = converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(image->rgba.size()),
                             image->rgba.data());
  if (FAILED(hr)) return std::unexpected(image_undecodable(d.format, hresult_text(hr)));
  return image;
}

}  // namespace

std::expected<std::shared_ptr<Image>, std::string> decode_image(ImageFormat format,
                                                                std::span<const std::uint8_t> bytes,
                                                                const ImageSizeCheck& check) {
  if (bytes.size() > std::numeric_limits<DWORD>::max()) {
    return std::unexpected(image_undecodable(format, "the file is larger than 4 GiB"));
  }
  auto decoding = open_frame(format, bytes);
  if (!decoding) return std::unexpected(decoding.error());
  UINT width = 0;
  UINT height = 0;
  if (HRESULT hr = decoding->frame->GetSize(&width, &height); FAILED(hr)) {
    return std::unexpected(image_undecodable(format, hresult_text(hr)));
  }
  // Refused before a pixel is decoded: WIC decodes when the pixels are copied.
  if (auto fits = check(width, height); !fits) return std::unexpected(fits.error());
  return read_pixels(*decoding, width, height);
}

}  // namespace tavro::host
