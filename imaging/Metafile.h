// Metafile: reads placeable Windows metafiles (WMF) and enhanced metafiles (EMF) and draws them
// through a QPainter.
//
// The bytes come from outside (imported files), so every record size, count and offset is
// checked against the bytes that are really there; a record that does not fit ends the
// playback, records of kinds not drawn here are skipped. Object tables, the saved-state stack
// and the number of records played are bounded, so a hostile file costs bounded memory and time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class QPainter;
class QRectF;

struct TMetafileInfo {
    bool Enhanced = false;        // EMF; else placeable WMF
    int32_t Width = 0;            // natural size in pixels at 96 dots per inch
    int32_t Height = 0;
    std::vector<uint32_t> Palette; // 0x00RRGGBB entries of the metafile's palette (at most 256)
};

// Checks the header of a metafile and reads its natural size and palette. False, with a reason
// in error, when the bytes are no placeable WMF or EMF.
bool ReadMetafileInfo(const uint8_t* data, size_t size, TMetafileInfo& info, std::string* error = nullptr);

class QString;

// The installed family that serves a font name a metafile asks for.
using TMetafileFontMap = QString (*)(const QString& faceName);

// Plays the metafile stretched onto target (painter coordinates). False when the header is not
// valid (nothing is drawn then); a damaged record later on ends the playback quietly. Face
// names go through mapFont when it is given. Mix modes and raster operations that read what is
// drawn work on a painter over a QImage, where what nothing has drawn on counts as white paper
// and a pixel an operation leaves unchanged keeps what it had (paper stays transparent); on
// other devices such figures are painted over.
bool DrawMetafile(QPainter& painter, const uint8_t* data, size_t size, const QRectF& target,
                  TMetafileFontMap mapFont = nullptr);

// Limits of the playback.
constexpr int kMetafileMaxObjects = 4096;      // object table slots
constexpr int kMetafileMaxSavedStates = 256;   // nested saved states kept
constexpr int64_t kMetafileMaxRecords = 2000000; // records played
// Points a flattened or widened path may have: a larger result is not made (the path stays as
// it was), since repeated widening multiplies a path's points.
constexpr int64_t kMetafileMaxPathPoints = 1 << 18;
// Points that flattening, widening and the path operations of clipping go through in one
// playback; past them those records are left out, so a file of many costs bounded time.
constexpr int64_t kMetafileMaxPathWork = int64_t(1) << 22;
