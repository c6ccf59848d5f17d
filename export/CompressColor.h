// TCompressColorF: the colour quantiser of the GIF exports. It counts the colours of every frame
// into one histogram of at most 2,048 reduced colours, merges it down to one palette of 256
// colours (or 255 and a transparent entry 0) and maps each frame onto the palette with error
// diffusion. Each histogram entry also sums the full pixel values it stands for, so a palette
// entry is the weighted mean of its pixels (refined by a few nearest-mean passes over the
// histogram), and the mapping spreads the error against the colour the palette really shows.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

class TCompressColorF {
  public:
    static constexpr int kMaxHistogram = 2048;

    // Starts an empty histogram at level 0.
    void BeginHistogram();
    // Adds an image of 0xAARRGGBB pixels (alpha 0 counts as black).
    void CountColors(int width, int height, const uint32_t* pixels);
    // Reduces the histogram to the palette (256 entries of red, green, blue) and returns the
    // number n of image colours; with transparent entry 0 is the transparent colour and the
    // image colours follow it.
    int BuildPalette(uint8_t palette[768], bool transparent);
    // One palette index a pixel, row after row; returns the palette entries in use (n + 1 with
    // transparent, else n).
    int MapImage(int width, int height, const uint32_t* pixels, uint8_t* indices, const uint8_t* palette, bool transparent);
    void EndHistogram();

    // State, for tests.
    int Level() const { return LevelBits; }
    const std::vector<uint32_t>& Colors() const { return ColorList; }
    const std::vector<uint64_t>& Counts() const { return CountList; }
    // The reduction mask of a level: its low bits cleared in every channel.
    static uint32_t Mask(int level);

  private:
    // Index of a colour, or -(insertion point + 1).
    int FindColor(uint32_t colour) const;
    void InsertColor(uint32_t colour, uint64_t count, int position, const uint64_t sums[3]);
    void AddPixels(int width, int height, const uint32_t* values);
    // False when the histogram still holds too many colours at the new level (kept unchanged).
    bool RaiseLevel();
    void MergeClosest(std::vector<int>& nearest);
    void Dither(int width, int height, const uint32_t* values, uint8_t* indices);
    int NearestColor(int red, int green, int blue) const;
    // The palette's image colours from the merged entries' means, then moved to the weighted mean
    // of the histogram entries nearest to each until none moves (a few passes).
    void RefinePalette(const std::vector<uint64_t>& sums, const std::vector<uint64_t>& counts);

    std::vector<uint32_t> ColorList; // sorted ascending, no duplicates
    std::vector<uint64_t> CountList; // parallel weights
    std::vector<uint64_t> SumList;   // parallel sums of red, green and blue (three a colour)
    std::vector<uint32_t> PaletteList; // the image colours as the palette shows them, in list order
    std::vector<uint32_t> ValueList;   // the values of the frame being counted or mapped
    // The palette's image colours by channel, for the nearest-colour search of the mapping.
    std::array<int32_t, 256> PaletteRed{}, PaletteGreen{}, PaletteBlue{};
    int LevelBits = 0;
};
