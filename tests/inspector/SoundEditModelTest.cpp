// The sound editor on a real sound part, without its window: OK encodes the edited sound into the
// part's stream (in the format chosen in the list), Cancel leaves the part byte for byte and gives
// back its options.
#include "inspector/SoundEditModel.h"
#include "media/WaveM.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/VFile.h"
#include "parts/sound/SoundObjData.h"
#include "tests/model/FakeKind.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TPcm Bytes(TVFile& f) {
    TPcm b(size_t(f.Size()));
    f.Seek(0);
    if (!b.empty()) f.Read(b.data(), int32_t(b.size()));
    return b;
}

class SoundEditModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = std::make_unique<TObj>(nullptr, "Board", okDraw);
        root->Width = 800, root->Height = 600;
        part = new TObj(root.get(), "Snd", okSound);
    }
    void TearDown() override {
        root.reset();
        DestroyWaveM();
    }
    // The part holds pcm in format.
    void Store(const TWaveFormat& format, const TPcm& pcm) {
        TVFile raw(*root->Container, "*raw");
        raw.Clear();
        raw.Write(pcm.data(), int32_t(pcm.size()));
        TWaveM::EncodeSound(format, &raw, Sound()->Stream());
    }
    // The part's sound decoded.
    TPcm Stored(TWaveFormat& format) {
        TVFile raw(*root->Container, "*out");
        TWaveM::DecodeSound(&format, Sound()->Stream(), &raw);
        return Bytes(raw);
    }
    TSoundObjData* Sound() { return dynamic_cast<TSoundObjData*>(part->KindData.get()); }

    TInstalledKind kind{okSound, InstallSoundObjKind};
    std::unique_ptr<TObj> root;
    TObj* part = nullptr;
};

TEST_F(SoundEditModelTest, OkWritesTheEditedSoundInTheChosenFormat) {
    // 1,000 frames of 8-bit mono at 22,050 Hz, all at +40 (byte 168).
    Store(TWaveFormat::Pcm(22050, 1, 8), TPcm(1000, 168));
    TSoundEditModel editor;
    ASSERT_TRUE(editor.Open(part));
    EXPECT_EQ(editor.WorkingIndex(), 1);
    EXPECT_EQ(editor.Frames(), 1000);
    EXPECT_EQ(editor.SelEnd(), 1000);
    // A louder middle: the data becomes 16 bits for the edit, the list keeps 8 bits.
    editor.Select(100, 200);
    editor.VolumeUp();
    EXPECT_EQ(editor.WorkingIndex(), 4);
    EXPECT_EQ(editor.ChosenIndex(), 1);
    // Duplicating a part lengthens the sound; OK converts back to 8 bits.
    editor.Select(0, 50);
    editor.Cut(TSoundCut::Duplicate);
    EXPECT_EQ(editor.Frames(), 1050);
    editor.Ok(false);
    TWaveFormat f;
    const TPcm out = Stored(f);
    EXPECT_EQ(f.SamplesPerSec, 22050u);
    EXPECT_EQ(f.BitsPerSample, 8);
    ASSERT_EQ(out.size(), 1050u);
    EXPECT_EQ(out[0], 168);
    EXPECT_EQ(out[150], 128 + 45) << "40 x 256 louder by an eighth, back in 8 bits";
    EXPECT_EQ(out[260], 168);
}

TEST_F(SoundEditModelTest, OkCutsOutsideAPartialSelectionAndSetsTheParentsPageTime) {
    Store(TWaveFormat::Pcm(11025, 1, 16), TPcm(2 * 11025, 0));
    part->Parent->Pages.resize(2);
    TSoundEditModel editor;
    ASSERT_TRUE(editor.Open(part));
    editor.SetAdjustParentPageTime(true);
    editor.ChooseFormat(11);
    EXPECT_EQ(editor.Frames(), 44100) << "one second at 44.1 kHz";
    editor.Select(0, 22050);
    ASSERT_TRUE(editor.PartialSelection());
    editor.Ok(true);
    TWaveFormat f;
    EXPECT_EQ(Stored(f).size(), 22050u * 4);
    EXPECT_EQ(f.Channels, 2);
    EXPECT_EQ(f.SamplesPerSec, 44100u);
    EXPECT_EQ(TObj::GetPageTime(root.get(), 0), 500);
}

TEST_F(SoundEditModelTest, CancelLeavesThePartAsItWas) {
    Store(TWaveFormat::Pcm(22050, 2, 16), TPcm(4000, 7));
    const TPcm before = Bytes(*Sound()->Stream());
    part->MagX = 1;
    part->MagY = -1;
    part->Settings.SetMouseMode(3);
    const uint8_t drag = part->Settings.MouseDragModes;
    TSoundEditModel editor;
    ASSERT_TRUE(editor.Open(part));
    editor.FadeIn();
    editor.Cut(TSoundCut::InsertSilence);
    editor.SetLooping(true);
    editor.SetBalance(false);
    editor.SetNoMouse(true);
    editor.SetLocal(true);
    editor.SetAutoPlay(true);
    EXPECT_LT(part->MagX, 0);
    EXPECT_EQ(part->Settings.MouseMode(), 0);
    editor.Cancel();
    EXPECT_EQ(Bytes(*Sound()->Stream()), before);
    EXPECT_GT(part->MagX, 0);
    EXPECT_LT(part->MagY, 0);
    EXPECT_EQ(part->Settings.MouseMode(), 3);
    EXPECT_EQ(part->Settings.MouseDragModes, drag);
    EXPECT_FALSE(part->Local);
    EXPECT_EQ(part->Settings.DispAnim, 0);
    EXPECT_EQ(editor.Part(), nullptr);
}

} // namespace
