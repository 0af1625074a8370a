/*
 * Copies the shared RGBA drawing pixel by pixel into a wx image, then bundles one icon for each
 * listed size.
 */
#include "ui/updater_icon.h"

#include <wx/bitmap.h>
#include <wx/icon.h>

#include <cstddef>

namespace vl {

wxImage DrawUpdaterIcon(int size) {
    const std::vector<std::uint8_t> rgba = DrawUpdaterIconRgba(size);
    wxImage image(size, size);
    // A new wxImage has no alpha channel; this allocates the one that the per-pixel SetAlpha below
    // needs.
    image.SetAlpha();
    std::size_t at = 0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x, at += 4) {
            image.SetRGB(x, y, rgba[at], rgba[at + 1], rgba[at + 2]);
            image.SetAlpha(x, y, rgba[at + 3]);
        }
    }
    return image;
}

wxIconBundle LoadUpdaterIcon() {
    wxIconBundle bundle;
    for (int size : kIconSizes) {
        wxIcon icon;
        icon.CopyFromBitmap(wxBitmap(DrawUpdaterIcon(size)));
        bundle.AddIcon(icon);
    }
    return bundle;
}

}  // namespace vl
