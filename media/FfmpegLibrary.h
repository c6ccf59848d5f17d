// FFmpeg (libavformat, libavcodec, libavutil, libswscale, libswresample) through the FFmpeg
// module (libpictavo_ffmpeg.so, media/modules/ffmpeg/), which links it: the program starts
// without it, and a missing or broken FFmpeg costs media import and the movie export only, with
// a message. A unit that calls FFmpeg includes this header in place of FFmpeg's own, calls
// LoadFfmpeg() first and takes its error path when that fails; the functions keep their names.
#pragma once

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/ModuleTable.h"

// The functions the program calls.
#define PICTAVO_FFMPEG_FUNCTIONS(X) \
    X(av_buffer_pool_get) \
    X(av_buffer_pool_init) \
    X(av_buffer_pool_uninit) \
    X(av_channel_layout_default) \
    X(av_dict_free) \
    X(av_dict_get) \
    X(av_dict_set) \
    X(av_find_input_format) \
    X(av_frame_alloc) \
    X(av_frame_free) \
    X(av_frame_get_buffer) \
    X(av_frame_make_writable) \
    X(av_frame_unref) \
    X(av_interleaved_write_frame) \
    X(av_log_set_level) \
    X(av_packet_alloc) \
    X(av_packet_free) \
    X(av_packet_rescale_ts) \
    X(av_packet_unref) \
    X(av_probe_input_buffer2) \
    X(av_read_frame) \
    X(av_write_trailer) \
    X(avcodec_alloc_context3) \
    X(avcodec_find_decoder) \
    X(avcodec_find_encoder) \
    X(avcodec_free_context) \
    X(avcodec_open2) \
    X(avcodec_parameters_from_context) \
    X(avcodec_parameters_to_context) \
    X(avcodec_receive_frame) \
    X(avcodec_receive_packet) \
    X(avcodec_send_frame) \
    X(avcodec_send_packet) \
    X(avformat_alloc_context) \
    X(avformat_alloc_output_context2) \
    X(avformat_close_input) \
    X(avformat_find_stream_info) \
    X(avformat_free_context) \
    X(avformat_new_stream) \
    X(avformat_open_input) \
    X(avformat_write_header) \
    X(avio_closep) \
    X(avio_open) \
    X(avio_open2) \
    X(swr_alloc_set_opts2) \
    X(swr_convert) \
    X(swr_free) \
    X(swr_get_out_samples) \
    X(swr_init) \
    X(sws_freeContext) \
    X(sws_getCachedContext) \
    X(sws_scale)

// Declares the table type from the list above, with a member for each name. It must stand before
// the redirects below, which would otherwise replace the names in the list. A function added to
// the list also needs its redirect, or calls to it would refer to FFmpeg's own symbol instead of
// the table.
PICTAVO_MODULE_TABLE(TFfmpegFunctions, PICTAVO_FFMPEG_FUNCTIONS)

constexpr const char* kFfmpegModule = "libpictavo_ffmpeg.so";
// Goes to gFfmpeg's constructor together with the module's file name. Both are plain strings, so
// the compiler cannot notice when one no longer matches the module.
constexpr const char* kFfmpegEntry = "pictavo_ffmpeg_functions";

// Declared here and defined once in FfmpegLibrary.cpp, so a load made by one unit serves the
// others too.
extern platform::TModuleLibrary<TFfmpegFunctions> gFfmpeg;

// Loads the module on the first call (any thread); false, with the reason on the standard error
// and in FfmpegError(), when it or the library cannot be loaded. The program keeps running.
inline bool LoadFfmpeg() { return gFfmpeg.Load(); }
inline std::string FfmpegError() { return gFfmpeg.Error(); }

#ifndef PICTAVO_FFMPEG_MODULE
// With these macros a plain call such as av_frame_alloc() becomes gFfmpeg.Table.av_frame_alloc().
// They must follow FFmpeg's headers, whose declarations they would otherwise rewrite. A macro is
// not expanded again inside its own replacement, so the member keeps its name. A unit that defines
// PICTAVO_FFMPEG_MODULE keeps FFmpeg's own functions under these names.
#define av_buffer_pool_get gFfmpeg.Table.av_buffer_pool_get
#define av_buffer_pool_init gFfmpeg.Table.av_buffer_pool_init
#define av_buffer_pool_uninit gFfmpeg.Table.av_buffer_pool_uninit
#define av_channel_layout_default gFfmpeg.Table.av_channel_layout_default
#define av_dict_free gFfmpeg.Table.av_dict_free
#define av_dict_get gFfmpeg.Table.av_dict_get
#define av_dict_set gFfmpeg.Table.av_dict_set
#define av_find_input_format gFfmpeg.Table.av_find_input_format
#define av_frame_alloc gFfmpeg.Table.av_frame_alloc
// Takes the address of the pointer and sets it to null, while av_frame_unref drops only the data
// and leaves the frame for reuse.
#define av_frame_free gFfmpeg.Table.av_frame_free
#define av_frame_get_buffer gFfmpeg.Table.av_frame_get_buffer
// Needed before writing into a frame that was sent to an encoder, which may still hold a reference
// to its buffer; the data is copied only when it is shared.
#define av_frame_make_writable gFfmpeg.Table.av_frame_make_writable
#define av_frame_unref gFfmpeg.Table.av_frame_unref
// Takes over the packet's reference, so the caller must not use the packet's data afterwards.
#define av_interleaved_write_frame gFfmpeg.Table.av_interleaved_write_frame
#define av_log_set_level gFfmpeg.Table.av_log_set_level
#define av_packet_alloc gFfmpeg.Table.av_packet_alloc
#define av_packet_free gFfmpeg.Table.av_packet_free
// Converts packet times from the encoder's time base to the stream's: 25 in units of 1/25 becomes
// 90000 in units of 1/90000.
#define av_packet_rescale_ts gFfmpeg.Table.av_packet_rescale_ts
#define av_packet_unref gFfmpeg.Table.av_packet_unref
#define av_probe_input_buffer2 gFfmpeg.Table.av_probe_input_buffer2
#define av_read_frame gFfmpeg.Table.av_read_frame
// Valid only after avformat_write_header succeeded, and before the output file is closed.
#define av_write_trailer gFfmpeg.Table.av_write_trailer
#define avcodec_alloc_context3 gFfmpeg.Table.avcodec_alloc_context3
#define avcodec_find_decoder gFfmpeg.Table.avcodec_find_decoder
#define avcodec_find_encoder gFfmpeg.Table.avcodec_find_encoder
#define avcodec_free_context gFfmpeg.Table.avcodec_free_context
#define avcodec_open2 gFfmpeg.Table.avcodec_open2
#define avcodec_parameters_from_context gFfmpeg.Table.avcodec_parameters_from_context
#define avcodec_parameters_to_context gFfmpeg.Table.avcodec_parameters_to_context
// One packet sent may yield no frame or several, so this is called until it reports that it needs
// more input; a null packet sent at the end brings out the delayed frames.
#define avcodec_receive_frame gFfmpeg.Table.avcodec_receive_frame
#define avcodec_receive_packet gFfmpeg.Table.avcodec_receive_packet
#define avcodec_send_frame gFfmpeg.Table.avcodec_send_frame
#define avcodec_send_packet gFfmpeg.Table.avcodec_send_packet
#define avformat_alloc_context gFfmpeg.Table.avformat_alloc_context
#define avformat_alloc_output_context2 gFfmpeg.Table.avformat_alloc_output_context2
// For contexts opened by avformat_open_input; an output context is released with
// avformat_free_context, after avio_closep on its file.
#define avformat_close_input gFfmpeg.Table.avformat_close_input
#define avformat_find_stream_info gFfmpeg.Table.avformat_find_stream_info
#define avformat_free_context gFfmpeg.Table.avformat_free_context
#define avformat_new_stream gFfmpeg.Table.avformat_new_stream
#define avformat_open_input gFfmpeg.Table.avformat_open_input
#define avformat_write_header gFfmpeg.Table.avformat_write_header
#define avio_closep gFfmpeg.Table.avio_closep
#define avio_open gFfmpeg.Table.avio_open
#define avio_open2 gFfmpeg.Table.avio_open2
#define swr_alloc_set_opts2 gFfmpeg.Table.swr_alloc_set_opts2
#define swr_convert gFfmpeg.Table.swr_convert
#define swr_free gFfmpeg.Table.swr_free
// Gives an upper bound that counts samples still buffered in the resampler, fit for sizing the
// buffer; swr_convert returns the real count.
#define swr_get_out_samples gFfmpeg.Table.swr_get_out_samples
#define swr_init gFfmpeg.Table.swr_init
#define sws_freeContext gFfmpeg.Table.sws_freeContext
// Returns the old context when the parameters are unchanged and otherwise frees it, so the result
// must replace the caller's pointer.
#define sws_getCachedContext gFfmpeg.Table.sws_getCachedContext
#define sws_scale gFfmpeg.Table.sws_scale
#endif
