// A picture read from the X server (0xRRGGBB per pixel, row by row) as a PNG
// file for the file viewer: 8-bit RGB, stored deflate blocks (no compression
// library needed). Used by the test binaries that do not link the framework.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace test_support {

// Builds the whole compressed stream in memory, then writes the signature and three chunks. pixels
// must hold at least width * height entries, as they are read by index; bits above the low 24 are
// dropped.
inline void writePng(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height) {
    std::vector<uint8_t> raw;  // filter byte 0, then RGB, per row
    // A 2 by 3 picture takes 3 * (2 * 3 + 1) = 21 bytes.
    raw.reserve(static_cast<size_t>(height) * (static_cast<size_t>(width) * 3 + 1));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < width; ++x) {
            const uint32_t p = pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
            raw.push_back(static_cast<uint8_t>(p >> 16));
            raw.push_back(static_cast<uint8_t>(p >> 8));
            raw.push_back(static_cast<uint8_t>(p));
        }
    }
    // The zlib header: deflate with a 32K window. Read as one number the two bytes must divide by
    // 31, so they cannot be changed singly.
    std::vector<uint8_t> z = {0x78, 0x01};
    // A stored block's length has 16 bits, hence the limit of 65535: 70000 bytes become blocks of
    // 65535 and 4465, the second marked last. The at == 0 test lets empty input still produce its
    // one final block.
    for (size_t at = 0; at < raw.size() || at == 0;) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        const bool last = at + n == raw.size();
        z.push_back(last ? 1 : 0);
        // Length, then its complement, low byte first: 4465 (0x1171) gives 71 11 8E EE.
        z.push_back(static_cast<uint8_t>(n));
        z.push_back(static_cast<uint8_t>(n >> 8));
        z.push_back(static_cast<uint8_t>(~n));
        z.push_back(static_cast<uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
        if (last)
            break;
    }
    // Adler-32 runs over the unpacked bytes, not the block headers, and is stored high byte first,
    // unlike the block lengths.
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    const uint32_t adler = (b << 16) | a;
    for (int shift : {24, 16, 8, 0})
        z.push_back(static_cast<uint8_t>(adler >> shift));

    auto crc = [](const std::vector<uint8_t>& data) {
        uint32_t c = 0xFFFFFFFFu;
        for (uint8_t v : data) {
            c ^= v;
            // The bracket 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so
            // the polynomial is applied only for a set bit.
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    std::ofstream out(path, std::ios::binary);
    auto put32 = [](std::vector<uint8_t>& v, uint32_t x) {
        for (int shift : {24, 16, 8, 0})
            v.push_back(static_cast<uint8_t>(x >> shift));
    };
    // The length counts the data alone, while the CRC also covers the four type letters; IEND
    // therefore has length 0 but still a CRC over its name.
    auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
        std::vector<uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        std::vector<uint8_t> head;
        put32(head, static_cast<uint32_t>(data.size()));
        std::vector<uint8_t> tail;
        put32(tail, crc(body));
        out.write(reinterpret_cast<const char*>(head.data()), 4);
        out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
        out.write(reinterpret_cast<const char*>(tail.data()), 4);
    };
    out.write("\x89PNG\r\n\x1a\n", 8);
    std::vector<uint8_t> ihdr;
    put32(ihdr, static_cast<uint32_t>(width));
    put32(ihdr, static_cast<uint32_t>(height));
    // 8 bits per sample and colour type 2, RGB, must match the three bytes per pixel packed above.
    // The zeros select deflate, the standard row filters and no interlacing.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    chunk("IHDR", ihdr);
    chunk("IDAT", z);
    chunk("IEND", {});
}

}  // namespace test_support
