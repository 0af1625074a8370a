// Writes icon 128 of the Windows build as an .ico file: the program's own
// drawing at 16, 24, 32 and 48 pixels, 32-bit colour with alpha. Runs on the
// build machine, so the resource is made from code and never kept as a blob.
//
//   make_icon OUTPUT.ico
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ui/icon_drawing.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void Put32(Bytes& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// One image as the icon format keeps it: a bitmap header of twice the
// height (colour and mask), the BGRA rows from the bottom, then the 1-bit
// mask, each of its rows padded to 32 bits.
Bytes IconImage(int size) {
    const std::vector<std::uint8_t> rgba = vl::DrawUpdaterIconRgba(size);
    const auto n = static_cast<std::uint32_t>(size);
    const std::uint32_t maskRow = (n + 31) / 32 * 4;
    Bytes out;
    Put32(out, 40);
    Put32(out, n);
    Put32(out, 2 * n);
    Put16(out, 1);   // planes
    Put16(out, 32);  // bits per pixel
    Put32(out, 0);   // uncompressed
    Put32(out, n * n * 4 + maskRow * n);
    for (int i = 0; i < 4; ++i) Put32(out, 0);
    for (int y = size - 1; y >= 0; --y) {
        for (int x = 0; x < size; ++x) {
            const std::size_t at =
                (static_cast<std::size_t>(y) * n + static_cast<std::size_t>(x)) * 4;
            out.push_back(rgba[at + 2]);
            out.push_back(rgba[at + 1]);
            out.push_back(rgba[at]);
            out.push_back(rgba[at + 3]);
        }
    }
    // Fully transparent pixels are also masked, for readers without alpha.
    for (int y = size - 1; y >= 0; --y) {
        Bytes row(maskRow, 0);
        for (int x = 0; x < size; ++x) {
            const std::size_t at =
                (static_cast<std::size_t>(y) * n + static_cast<std::size_t>(x)) * 4;
            if (rgba[at + 3] == 0)
                row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_icon OUTPUT.ico\n", stderr);
        return 2;
    }
    std::vector<Bytes> images;
    for (int size : vl::kIconSizes) images.push_back(IconImage(size));
    Bytes out;
    Put16(out, 0);
    Put16(out, 1);  // an icon
    Put16(out, static_cast<unsigned>(images.size()));
    auto offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const auto size = static_cast<std::uint8_t>(vl::kIconSizes[i]);
        out.insert(out.end(), {size, size, 0, 0});
        Put16(out, 1);
        Put16(out, 32);
        Put32(out, static_cast<std::uint32_t>(images[i].size()));
        Put32(out, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const Bytes& image : images) out.insert(out.end(), image.begin(), image.end());
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr) return 1;
    const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    return std::fclose(file) == 0 && written ? 0 : 1;
}
