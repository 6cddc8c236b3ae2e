/*
 * Writes and reads a minimal PNG with zlib and measures pixel differences for the window tests.
 * CaptureWindow copies the window's screen rectangle into a top-down 32-bit DIB and reorders each
 * pixel into RGB. SavePng puts every row, with filter byte 0, into one IDAT chunk, and LoadPng
 * accepts only that layout. ShareUnlike and ShareDifferent count a pixel once when any of its
 * channels is beyond the tolerance.
 */
#include "Screenshot.h"

#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

// Big-endian, as PNG stores integers; 640 (0x280) becomes the bytes 00 00 02 80.
void Put32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

uint32_t Get32(const std::string& in, size_t at) {
    return (static_cast<uint8_t>(in[at]) << 24) | (static_cast<uint8_t>(in[at + 1]) << 16) |
           (static_cast<uint8_t>(in[at + 2]) << 8) | static_cast<uint8_t>(in[at + 3]);
}

// The length covers only the data, while the CRC covers the type and the data. IEND with no data
// is therefore 12 bytes.
void Chunk(std::string& out, const char* type, const std::string& data) {
    Put32(out, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    Put32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                           static_cast<uInt>(body.size()))));
}

const char kSignature[] = "\x89PNG\r\n\x1a\n";

}  // namespace

Picture CaptureWindow(HWND window) {
    Picture picture;
    RECT area{};
    GetWindowRect(window, &area);
    picture.width = area.right - area.left;
    picture.height = area.bottom - area.top;
    // An empty rectangle returns a Picture of size 0 with no pixels.
    if (picture.width <= 0 || picture.height <= 0) return {};
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = picture.width;
    // A negative height makes the DIB top-down, so row 0 is the top row, as Picture expects.
    info.bmiHeader.biHeight = -picture.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    // The copy comes from the screen DC, so whatever covers the window's rectangle at that moment
    // is captured too.
    BitBlt(memory, 0, 0, picture.width, picture.height, screen, area.left, area.top, SRCCOPY);
    // The blit must be finished before the DIB bits are read directly.
    GdiFlush();
    picture.rgb.resize(static_cast<size_t>(picture.width) * picture.height * 3);
    const auto* source = static_cast<const uint8_t*>(bits);
    // DIB pixels are stored blue, green, red, unused. The bytes 10 20 30 xx become rgb 30 20 10.
    for (size_t i = 0; i < static_cast<size_t>(picture.width) * picture.height; ++i) {
        picture.rgb[i * 3] = source[i * 4 + 2];
        picture.rgb[i * 3 + 1] = source[i * 4 + 1];
        picture.rgb[i * 3 + 2] = source[i * 4];
    }
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return picture;
}

bool SavePng(const Picture& picture, const std::string& path) {
    std::string raw;
    // Each row gets a filter-type byte of 0, so raw holds height × (width × 3 + 1) bytes; a 2×2
    // picture gives 14.
    for (int y = 0; y < picture.height; ++y) {
        raw += '\0';  // filter: none
        raw.append(
            reinterpret_cast<const char*>(&picture.rgb[static_cast<size_t>(y) * picture.width * 3]),
            static_cast<size_t>(picture.width) * 3);
    }
    // compressBound gives the worst-case output size, and compress2 (level 6) replaces size with
    // the actual length.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                  reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                  6) != Z_OK)
        return false;
    packed.resize(size);
    std::string header;
    Put32(header, static_cast<uint32_t>(picture.width));
    Put32(header, static_cast<uint32_t>(picture.height));
    header += std::string("\x08\x02\x00\x00\x00",
                          5);  // 8 bits, RGB, deflate, no filter set, no interlace
    std::string file(kSignature, 8);
    Chunk(file, "IHDR", header);
    Chunk(file, "IDAT", packed);
    Chunk(file, "IEND", "");
    std::ofstream out(path, std::ios::binary);
    out << file;
    return static_cast<bool>(out);
}

bool LoadPng(const std::string& path, Picture& picture) {
    std::ifstream in(path, std::ios::binary);
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 33 is the 8-byte signature plus an IHDR chunk of 12 + 13 bytes, the smallest file SavePng
    // can write.
    if (file.size() < 33 || file.compare(0, 8, kSignature, 8) != 0) return false;
    std::string packed;
    // Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC; the loop steps over
    // the CRC without reading it.
    for (size_t at = 8; at + 12 <= file.size();) {
        uint32_t length = Get32(file, at);
        if (at + 12 + length > file.size()) return false;
        std::string type = file.substr(at + 4, 4);
        if (type == "IHDR") {
            // IHDR data starts 8 bytes into the chunk: the width is at +8, the height at +12, and
            // the five fixed bytes SavePng writes are at +16.
            picture.width = static_cast<int>(Get32(file, at + 8));
            picture.height = static_cast<int>(Get32(file, at + 12));
            if (file.compare(at + 16, 5, std::string("\x08\x02\x00\x00\x00", 5)) != 0) return false;
        } else if (type == "IDAT") {
            // Several IDAT chunks are joined into one zlib stream.
            packed += file.substr(at + 8, length);
        }
        at += 12 + length;
    }
    // Rejects sizes of zero or below, which a fresh Picture still has when no IHDR was read. The
    // 10000 cap bounds the buffer allocated next.
    if (picture.width <= 0 || picture.height <= 0 || picture.width > 10000 ||
        picture.height > 10000)
        return false;
    // The exact unpacked size is expected; uncompress fails when the data does not fit. A 2×2
    // picture gives 2 × 7 = 14.
    uLongf size = static_cast<uLongf>(picture.height) * (picture.width * 3 + 1);
    std::string raw(size, '\0');
    if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &size,
                   reinterpret_cast<const Bytef*>(packed.data()),
                   static_cast<uLong>(packed.size())) != Z_OK)
        return false;
    picture.rgb.clear();
    for (int y = 0; y < picture.height; ++y) {
        size_t row = static_cast<size_t>(y) * (picture.width * 3 + 1);
        // Only rows with filter 0, the one SavePng writes, are accepted.
        if (raw[row] != 0) return false;
        picture.rgb.insert(picture.rgb.end(), raw.begin() + row + 1,
                           raw.begin() + row + 1 + picture.width * 3);
    }
    return true;
}

// `colour` is 0xRRGGBB. c = 0 shifts by 16 for red, 1 by 8 for green and 2 by 0 for blue. For
// 0x336699 with tolerance 2, the pixel 34 66 99 is alike and 40 66 99 is unlike. An empty picture
// gives 0.
double ShareUnlike(const Picture& picture, uint32_t colour, int tolerance) {
    if (picture.rgb.empty()) return 0;
    size_t unlike = 0, count = picture.rgb.size() / 3;
    for (size_t i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c) {
            int want = (colour >> (16 - 8 * c)) & 0xFF;
            if (std::abs(picture.rgb[i * 3 + c] - want) > tolerance) {
                ++unlike;
                break;
            }
        }
    }
    return static_cast<double>(unlike) / count;
}

double ShareDifferent(const Picture& a, const Picture& b, int tolerance) {
    // Different sizes, or an empty first picture, count as wholly different.
    if (a.width != b.width || a.height != b.height || a.rgb.empty()) return 1;
    size_t different = 0, count = a.rgb.size() / 3;
    for (size_t i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c) {
            if (std::abs(a.rgb[i * 3 + c] - b.rgb[i * 3 + c]) > tolerance) {
                ++different;
                break;
            }
        }
    }
    return static_cast<double>(different) / count;
}
