// Shared helpers of the store tests: a private folder per test and hand-built containers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "model/PFile.h"
#include "model/Host.h"
#include "model/StoreMsg.h"
#include "model/StreamText.h"

using Bytes = std::vector<uint8_t>;

// Writes v low byte first and grows the buffer when needed, zero-filling any gap; AppendLE relies
// on this by passing the current size as the position.
inline void PutLE(Bytes& b, size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
inline void AppendLE(Bytes& b, uint32_t v) { PutLE(b, b.size(), v); }
// There is no bounds check, so at + 4 must not exceed b.size(). The top byte is widened to
// unsigned first because shifting it as an int could reach the sign bit.
inline uint32_t GetLE(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// A file that can't be opened yields an empty buffer, the same as an empty file.
inline Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
inline void WriteAll(const std::string& path, const Bytes& b) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

struct FixtureStream {
    std::string Name;
    Bytes Data;
    bool AnsiName = false;   // name stored in CP932 with a positive length
};

// Builds a plain container: header, directory at 4096, data behind it. Piece offsets are
// relative to the container start plus pieceBias (for forms where the container is appended).
inline Bytes BuildContainer(const std::string& magic, const std::vector<FixtureStream>& streams) {
    Bytes dir;
    AppendLE(dir, static_cast<uint32_t>(streams.size()));
    std::vector<size_t> pieceAt;
    for (auto& s : streams) {
        std::string raw = s.AnsiName ? [&] { std::string o; Utf8ToCp932(s.Name, o); return o; }() : Utf8ToUtf16Le(s.Name);
        // The sign of the length tells the encoding: "ab" in UTF-16 takes 4 bytes and is stored as
        // -4, in CP932 as 2.
        AppendLE(dir, s.AnsiName ? static_cast<uint32_t>(raw.size()) : static_cast<uint32_t>(-static_cast<int32_t>(raw.size())));
        dir.insert(dir.end(), raw.begin(), raw.end());
        AppendLE(dir, 8);
        // The data offset depends on the finished directory's size, so a zero is written now and
        // its position kept for patching below.
        pieceAt.push_back(dir.size());
        AppendLE(dir, 0);
        AppendLE(dir, static_cast<uint32_t>(s.Data.size()));
    }
    Bytes file(4096, 0);
    std::copy(magic.begin(), magic.end(), file.begin() + ContainerHeader::Magic);
    PutLE(file, ContainerHeader::DirOffset, 4096);
    PutLE(file, ContainerHeader::DirSize, static_cast<uint32_t>(dir.size()));
    // One stream named "a" in UTF-16 makes a directory of 4 + 4 + 2 + 4 + 4 + 4 = 22 bytes, so its
    // data starts at 4118.
    size_t dataAt = 4096 + dir.size();
    for (size_t i = 0; i < streams.size(); ++i) {
        // An empty stream keeps offset 0. The patching must come before dir is copied into file.
        PutLE(dir, pieceAt[i], static_cast<uint32_t>(streams[i].Data.size() ? dataAt : 0));
        dataAt += streams[i].Data.size();
    }
    file.insert(file.end(), dir.begin(), dir.end());
    for (auto& s : streams) file.insert(file.end(), s.Data.begin(), s.Data.end());
    return file;
}

// Repeatable pseudo-random bytes: the same seed gives the same sequence, and a shorter result is a
// prefix of a longer one.
inline Bytes Pattern(size_t n, uint32_t seed) {
    Bytes b(n);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& c : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<uint8_t>(x);
    }
    return b;
}

// A private folder per test; containers make their scratch files in its "tmp" folder.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array.
        char tmpl[] = "/tmp/pictavo-store-XXXXXX";
        Dir = mkdtemp(tmpl);
        // Only the path is set here; the folder itself is not created.
        App().TempDir = Dir + "/tmp";
        ResetStoreMessages();
        SetStoreMsgHandler({});
        SetStoreProgressHandler({});
    }
    void TearDown() override {
        SetStoreMsgHandler({});
        SetStoreProgressHandler({});
        // Passing an error code keeps a failed removal from throwing out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
    }
    std::string Path(const std::string& name) const { return Dir + "/" + name; }
    std::string Dir;
};
