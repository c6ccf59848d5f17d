// The MIDI player on generated Standard MIDI Files: the tracks merged into 12-byte stream events,
// tempo and its percentage, the buffers' 240 ms limit, played through the logging null output
// (times in frames of 44,100 Hz), loops, the end of a song, pause, volume, and hostile files.
#include "SmfBuilder.h"

#include "media/MidiM.h"
#include "media/MidiOutput.h"
#include "model/Host.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct TStreamEvent {
    uint32_t Delta;
    uint32_t Event;
    bool operator==(const TStreamEvent& o) const { return Delta == o.Delta && Event == o.Event; }
};
std::ostream& operator<<(std::ostream& os, const TStreamEvent& e) {
    return os << "{" << e.Delta << ", 0x" << std::hex << e.Event << std::dec << "}";
}

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

class MidiTest : public ::testing::Test {
protected:
    void SetUp() override {
        App().VolumePercent = 100;
        SetMidiOutputFactory([this] {
            auto out = std::make_unique<TNullMidiOutput>();
            out->Into = &log;
            out->NotesOffInto = &notesOff;
            ++opened;
            return out;
        });
    }
    void TearDown() override {
        DestroyMidiM();
        SetMidiOutputFactory(nullptr);
        App().VolumePercent = 100;
    }
    static std::shared_ptr<const std::vector<uint8_t>> Song(std::vector<uint8_t> bytes) {
        return std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    }
    TNullMidiOutput* Out() { return static_cast<TNullMidiOutput*>(player.Output()); }
    // Plays frames through the output while there is one.
    void Run(int frames) {
        if (TNullMidiOutput* o = Out()) o->Play(frames);
    }
    // The note messages of the log (controller messages of the silencing left out).
    std::vector<TNullMidiOutput::TEntry> Notes() const {
        std::vector<TNullMidiOutput::TEntry> n;
        for (const auto& e : log)
            if ((e.Message & 0xE0) == 0x80) n.push_back(e);
        return n;
    }
    // The events of a converted buffer.
    std::vector<TStreamEvent> Converted(TMidiM& m, int index) {
        std::vector<TStreamEvent> out;
        const std::vector<uint8_t>& d = m.BufferData(index);
        for (int at = 0; at + 12 <= m.BufferUsed(index); at += 12) {
            EXPECT_EQ(Le32(d.data() + at + 4), 0u) << "stream id";
            out.push_back({Le32(d.data() + at), Le32(d.data() + at + 8)});
        }
        return out;
    }

    std::vector<TNullMidiOutput::TEntry> log;
    int notesOff = 0;
    int opened = 0;
    TMidiM player;
};

// Quarter note 0.5 s at division 96: one tick is 22,050 / 96 frames.
constexpr int kQuarter = 22050;

TEST_F(MidiTest, TracksMergeByTickIntoStreamEvents) {
    // Track 0: tempo, a lyric between two notes (its time is kept), running status; track 1:
    // notes on the same ticks (track 0 first on a tie), program change with one data byte.
    TSmfTrack t0, t1;
    t0.Tempo(0, 500000).Ev(0, {0x90, 60, 100}).Ev(48, {0xFF, 0x05, 0x02, 'l', 'a'}).Ev(48, {60, 0}).Ev(0, {62, 90}).End(96);
    t1.Ev(0, {0xC1, 5}).Ev(96, {0x91, 67, 80}).Ev(0, {0xF0, 0x03, 1, 2, 0xF7}).Ev(96, {0x81, 67, 0}).End();
    const std::vector<uint8_t> smf = MakeSmf(1, 480, {t0, t1});
    player.Loop = false;
    player.AllocateBuffers();
    ASSERT_TRUE(player.ParseSmf(smf));
    EXPECT_EQ(player.TrackCount(), 2);
    EXPECT_EQ(player.FillBuffer(0, true), TMidiM::fillOk);
    const std::vector<TStreamEvent> expected = {
        {0, 500000u | 0x01000000u}, {0, NoteOn(0, 60)},     {0, 0xC1u | 5u << 8},
        {96, NoteOn(0, 60, 0)},     {0, NoteOn(0, 62, 90)}, {0, NoteOn(1, 67, 80)},
        {96, 0x81u | 67u << 8},
    };
    EXPECT_EQ(Converted(player, 0), expected);
    // At 100 % and division 480 a buffer spans at most the ticks of 240 ms.
    EXPECT_EQ(player.TickLimit(), 230u);
    EXPECT_EQ(player.FillBuffer(1, false), TMidiM::fillEnd) << "every track has ended";
}

TEST_F(MidiTest, TempoEventsFollowThePercentAndBuffersEndAfterTheirLimit) {
    TSmfTrack t;
    t.Tempo(0, 500000);
    for (int k = 0; k < 40; ++k) t.Ev(k ? 24 : 0, {0x90, 60, 100}).Ev(24, {0x80, 60, 0});
    t.End();
    const std::vector<uint8_t> smf = MakeSmf(0, 96, {t});
    player.AllocateBuffers();
    player.SetTempo(200);
    ASSERT_TRUE(player.ParseSmf(smf));
    ASSERT_EQ(player.FillBuffer(0, true), TMidiM::fillOk);
    const std::vector<TStreamEvent> first = Converted(player, 0);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0].Event, 250000u | 0x01000000u) << "500,000 µs at 200 %";
    // Division 96 at 500,000 µs: 240 ms are 46 ticks; a buffer ends at the second offer past
    // that span, so it holds the events of ticks 0..48 and one more.
    EXPECT_EQ(player.TickLimit(), 46u);
    uint32_t span = 0;
    for (size_t k = 1; k < first.size(); ++k) span += first[k].Delta;
    EXPECT_GT(span, 46u);
    EXPECT_LE(span, 72u);
    // The next buffer goes on where this one stopped: together they hold every event.
    ASSERT_EQ(player.FillBuffer(1, false), TMidiM::fillOk);
    const std::vector<TStreamEvent> second = Converted(player, 1);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second[0].Delta, 24u);
}

TEST_F(MidiTest, APlayedSongReachesTheOutputAtItsTimesAndEnds) {
    // Two quarters at 120 bpm, then the tempo doubles for two more.
    TSmfTrack t;
    t.Tempo(0, 500000).Ev(0, {0x90, 60, 100}).Ev(96, {0x80, 60, 0}).Tempo(0, 250000).Ev(0, {0x90, 64, 100}).Ev(96, {0x80, 64, 0}).End();
    player.Loop = false;
    player.Play(Song(MakeSmf(0, 96, {t})));
    ASSERT_TRUE(player.IsPlaying());
    ASSERT_NE(Out(), nullptr);
    Run(kQuarter * 3);
    const auto notes = Notes();
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_EQ(notes[0].Frame, 0);
    EXPECT_NEAR(double(notes[1].Frame), kQuarter, 1);
    EXPECT_NEAR(double(notes[2].Frame), kQuarter, 1);
    EXPECT_NEAR(double(notes[3].Frame), kQuarter * 1.5, 1);
    EXPECT_EQ(notes[3].Message & 0xFF, 0x80u);
    // The song ended by itself: not playing; the next call lets the device go.
    EXPECT_FALSE(player.IsPlaying());
    player.Stop();
    EXPECT_EQ(player.Output(), nullptr);
}

TEST_F(MidiTest, ALoopingSongStartsAgainAtTickZeroWithoutAGap) {
    TSmfTrack t;
    t.Tempo(0, 500000).Ev(0, {0x90, 60, 100}).Ev(96, {0x80, 60, 0}).End(96);
    player.Loop = true;
    player.Play(Song(MakeSmf(0, 96, {t})));
    Run(kQuarter * 7);
    std::vector<int64_t> onsets;
    for (const auto& e : Notes())
        if ((e.Message & 0xF0) == 0x90) onsets.push_back(e.Frame);
    // The next pass starts right after the last event (the time the end of the track adds is not
    // waited for): a note every quarter.
    ASSERT_GE(onsets.size(), 5u);
    for (size_t k = 0; k < 5; ++k) EXPECT_NEAR(double(onsets[k]), double(k) * kQuarter, 2) << k;
    EXPECT_TRUE(player.IsPlaying());
    player.Stop();
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(player.Output(), nullptr) << "the device is closed after every stop";
    EXPECT_GT(notesOff, 0) << "a stop silences the synthesizer";
}

TEST_F(MidiTest, TempoPercentPauseAndVolume) {
    TSmfTrack t;
    t.Tempo(0, 500000).Ev(0, {0x90, 60, 100}).Ev(96, {0x80, 60, 0}).End();
    player.Loop = false;
    player.Play(Song(MakeSmf(0, 96, {t})));
    ASSERT_NE(Out(), nullptr);
    // 1 % is ignored, 100 % at 100 % changes nothing, 200 % halves the stream tempo.
    player.SetTempo(1);
    EXPECT_EQ(Out()->CurrentTempo(), 500000u);
    player.SetTempo(100);
    EXPECT_EQ(Out()->CurrentTempo(), 500000u);
    Run(512);
    player.SetTempo(200);
    EXPECT_EQ(Out()->CurrentTempo(), 250000u);
    EXPECT_EQ(player.TempoPercent(), 200);
    // Paused: nothing plays; resumed: the note-off comes a quarter at 200 % later (half the time).
    player.SetPaused(true);
    Run(kQuarter * 4);
    EXPECT_EQ(Notes().size(), 1u);
    player.SetPaused(false);
    Run(kQuarter);
    const auto notes = Notes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_NEAR(double(notes[1].Frame), 512 + kQuarter * 4 + (kQuarter - 512) / 2.0 , 2);

    // The volume applies to the program's own output: 4096 is the output's volume at first use.
    struct Case {
        int percent, left, right, outLeft, outRight;
    };
    for (const Case& c : {Case{100, 4096, 4096, 0xFFFF, 0xFFFF}, Case{100, 2048, 2048, 0x7FFF, 0x7FFF},
                          Case{50, 4096, 0, 0x7FFF, 0}, Case{-1, 9000, 1024, 0xFFFF, 0x3FFF}}) {
        App().VolumePercent = c.percent;
        player.SetVolume(c.left, c.right);
        EXPECT_EQ(Out()->OutputVolumeLeft(), c.outLeft) << c.percent << " " << c.left;
        EXPECT_EQ(Out()->OutputVolumeRight(), c.outRight) << c.percent << " " << c.right;
    }
}

// Hostile files never hang and never play; files cut short play what they hold.
TEST_F(MidiTest, DamagedFilesAreRefusedOrPlayWhatTheyHold) {
    TSmfTrack good;
    good.Ev(0, {0x90, 60, 100}).Ev(96, {0x80, 60, 0}).End();
    const std::vector<uint8_t> valid = MakeSmf(0, 96, {good});
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool parses;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, false});
    cases.push_back({"no head", std::vector<uint8_t>(valid.begin() + 4, valid.end()), false});
    {
        std::vector<uint8_t> b = valid;
        b[7] = 5; // head length 5
        cases.push_back({"short head", b, false});
    }
    {
        std::vector<uint8_t> b = valid;
        b[14] = 'X'; // "XTrk"
        cases.push_back({"other chunk", b, false});
    }
    {
        std::vector<uint8_t> b = valid;
        b[10] = 0xFF, b[11] = 0xFF; // 65,535 tracks in a file of one
        cases.push_back({"absurd track count", b, false});
    }
    {
        std::vector<uint8_t> b = valid;
        b[18] = 0x7F; // track length far beyond the file
        cases.push_back({"absurd track length", b, false});
    }
    {
        TSmfTrack t;
        t.Ev(0, {0x90, 60, 100}).Ev(10, {0xF0, 0x8F, 0xFF, 0xFF, 0x7F}); // SysEx of 4 GB
        cases.push_back({"absurd SysEx", MakeSmf(0, 96, {t}), true});
    }
    {
        TSmfTrack t;
        t.Ev(0, {60, 100}); // data byte without a status
        cases.push_back({"no running status", MakeSmf(0, 96, {t}), true});
    }
    {
        std::vector<uint8_t> b = valid;
        b.resize(b.size() - 3); // cut inside the track: its declared length is longer
        cases.push_back({"truncated track", b, false});
    }
    for (const Case& c : cases) {
        TMidiM m;
        m.AllocateBuffers();
        EXPECT_EQ(m.ParseSmf(c.bytes), c.parses) << c.name;
        // Played for a while, looping, through the player: it ends or plays on, never hangs.
        log.clear();
        player.Loop = true;
        player.Play(Song(c.bytes));
        Run(kQuarter * 2);
        player.Stop();
        EXPECT_FALSE(player.IsPlaying()) << c.name;
        if (!c.parses) EXPECT_TRUE(log.empty()) << c.name;
    }
}

// A looping song whose events take no time (a tempo of 0, or every event on tick 0) must not
// hold a step of the output forever.
TEST_F(MidiTest, ALoopingSongWithoutDurationDoesNotHang) {
    TSmfTrack zeroTempo, oneTick;
    zeroTempo.Tempo(0, 0).Ev(0, {0x90, 60, 100}).Ev(96, {0x80, 60, 0}).End();
    oneTick.Ev(0, {0x90, 60, 100}).Ev(0, {0x80, 60, 0}).End();
    for (const TSmfTrack& t : {zeroTempo, oneTick}) {
        player.Loop = true;
        player.Play(Song(MakeSmf(0, 96, {t})));
        Run(kQuarter);
        EXPECT_TRUE(player.IsPlaying());
        player.Stop();
    }
}

} // namespace
