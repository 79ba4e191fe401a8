// PNG, JPEG, GIF, TIFF and WebP (where its codec is installed) through WIC,
// Windows' own codecs. WIC reads the input through an IStream over its
// source, at any offset it likes; the first frame (or page) is converted to
// straight BGRA and copied out a band of rows at a time, so that bmp2txt
// holds no more than a band of it, but where its orientation reorders the
// rows: then it holds the picture whole, within kMostHeldWhole.
#include <windows.h>
#include <objidl.h>
#include <propidl.h>
#include <wincodec.h>
#include <wincodecsdk.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "decoders.h"
#include "decoders/orientation.h"

namespace bmp2txt::decoders {
namespace {

struct ReleaseCom {
    void operator()(IUnknown* object) const noexcept { object->Release(); }
};
template <typename Interface>
using ComPtr = std::unique_ptr<Interface, ReleaseCom>;

// --- COM and WIC's factory, once a thread ---

struct UninitializeCom {
    void operator()(void*) const noexcept { CoUninitialize(); }
};

struct ThreadWic {
    std::unique_ptr<void, UninitializeCom> apartment;  // this thread's CoInitializeEx, undone at its end
    ComPtr<IWICImagingFactory> factory;                // released before it
    bool tried = false;
    int webp = -1;  // whether a WebP codec is installed: unknown, no, yes
};
thread_local ThreadWic threadWic;

// The thread's factory, or null where COM or WIC cannot be had.
IWICImagingFactory* Factory() {
    ThreadWic& wic = threadWic;
    if (!wic.tried) {
        wic.tried = true;
        const HRESULT joined = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (SUCCEEDED(joined)) {
            static char token;  // the deleter needs a pointer; what it points to does not matter
            wic.apartment.reset(&token);
        } else if (joined != RPC_E_CHANGED_MODE) {
            return nullptr;  // RPC_E_CHANGED_MODE: COM is there, in the caller's apartment
        }
        IWICImagingFactory* factory = nullptr;
        if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory1, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IWICImagingFactory, reinterpret_cast<void**>(&factory)))) {
            wic.factory.reset(factory);
        }
    }
    return wic.factory.get();
}

const GUID* ContainerFor(std::uint32_t fileFormat) {
    switch (fileFormat) {
        case HOLVANE_FILE_PNG: return &GUID_ContainerFormatPng;
        case HOLVANE_FILE_JPEG: return &GUID_ContainerFormatJpeg;
        case HOLVANE_FILE_GIF: return &GUID_ContainerFormatGif;
        case HOLVANE_FILE_TIFF: return &GUID_ContainerFormatTiff;
        case HOLVANE_FILE_WEBP: return &GUID_ContainerFormatWebp;
        default: return nullptr;
    }
}

// --- the input as an IStream ---

// Reads at any offset through the source; a stream's spool keeps every
// byte (nothing is let go: WIC goes back, for a GIF's screen or a JPEG's
// metadata), and so no more of a stream than kMostHeldWhole is read: one
// that goes on past it is refused. A stream's end, where WIC asks for it,
// is found by reading on.
struct InputStream final : IStream {
    std::atomic<ULONG> references{1};
    Input* input;
    std::uint64_t position = 0;
    std::uint64_t length;      // HOLVANE_LENGTH_UNKNOWN until a stream's end is found
    std::uint64_t reached = 0;  // every byte before it is known to be there
    bool tooLong = false;       // a stream past kMostHeldWhole

    explicit InputStream(Input& in) : input(&in), length(in.source->length) {}

    // Whether the input is held within kMostHeldWhole: a file is not held;
    // for a stream, its byte just past that is looked for.
    bool HeldWhole() {
        if (length != HOLVANE_LENGTH_UNKNOWN) {
            return true;  // a file, or a stream whose end was found within it
        }
        const holvane_source& source = *input->source;
        char byte = 0;
        std::size_t got = 0;
        if (source.read_at(source.context, kMostHeldWhole, &byte, 1, &got) != 0) {
            input->failed = true;
            return false;
        }
        tooLong = got != 0;
        return !tooLong;
    }

    // Up to `size` bytes at `offset`, fewer only at the end; false on a failed read.
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size, std::size_t& total) {
        const holvane_source& source = *input->source;
        total = 0;
        const bool past = offset > kMostHeldWhole || size > kMostHeldWhole - offset;
        if (tooLong || (past && !HeldWhole())) {
            return false;
        }
        while (total < size) {
            std::size_t got = 0;
            if (source.read_at(source.context, offset + total, static_cast<char*>(buffer) + total, size - total, &got) != 0) {
                input->failed = true;
                return false;
            }
            if (got == 0) {
                break;
            }
            total += got;
        }
        reached = std::max(reached, offset + total);
        return true;
    }

    bool FindLength() {
        if (length != HOLVANE_LENGTH_UNKNOWN) {
            return true;
        }
        char scratch[64 << 10];
        std::uint64_t end = reached;
        for (;;) {
            std::size_t got = 0;
            if (!ReadAt(end, scratch, sizeof scratch, got)) {
                return false;
            }
            end += got;
            if (got < sizeof scratch) {
                break;
            }
        }
        length = end;
        return true;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_ISequentialStream) || IsEqualIID(id, IID_IStream)) {
            *object = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override {
        std::size_t total = 0;
        const bool ok = size == 0 || ReadAt(position, buffer, size, total);  // never a read of nothing: a stream would let go
        position += total;
        if (read != nullptr) {
            *read = static_cast<ULONG>(total);
        }
        return !ok ? STG_E_READFAULT : total < size ? S_FALSE : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* moved) override {
        std::uint64_t base = 0;
        switch (origin) {
            case STREAM_SEEK_SET: break;
            case STREAM_SEEK_CUR: base = position; break;
            case STREAM_SEEK_END:
                if (!FindLength()) {
                    return STG_E_READFAULT;
                }
                base = length;
                break;
            default: return STG_E_INVALIDFUNCTION;
        }
        const auto by = static_cast<std::uint64_t>(move.QuadPart);
        if (move.QuadPart < 0 && by + base > base) {  // before the first byte
            return STG_E_INVALIDFUNCTION;
        }
        position = base + by;
        if (moved != nullptr) {
            moved->QuadPart = position;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
        if (stat == nullptr) {
            return STG_E_INVALIDPOINTER;
        }
        if (!FindLength()) {
            return STG_E_READFAULT;
        }
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = length;
        stat->grfMode = STGM_READ;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }
};

// --- a JPEG's size, before WIC's decoder has it ---

// Wine's decoders decode the whole frame into one buffer whose offsets
// they count in 32 signed bits: a frame of 2 GiB or more decoded crashes
// them (its JPEG decoder as it is initialised, its PNG decoder in
// CopyPixels), and so a JPEG's or PNG's size is read from its header first.
constexpr std::uint64_t kMostDecodedWhole = std::uint64_t{1} << 31;

bool TooLargeForWic(std::uint64_t width, std::uint64_t height, std::uint64_t bitsPerPixel) {
    return (width * bitsPerPixel + 31) / 32 * 4 * height >= kMostDecodedWhole;
}

Decoded RefusedAsTooLarge(std::uint32_t width, std::uint32_t height) {
    return {HOLVANE_NO_MEMORY, Refusal::kTooLarge,
            std::to_string(width) + " x " + std::to_string(height) +
                " pixels: 2 GiB or more decoded, and WIC may decode a picture whole",
            0};
}

// The bits a pixel of the frame as decoded, 0 where WIC does not say.
UINT BitsPerPixel(IWICImagingFactory& factory, IWICBitmapFrameDecode& frame) {
    WICPixelFormatGUID format{};
    IWICComponentInfo* rawInfo = nullptr;
    if (FAILED(frame.GetPixelFormat(&format)) || FAILED(factory.CreateComponentInfo(format, &rawInfo))) {
        return 0;
    }
    const ComPtr<IWICComponentInfo> info(rawInfo);
    IWICPixelFormatInfo* rawPixels = nullptr;
    if (FAILED(info->QueryInterface(IID_IWICPixelFormatInfo, reinterpret_cast<void**>(&rawPixels)))) {
        return 0;
    }
    const ComPtr<IWICPixelFormatInfo> pixels(rawPixels);
    UINT bits = 0;
    return SUCCEEDED(pixels->GetBitsPerPixel(&bits)) ? bits : 0;
}

struct FrameClaimed {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t components = 0;  // bytes a pixel
};

bool IsStartOfFrame(unsigned char marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// A PNG's size and bits a pixel as its IHDR says, zeros where it is not there.
FrameClaimed PngFrameOf(const unsigned char* head, std::size_t length, InputStream& stream) {
    unsigned char header[10];
    std::size_t got = 0;
    if (length < 16 || std::memcmp(head + 12, "IHDR", 4) != 0 || !stream.ReadAt(16, header, sizeof header, got) ||
        got < sizeof header) {
        return {};
    }
    const auto side = [&](int at) {
        return std::uint32_t{header[at]} << 24 | std::uint32_t{header[at + 1]} << 16 | std::uint32_t{header[at + 2]} << 8 |
               header[at + 3];
    };
    const std::uint32_t channels = header[9] == 2 ? 3 : header[9] == 4 ? 2 : header[9] == 6 ? 4 : 1;
    return {side(0), side(4), channels * header[8] / 8};
}

// The first frame's header, or zeros where none comes before the scan
// (WIC then says what is wrong). Read through a window of 64 KiB: a file
// of tiny segments costs a read of the source each, slow under Wine.
FrameClaimed JpegFrameOf(InputStream& stream) {
    const auto window = std::make_unique_for_overwrite<unsigned char[]>(std::size_t{64} << 10);
    std::uint64_t windowStart = 0;
    std::size_t windowLength = 0;
    const auto byteAt = [&](std::uint64_t at, std::uint32_t& value) {
        if (at < windowStart || at >= windowStart + windowLength) {
            windowStart = at;
            if (!stream.ReadAt(at, window.get(), std::size_t{64} << 10, windowLength) || windowLength == 0) {
                return false;
            }
        }
        value = window[static_cast<std::size_t>(at - windowStart)];
        return true;
    };
    const auto bytesAt = [&](std::uint64_t at, int count, std::uint32_t& value) {
        value = 0;
        for (int k = 0; k < count; ++k) {
            std::uint32_t byte = 0;
            if (!byteAt(at + static_cast<std::uint64_t>(k), byte)) {
                return false;
            }
            value = value << 8 | byte;
        }
        return true;
    };
    std::uint64_t at = 2;  // past SOI
    for (;;) {
        std::uint32_t marker = 0;
        if (!bytesAt(at, 2, marker) || marker >> 8 != 0xFF) {
            return {};
        }
        marker &= 0xFF;
        if (marker == 0xFF) {
            at += 1;  // fill
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;  // no length of its own
            continue;
        }
        std::uint32_t length = 0;
        if (marker == 0xD9 || marker == 0xDA || !bytesAt(at + 2, 2, length)) {
            return {};
        }
        if (IsStartOfFrame(static_cast<unsigned char>(marker))) {
            std::uint32_t height = 0;
            std::uint32_t width = 0;
            std::uint32_t components = 0;
            if (!bytesAt(at + 5, 2, height) || !bytesAt(at + 7, 2, width) || !bytesAt(at + 9, 1, components)) {
                return {};
            }
            return {width, height, components};
        }
        if (length < 2) {
            return {};
        }
        at += 2 + length;
    }
}

// --- what WIC said, in words ---

struct CodecError {
    HRESULT code;
    const char* name;
};
#define NAMED(code) CodecError{code, #code}
constexpr CodecError kCodecErrors[] = {
    NAMED(WINCODEC_ERR_WRONGSTATE),
    NAMED(WINCODEC_ERR_VALUEOUTOFRANGE),
    NAMED(WINCODEC_ERR_UNKNOWNIMAGEFORMAT),
    NAMED(WINCODEC_ERR_UNSUPPORTEDVERSION),
    NAMED(WINCODEC_ERR_NOTINITIALIZED),
    NAMED(WINCODEC_ERR_PALETTEUNAVAILABLE),
    NAMED(WINCODEC_ERR_CODECTOOMANYSCANLINES),
    NAMED(WINCODEC_ERR_INTERNALERROR),
    NAMED(WINCODEC_ERR_COMPONENTNOTFOUND),
    NAMED(WINCODEC_ERR_IMAGESIZEOUTOFRANGE),
    NAMED(WINCODEC_ERR_TOOMUCHMETADATA),
    NAMED(WINCODEC_ERR_BADIMAGE),
    NAMED(WINCODEC_ERR_BADHEADER),
    NAMED(WINCODEC_ERR_FRAMEMISSING),
    NAMED(WINCODEC_ERR_BADMETADATAHEADER),
    NAMED(WINCODEC_ERR_BADSTREAMDATA),
    NAMED(WINCODEC_ERR_STREAMREAD),
    NAMED(WINCODEC_ERR_STREAMNOTAVAILABLE),
    NAMED(WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT),
    NAMED(WINCODEC_ERR_UNSUPPORTEDOPERATION),
    NAMED(WINCODEC_ERR_COMPONENTINITIALIZEFAILURE),
    NAMED(WINCODEC_ERR_INSUFFICIENTBUFFER),
    NAMED(WINCODEC_ERR_UNEXPECTEDSIZE),
    NAMED(WINCODEC_ERR_INVALIDPROGRESSIVELEVEL),
    NAMED(WINCODEC_ERR_INVALIDJPEGSCANINDEX),
};
#undef NAMED

// The system's sentence for `code`, in one line, or "".
std::string SystemWords(HRESULT code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    const std::unique_ptr<wchar_t, decltype(&LocalFree)> owned(text, &LocalFree);
    std::string words;
    if (length > 0) {
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
        words.resize(static_cast<std::size_t>(std::max(bytes, 0)));
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), words.data(), bytes, nullptr, nullptr);
    }
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' || words.back() == '.')) {
        words.pop_back();
    }
    return words;
}

// "The system's sentence (NAME, 0x88982F61)", with what of it there is.
std::string WicWords(HRESULT code) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(static_cast<DWORD>(code)));
    const auto known = std::find_if(std::begin(kCodecErrors), std::end(kCodecErrors),
                                    [code](const CodecError& error) { return error.code == code; });
    const std::string name = known != std::end(kCodecErrors) ? known->name : "";
    const std::string said = SystemWords(code);
    const std::string lead = !said.empty() ? said : !name.empty() ? name : "error";
    return lead + " (" + (!said.empty() && !name.empty() ? name + ", " + hex : std::string(hex)) + ")";
}

Decoded Refused(const InputStream& stream, HRESULT code) {
    const Input& input = *stream.input;
    if (stream.tooLong) {
        return {HOLVANE_NO_MEMORY, Refusal::kTooLarge, "on a stream, which is kept whole for WIC to go back in",
                kMostHeldWhole + 1};
    }
    if (input.failed) {
        return {HOLVANE_CALLBACK_FAILED, Refusal::kReadFailed, {}, 0};
    }
    if (code == E_OUTOFMEMORY) {
        return {HOLVANE_NO_MEMORY, Refusal::kTooLarge, WicWords(code), 0};
    }
    return {HOLVANE_BITMAP_MALFORMED, Refusal::kMalformed, WicWords(code), 0};
}

// --- the frame ---

// The orientation WIC reads from the frame's metadata (a JPEG's or TIFF's
// Exif), 1 when it has none: by the photo's property, else by the tag's
// place in the container (Wine knows only the latter, and for TIFF only).
// Whether every block of the frame's metadata loads. Wine's query reader
// takes a block that fails to load (a TIFF's directory cut short) for one
// that loaded, and crashes on it.
bool MetadataLoads(IWICBitmapFrameDecode& frame) {
    IWICMetadataBlockReader* raw = nullptr;
    if (FAILED(frame.QueryInterface(__uuidof(IWICMetadataBlockReader), reinterpret_cast<void**>(&raw)))) {
        return true;  // the query reader reads it otherwise
    }
    const ComPtr<IWICMetadataBlockReader> blocks(raw);
    UINT count = 0;
    if (FAILED(blocks->GetCount(&count))) {
        return false;
    }
    for (UINT index = 0; index < count; ++index) {
        IWICMetadataReader* block = nullptr;
        const bool loaded = SUCCEEDED(blocks->GetReaderByIndex(index, &block)) && block != nullptr;
        const ComPtr<IWICMetadataReader> owned(block);
        if (!loaded) {
            return false;
        }
    }
    return true;
}

int OrientationOf(IWICBitmapFrameDecode& frame, const GUID& container) {
    IWICMetadataQueryReader* raw = nullptr;
    if (!MetadataLoads(frame) || FAILED(frame.GetMetadataQueryReader(&raw))) {
        return 1;
    }
    const ComPtr<IWICMetadataQueryReader> reader(raw);
    const wchar_t* const tag = IsEqualGUID(container, GUID_ContainerFormatJpeg)   ? L"/app1/ifd/{ushort=274}"
                               : IsEqualGUID(container, GUID_ContainerFormatTiff) ? L"/ifd/{ushort=274}"
                                                                                  : nullptr;
    for (const wchar_t* name : {L"System.Photo.Orientation", tag}) {
        PROPVARIANT value;
        PropVariantInit(&value);
        const bool found = name != nullptr && SUCCEEDED(reader->GetMetadataByName(name, &value)) && value.vt == VT_UI2;
        const int orientation = found && value.uiVal >= 1 && value.uiVal <= 8 ? value.uiVal : 0;
        PropVariantClear(&value);
        if (found) {
            return orientation == 0 ? 1 : orientation;
        }
    }
    return 1;
}

// Rows of 16: a JPEG's tallest block row, so that WIC decodes each once.
constexpr std::uint32_t kBandRows = 16;
constexpr std::size_t kBandBytes = std::size_t{1} << 20;

struct Picture {
    IWICBitmapSource* source = nullptr;  // straight BGRA
    std::uint32_t width = 0;             // as decoded, before turning
    std::uint32_t height = 0;
    int orientation = 1;
    std::uint32_t bandRows = 0;   // rows a copy: a band, or the whole picture
    std::uint32_t bandStart = 0;  // the band's first row
    std::uint32_t bandEnd = 0;    // past its last
    std::unique_ptr<unsigned char[]> band;
    std::unique_ptr<unsigned char[]> row;  // a row turned
    HRESULT failure = S_OK;
};

std::size_t Stride(const Picture& picture) { return std::size_t{picture.width} * 4; }

bool CopyBand(Picture& picture, std::uint32_t first) {
    const std::uint32_t rows = std::min(picture.bandRows, picture.height - first);
    const WICRect rect{0, static_cast<INT>(first), static_cast<INT>(picture.width), static_cast<INT>(rows)};
    const std::size_t stride = Stride(picture);
    picture.failure = picture.source->CopyPixels(&rect, static_cast<UINT>(stride), static_cast<UINT>(stride * rows),
                                                 picture.band.get());
    picture.bandStart = first;
    picture.bandEnd = first + rows;
    return SUCCEEDED(picture.failure);
}

int NextRow(void* context, std::uint32_t row, const void** pixels) {
    Picture& picture = *static_cast<Picture*>(context);
    const std::size_t stride = Stride(picture);
    if (picture.orientation >= 3) {
        const bool turned = picture.orientation >= 5;
        const Walk walk = WalkFor(picture.orientation, row, picture.width, picture.height, 4);
        CopyWalked(picture.band.get(), walk, turned ? picture.height : picture.width, 4, picture.row.get());
        *pixels = picture.row.get();
        return 0;
    }
    if (row >= picture.bandEnd && !CopyBand(picture, row)) {
        return 1;
    }
    const unsigned char* line = picture.band.get() + (row - picture.bandStart) * stride;
    if (picture.orientation == 2) {
        CopyWalked(line, WalkFor(2, 0, picture.width, 1, 4), picture.width, 4, picture.row.get());
        line = picture.row.get();
    }
    *pixels = line;
    return 0;
}

}  // namespace

bool WicDecodes(std::uint32_t fileFormat) {
    IWICImagingFactory* factory = Factory();
    if (factory == nullptr || ContainerFor(fileFormat) == nullptr) {
        return false;
    }
    if (fileFormat != HOLVANE_FILE_WEBP) {
        return true;  // WIC has carried these since Windows Vista
    }
    int& webp = threadWic.webp;
    if (webp < 0) {
        IWICBitmapDecoder* decoder = nullptr;
        webp = SUCCEEDED(factory->CreateDecoder(GUID_ContainerFormatWebp, nullptr, &decoder)) ? 1 : 0;
        if (decoder != nullptr) {
            decoder->Release();
        }
    }
    return webp == 1;
}

Decoded DecodeWic(Input& input, const holvane_sink& sink, const holvane_draw_options& options) {
    IWICImagingFactory* factory = Factory();
    const ComPtr<InputStream> stream(new InputStream(input));
    unsigned char head[16];
    std::size_t headLength = 0;
    if (!stream->ReadAt(0, head, sizeof head, headLength)) {
        return Refused(*stream, WINCODEC_ERR_STREAMREAD);
    }
    const GUID* container = ContainerFor(holvane_identify(head, headLength));
    if (factory == nullptr || container == nullptr) {
        return Refused(*stream, WINCODEC_ERR_COMPONENTNOTFOUND);
    }
    const bool jpeg = IsEqualGUID(*container, GUID_ContainerFormatJpeg);
    if (jpeg || IsEqualGUID(*container, GUID_ContainerFormatPng)) {
        const FrameClaimed claimed = jpeg ? JpegFrameOf(*stream) : PngFrameOf(head, headLength, *stream);
        if (stream->tooLong || input.failed) {
            return Refused(*stream, WINCODEC_ERR_STREAMREAD);
        }
        if (TooLargeForWic(claimed.width, claimed.height, std::uint64_t{claimed.components} * 8)) {
            return RefusedAsTooLarge(claimed.width, claimed.height);
        }
    }
    IWICBitmapDecoder* rawDecoder = nullptr;
    HRESULT done = factory->CreateDecoder(*container, nullptr, &rawDecoder);
    const ComPtr<IWICBitmapDecoder> decoder(rawDecoder);
    if (FAILED(done)) {
        return Refused(*stream, done);
    }
    if (done = decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand); FAILED(done)) {
        return Refused(*stream, done);
    }
    IWICBitmapFrameDecode* rawFrame = nullptr;
    done = decoder->GetFrame(0, &rawFrame);
    const ComPtr<IWICBitmapFrameDecode> frame(rawFrame);
    if (FAILED(done)) {
        return Refused(*stream, done);
    }
    UINT width = 0;
    UINT height = 0;
    if (done = frame->GetSize(&width, &height); FAILED(done)) {
        return Refused(*stream, done);
    }
    if (width > HOLVANE_MAX_SIDE || height > HOLVANE_MAX_SIDE) {
        return {HOLVANE_BITMAP_MALFORMED, Refusal::kMalformed,
                std::to_string(width) + " x " + std::to_string(height) + " pixels: a side longer than " +
                    std::to_string(HOLVANE_MAX_SIDE),
                0};
    }
    const int orientation = OrientationOf(*frame, *container);
    const bool turned = orientation >= 5;
    const std::uint32_t shownWidth = turned ? height : width;
    const std::uint32_t shownHeight = turned ? width : height;
    if (const std::int32_t measured = holvane_measure(shownWidth, shownHeight, &options); measured != HOLVANE_TEXT_WRITTEN) {
        return {measured, Refusal::kNone, {}, 0};
    }
    if (const UINT bits = BitsPerPixel(*factory, *frame); TooLargeForWic(width, height, bits == 0 ? 32 : bits)) {
        return RefusedAsTooLarge(width, height);
    }
    IWICBitmapSource* rawConverted = nullptr;
    done = WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame.get(), &rawConverted);
    const ComPtr<IWICBitmapSource> converted(rawConverted);
    if (FAILED(done)) {
        return Refused(*stream, done);
    }
    Picture picture{};
    picture.source = converted.get();
    picture.width = width;
    picture.height = height;
    picture.orientation = orientation;
    const std::size_t stride = Stride(picture);
    const std::uint64_t wholeBytes = std::uint64_t{stride} * height;
    if (orientation >= 3) {
        if (wholeBytes > kMostHeldWhole) {
            return {HOLVANE_NO_MEMORY, Refusal::kTooLarge, "turned by its orientation", wholeBytes};
        }
        picture.bandRows = height;
    } else {
        picture.bandRows = static_cast<std::uint32_t>(std::clamp<std::size_t>(kBandBytes / std::max<std::size_t>(stride, 1), 1, kBandRows));
    }
    if (width > 0 && height > 0) {
        picture.band = std::make_unique_for_overwrite<unsigned char[]>(stride * std::min(picture.bandRows, height));
        picture.row = std::make_unique_for_overwrite<unsigned char[]>(std::size_t{std::max(width, height)} * 4);
        if (orientation >= 3 && !CopyBand(picture, 0)) {
            return Refused(*stream, picture.failure);
        }
    }
    const holvane_pixels pixels{sizeof pixels, shownWidth, shownHeight, HOLVANE_PIXELS_BGRA, nullptr, 0, NextRow, &picture};
    const std::int32_t result = holvane_draw_pixels(&pixels, &sink, &options);
    if (result == HOLVANE_CALLBACK_FAILED && options.report != nullptr && options.report->failed_side == HOLVANE_SIDE_BITMAP &&
        (FAILED(picture.failure) || input.failed || stream->tooLong)) {
        return Refused(*stream, picture.failure);
    }
    return {result, Refusal::kNone, {}, 0};
}

}  // namespace bmp2txt::decoders
