// The MIDI player's reading: a generated format 1 file of 16 tracks and 100,000 events is parsed
// and merged by tick into stream buffers (the work the player does while a song plays, here all at
// once), beside libsmf loading the same bytes and walking its events in time order in the same
// run (when it was found at build time; libsmf-dev is needed for nothing else).
// Usage: bench_midi [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/BenchRounds.h"
#include "media/MidiM.h"

#ifdef PICTAVO_LIBSMF
#include <smf.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a) { return std::chrono::duration<double>(Clock::now() - a).count(); }

void PutVarLen(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t b[5];
    int n = 0;
    do {
        b[n++] = uint8_t(v & 0x7F);
        v >>= 7;
    } while (v);
    while (n-- > 0) out.push_back(uint8_t(b[n] | (n ? 0x80 : 0)));
}
void PutBe(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int k = bytes - 1; k >= 0; --k) out.push_back(uint8_t(v >> (8 * k)));
}

// 16 tracks: a tempo track, then 15 tracks of notes on their own channels with running status,
// controller changes and a lyric now and then; 100,000 events in all.
std::vector<uint8_t> MakeSong() {
    constexpr int kTracks = 16, kEvents = 100000;
    std::vector<uint8_t> out = {'M', 'T', 'h', 'd'};
    PutBe(out, 6, 4);
    PutBe(out, 1, 2);
    PutBe(out, kTracks, 2);
    PutBe(out, 480, 2);
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int t = 0; t < kTracks; ++t) {
        std::vector<uint8_t> body;
        uint8_t running = 0;
        const int events = t == 0 ? 100 : (kEvents - 100) / (kTracks - 1);
        for (int e = 0; e < events; ++e) {
            if (t == 0) {
                PutVarLen(body, e ? 960 : 0);
                body.insert(body.end(), {0xFF, 0x51, 0x03});
                PutBe(body, 400000 + next() % 200000, 3);
                continue;
            }
            const uint8_t ch = uint8_t(t - 1);
            PutVarLen(body, next() % 120);
            const unsigned kind = next() % 16;
            if (kind == 0) {
                body.insert(body.end(), {uint8_t(0xB0 | ch), 7, uint8_t(next() % 128)});
                running = uint8_t(0xB0 | ch);
            } else if (kind == 1) {
                body.insert(body.end(), {0xFF, 0x05, 0x02, 'l', 'a'});
                running = 0; // a meta event ends the running status for other readers
            } else {
                // Notes go on with the running status where they can.
                if (running != (0x90 | ch)) body.push_back(running = uint8_t(0x90 | ch));
                body.insert(body.end(), {uint8_t(36 + next() % 60), uint8_t(kind & 1 ? 0 : 90)});
            }
        }
        PutVarLen(body, 0);
        body.insert(body.end(), {0xFF, 0x2F, 0x00});
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        PutBe(out, uint32_t(body.size()), 4);
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::vector<uint8_t> song = MakeSong();
    bench::PrintLoad("at the start");
    std::printf("song    %zu bytes, 16 tracks, 100,000 events; medians of %d interleaved rounds (range)\n", song.size(),
                rounds);
    std::vector<double> ours, theirs;
    long long events = 0, smfEvents = 0;
    bool failed = false;
    auto runOurs = [&] {
        const auto start = Clock::now();
        TMidiM player;
        player.Loop = false;
        player.AllocateBuffers();
        events = 0;
        if (!player.ParseSmf(song)) {
            failed = true;
            return;
        }
        for (bool first = true;; first = false) {
            const TMidiM::TFill fill = player.FillBuffer(0, first);
            if (fill != TMidiM::fillOk) break;
            events += player.BufferUsed(0) / 12;
        }
        ours.push_back(Seconds(start) * 1e3);
    };
#ifdef PICTAVO_LIBSMF
    auto runSmf = [&] {
        const auto start = Clock::now();
        smf_t* smf = smf_load_from_memory(song.data(), int(song.size()));
        if (!smf) {
            failed = true;
            return;
        }
        smfEvents = 0;
        while (smf_event_t* e = smf_get_next_event(smf)) {
            if (!smf_event_is_metadata(e)) ++smfEvents;
        }
        smf_delete(smf);
        theirs.push_back(Seconds(start) * 1e3);
    };
#endif
    for (int r = 0; r < rounds && !failed; ++r) {
#ifdef PICTAVO_LIBSMF
        if (r % 2) runSmf();
        runOurs();
        if (!(r % 2)) runSmf();
#else
        runOurs();
#endif
    }
    if (failed) {
        std::printf("the song did not parse\n");
        return 1;
    }
    const bench::TStat o = bench::Stat(ours);
    std::printf("ours    parse and merge: %s ms  (%lld stream events, %.1f M events/s)\n", bench::Text(o, "%.3f").c_str(),
                events, double(events) / o.Median * 1e3 / 1e6);
#ifdef PICTAVO_LIBSMF
    const bench::TStat t = bench::Stat(theirs);
    std::printf("libsmf  load and walk:   %s ms  (%lld events, %.1f M events/s; ours %.1f x faster)\n",
                bench::Text(t, "%.3f").c_str(), smfEvents, double(smfEvents) / t.Median * 1e3 / 1e6, t.Median / o.Median);
#else
    (void)smfEvents;
    (void)theirs;
    std::printf("libsmf  not found at build time: no comparison (apt-get install libsmf-dev)\n");
#endif
    bench::PrintLoad("at the end");
    return 0;
}
