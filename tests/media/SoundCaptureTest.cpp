// The sound recorder's capture side without a window: buffer sizes per format, DC offset
// removal and levels on fed buffers, the end of a recording part's sound, and the ring filled by
// a fed input and processed into the recording.
#include "media/SoundCapture.h"
#include "model/PFile.h"
#include "model/VFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> Words(const std::vector<int>& values) {
    std::vector<uint8_t> b;
    for (int v : values) {
        b.push_back(uint8_t(v & 0xFF));
        b.push_back(uint8_t((v >> 8) & 0xFF));
    }
    return b;
}

TEST(SoundCapture, BufferBytesHoldAboutElevenMillisecondsInEveryFormat) {
    struct {
        int code, bytes;
    } cases[] = {{0, 128}, {1, 256}, {2, 512}, {5, 1024}, {11, 2048}};
    for (const auto& c : cases) EXPECT_EQ(RecBufferBytes(RecSoundFormat(c.code)), c.bytes) << "code " << c.code;
    const TWaveFormat f = RecSoundFormat(1);
    EXPECT_EQ(f.SamplesPerSec, 22050u);
    EXPECT_EQ(f.BitsPerSample, 8);
    EXPECT_EQ(f.Channels, 1);
}

TEST(SoundCapture, DcOffsetIsRemovedAndLevelsMeasuredPerChannel) {
    // 8-bit: a constant 200 becomes silence; 100/156 alternately keeps its swing around 128.
    std::vector<uint8_t> flat(256, 200);
    TRecLevels l = RemoveDcOffset(flat.data(), 256, RecSoundFormat(1));
    EXPECT_EQ(l.Left, 0);
    EXPECT_EQ(flat, std::vector<uint8_t>(256, 128));
    std::vector<uint8_t> swing(256);
    for (size_t i = 0; i < swing.size(); ++i) swing[i] = i % 2 ? 156 : 100;
    l = RemoveDcOffset(swing.data(), 256, RecSoundFormat(1));
    EXPECT_EQ(l.Left, 28);
    EXPECT_EQ(l.Right, 28) << "mono shows the same level on both meters";
    EXPECT_EQ(swing[0], 100);
    // 16-bit mono of constant -1000: the rounded mean is -999, every sample -1, level 0.
    std::vector<uint8_t> low = Words(std::vector<int>(100, -1000));
    l = RemoveDcOffset(low.data(), int(low.size()), RecSoundFormat(4));
    EXPECT_EQ(l.Left, 0);
    EXPECT_EQ(low, Words(std::vector<int>(100, -1)));
    // 16-bit stereo: the left channel swings by 12,800 around 5,000, the right one is still.
    std::vector<int> frames;
    for (int i = 0; i < 50; ++i) frames.insert(frames.end(), {i % 2 ? 17800 : -7800, 300});
    std::vector<uint8_t> stereo = Words(frames);
    l = RemoveDcOffset(stereo.data(), int(stereo.size()), RecSoundFormat(10));
    EXPECT_EQ(l.Left, 12800 / 256);
    EXPECT_EQ(l.Right, 0);
    EXPECT_EQ(stereo[0] | (stereo[1] << 8), uint16_t(-12800));
}

TEST(SoundCapture, TheRecordingEndsTenMillisecondsAfterItsLastLoudByte) {
    TPFile store("");
    TVFile s(store, "*RecSound");
    // Never outside 115..139 around the middle 127: not heard; the end is 10 ms in.
    std::vector<uint8_t> quiet(30000);
    for (size_t i = 0; i < quiet.size(); ++i) quiet[i] = uint8_t(115 + i % 25);
    s.Write(quiet.data(), int32_t(quiet.size()));
    TRecTrim t = FindRecordingEnd(s, 22050);
    EXPECT_FALSE(t.Heard);
    EXPECT_EQ(t.End, 220);
    EXPECT_EQ(t.End * 1000 / 22050, 9);
    // A loud byte at 44,100 (in the first chunk) and silence after it up to 100,000 bytes.
    s.Clear();
    std::vector<uint8_t> data(100000, 128);
    data[1000] = 20;
    data[1001] = 236;
    data[44100] = 250;
    s.Write(data.data(), int32_t(data.size()));
    t = FindRecordingEnd(s, 22050);
    EXPECT_TRUE(t.Heard);
    EXPECT_EQ(t.End, 44320);
    EXPECT_EQ(t.End * 1000 / 22050, 2009);
}

TEST(SoundCapture, AFedInputFillsTheRingInWholeBuffers) {
    TFedAudioInput* fed = nullptr;
    SetAudioInputFactory([&] {
        auto input = std::make_unique<TFedAudioInput>();
        fed = input.get();
        return input;
    });
    TPFile store("");
    TVFile target(store, "*RecSound");
    {
        TCaptureRing ring;
        ASSERT_TRUE(ring.OpenDevice(RecSoundFormat(1)));
        ASSERT_NE(fed, nullptr);
        EXPECT_TRUE(fed->Started);
        std::vector<uint8_t> in(1000, 140);
        fed->Feed(in.data(), int64_t(in.size()));
        EXPECT_EQ(ring.Pending(), 3) << "three buffers of 256 bytes; 232 bytes wait for the fourth";
        ring.ProcessPending(false);
        EXPECT_EQ(target.Size(), 0) << "not recording: measured, not kept";
        ring.SetTarget(&target);
        fed->Feed(in.data(), int64_t(in.size()));
        // Closing processes what is pending and records it.
        ring.CloseDevice(true);
        EXPECT_FALSE(ring.IsOpen());
        EXPECT_EQ(target.Size(), 4 * 256) << "(232 + 1,000) bytes make four more buffers";
        std::vector<uint8_t> kept(size_t(target.Size()));
        target.Seek(0);
        target.Read(kept.data(), int32_t(kept.size()));
        EXPECT_EQ(kept, std::vector<uint8_t>(kept.size(), 128)) << "the DC offset is gone";
    }
    // A device that cannot be opened.
    SetAudioInputFactory([] {
        auto input = std::make_unique<TFedAudioInput>();
        input->FailOpen = true;
        return input;
    });
    TCaptureRing ring;
    EXPECT_FALSE(ring.OpenDevice(RecSoundFormat(1)));
    EXPECT_FALSE(ring.IsOpen());
    SetAudioInputFactory(nullptr);
}

} // namespace
