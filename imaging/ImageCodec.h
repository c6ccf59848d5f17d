// The raster's codecs: the compressed image stream ('q': alpha runs + JPEG, 'r': alpha runs +
// one colour), image files (BMP, JPEG, PNG with "_M" masks) and the bridges to Qt images and
// painters. Each takes the raster it reads into or writes from first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/Image.h"

class QImage;
class QPainter;
class TVFile;

// ---- compressed image streams ----
int LoadCompressed(TImg& img, TVFile& stream);
void SaveCompressed(TImg& img, TVFile& stream, int quality);
void SaveCompressedSplit(const TImg& img, int quality, TVFile& alphaStream, const std::string& jpegPath);
int LoadCompressedFrom(TImg& img, TImgByteStream& stream);
void SaveCompressedTo(TImg& img, TImgByteStream& stream, int quality);
void SaveCompressedSplitTo(const TImg& img, int quality, TImgByteStream& alphaStream, const std::string& jpegPath);
// Alpha run code of the compressed image stream (exposed for tests and the HTML export).
void AppendAlphaRuns(const TImg& img, std::vector<uint8_t>& out);

// ---- image files; results 1 = loaded, 0 = not ----
// The largest picture a file or dropped data may hold: the largest board the program allows.
// The start-up sets it from the screens; until then 16384 per side and 1920 x 1080 x 26 pixels
// (a full-HD screen at the zoom limit). Every loader checks the size its header claims against
// it before the file is read whole or pixels are allocated.
void SetPictureLimit(int32_t maxWidth, int32_t maxHeight, int64_t maxPixels);
bool PictureSizeAllowed(int64_t width, int64_t height);
int64_t PictureLimitPixels();
// The width and height a PNG, JPEG, BMP or GIF file's header claims (the file's first bytes
// and, for JPEG, its segment headers only); false when the header cannot be read.
bool ReadPictureHeaderSize(const std::string& path, int64_t& width, int64_t& height);
// An icon file's picture: a bitmap saved under the icon extension keyed by its top-left colour,
// else the icon with transparency found by drawing it over a colour that none of its pixels has.
// False when it cannot be read or is larger than the picture limit.
bool LoadIconPicture(TImg& img, const std::string& path);
int LoadBmpFile(TImg& img, const std::string& path, bool keepSize);
int LoadJpegFile(TImg& img, const std::string& path, bool scaleToSize);
int SaveJpegFile(const TImg& img, const std::string& path, int quality);
int LoadPngFile(TImg& img, const std::string& path);
int SavePngFile(const TImg& img, const std::string& path, bool withAlpha);
// A still GIF (its first frame).
int LoadGifFile(TImg& img, const std::string& path);
// Name of the mask file of an image file: "dir/pic.bmp" -> "dir/pic_M.bmp".
std::string MaskFileName(const std::string& path);

// ---- Qt bridges ----
// AsQImage wraps the pixels without copying (Format_ARGB32, straight alpha); it stays valid
// while the buffer is not replaced, and a QPainter may paint on it.
QImage AsQImage(TImg& img);
bool FromBitmap(TImg& img, const QImage& bitmap, bool opaque);
void ToBitmap(const TImg& img, QImage& bitmap); // bitmap must be 32-bit and at least the raster's size
void DrawToCanvas(const TImg& img, QPainter& canvas, int32_t left, int32_t top, int32_t right, int32_t bottom);
void DrawMaskToCanvas(const TImg& img, QPainter& canvas, int32_t left, int32_t top, int32_t right, int32_t bottom);
void PaintToCanvas(const TImg& img, QPainter& canvas, int32_t left, int32_t top, int32_t right, int32_t bottom);
// Text coverage from 1-bit bitmaps (QImage::Format_Mono, most significant bit leftmost).
void DrawMonoBitmap4x(TImg& img, const QImage& bitmap, uint32_t colour, int32_t x, int32_t y, int32_t width,
                      int32_t height, bool rotated, bool inverted);
void DrawMonoBitmap2x(TImg& img, const QImage& bitmap, uint32_t colour, int32_t x, int32_t y, int32_t width,
                      int32_t height, bool inverted);
