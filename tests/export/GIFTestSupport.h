#pragma once

// GIF files read back with giflib's own decoder: the screen, each image's delay, transparent index, local
// colour table and indices, and the pictures a viewer shows (each image laid over the last, transparent pixels
// left as they were).

#include <QFile>
#include <QString>

#include <gif_lib.h>

#include <array>
#include <cstdint>
#include <vector>

namespace giftest {

struct Image {
    int left = 0, top = 0, width = 0, height = 0;
    int delay = -1;        // hundredths; -1 without a graphics control extension
    int transparent = -1;  // -1 without one
    int disposal = -1;
    std::vector<std::array<std::uint8_t, 3>> localTable;
    std::vector<std::uint8_t> indices;
};

struct Decoded {
    bool ok = false;
    int error = 0;
    int width = 0, height = 0;
    bool hasGlobalTable = false;
    std::vector<std::array<std::uint8_t, 3>> globalTable;
    bool looping = false;  // a "NETSCAPE2.0" application extension
    std::vector<Image> images;
    // R, G, B per pixel of each shown picture.
    std::vector<std::vector<std::uint8_t>> pictures;
};

inline Decoded decode(const QString& path)
{
    Decoded d;
    GifFileType* gif = DGifOpenFileName(QFile::encodeName(path).constData(), &d.error);
    if (!gif)
        return d;
    if (DGifSlurp(gif) != GIF_OK) {
        d.error = gif->Error;
        DGifCloseFile(gif, nullptr);
        return d;
    }
    d.width = gif->SWidth;
    d.height = gif->SHeight;
    d.hasGlobalTable = gif->SColorMap != nullptr;
    if (gif->SColorMap)
        for (int c = 0; c < gif->SColorMap->ColorCount; ++c)
            d.globalTable.push_back({gif->SColorMap->Colors[c].Red, gif->SColorMap->Colors[c].Green,
                                     gif->SColorMap->Colors[c].Blue});
    std::vector<std::uint8_t> canvas(std::size_t(d.width) * d.height * 3, 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& saved = gif->SavedImages[i];
        for (int e = 0; e < saved.ExtensionBlockCount; ++e) {
            const ExtensionBlock& block = saved.ExtensionBlocks[e];
            if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
                std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0)
                d.looping = true;
        }
        Image image;
        image.left = saved.ImageDesc.Left;
        image.top = saved.ImageDesc.Top;
        image.width = saved.ImageDesc.Width;
        image.height = saved.ImageDesc.Height;
        GraphicsControlBlock gcb{};
        if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK) {
            image.delay = gcb.DelayTime;
            image.transparent = gcb.TransparentColor;
            image.disposal = gcb.DisposalMode;
        }
        const ColorMapObject* map = saved.ImageDesc.ColorMap ? saved.ImageDesc.ColorMap : gif->SColorMap;
        if (saved.ImageDesc.ColorMap)
            for (int c = 0; c < saved.ImageDesc.ColorMap->ColorCount; ++c) {
                const GifColorType& color = saved.ImageDesc.ColorMap->Colors[c];
                image.localTable.push_back({color.Red, color.Green, color.Blue});
            }
        image.indices.assign(saved.RasterBits, saved.RasterBits + std::size_t(image.width) * image.height);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const int index = image.indices[std::size_t(y) * image.width + x];
                if (index == image.transparent || !map || index >= map->ColorCount)
                    continue;
                std::uint8_t* out = &canvas[(std::size_t(image.top + y) * d.width + image.left + x) * 3];
                out[0] = map->Colors[index].Red;
                out[1] = map->Colors[index].Green;
                out[2] = map->Colors[index].Blue;
            }
        d.pictures.push_back(canvas);
        d.images.push_back(std::move(image));
    }
    // A later extension at the file's end (none expected) is ignored.
    DGifCloseFile(gif, nullptr);
    d.ok = true;
    return d;
}

}  // namespace giftest
