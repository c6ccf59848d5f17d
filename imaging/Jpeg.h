// JPEG coding of raster colours through libjpeg-turbo (baseline, 24 bits, no smoothing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Encodes w x h words 0x??RRGGBB (rows `stride` words apart; the top byte is ignored) at the
// given quality. A one-pixel-wide or one-pixel-high image gets an extra black column or row.
bool JpegEncode(const uint32_t* pixels, int w, int h, size_t stride, int quality, std::vector<uint8_t>& out);

// As JpegEncode, appending the data to out (which keeps its earlier bytes; on failure it is
// cut back to them).
bool JpegEncodeAppend(const uint32_t* pixels, int w, int h, size_t stride, int quality, std::vector<uint8_t>& out);

// Decodes JPEG data into words 0xFFRRGGBB, rows top-down, w x h words. `fast` selects the
// decoder's fastest settings. `progress` (may be null) is called while decoding. Images above
// maxPixels are refused. False (and w = h = 0) when the data cannot be decoded.
bool JpegDecode(const uint8_t* data, size_t size, bool fast, int64_t maxPixels, void (*progress)(),
                std::vector<uint32_t>& pixels, int& w, int& h);

// Decodes only the top-left needW x needH pixels (rows needW words apart) of JPEG data whose
// image is at least that large; w and h receive the image's size. The decoder's memory follows
// the region, not the size the data claims. False (pixels cleared) when the data cannot be
// decoded, the image is smaller than the region, or it would need far more memory than the
// region's pixels.
bool JpegDecodeRegion(const uint8_t* data, size_t size, bool fast, int needW, int needH, void (*progress)(),
                      std::vector<uint32_t>& pixels, int& w, int& h);

// As JpegDecodeRegion, into the caller's rows (stride words apart, at least needW): words
// 0xFFRRGGBB, or with alpha (needW bytes a row, rows one after another) its bytes as the
// alpha of each row as it is decoded. False when the data cannot be decoded or the image is
// smaller than the region; rows may then be partly written.
bool JpegDecodeInto(const uint8_t* data, size_t size, bool fast, int needW, int needH, void (*progress)(),
                    uint32_t* dest, size_t stride, const uint8_t* alpha, int& w, int& h);
