// The tone in a recording of a sound server's monitor (raw 16-bit stereo at 44,100 Hz): where
// its left channel is loud, how many cycles it has, its pitch and how long it sounds.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testproc {

struct TToneFound {
    bool Found = false;   // loud samples with more than 10 cycles between them
    size_t Rising = 0;    // rising zero crossings from the first loud sample to the last
    double Seconds = 0;   // the time of its whole cycles
    double Pitch = 0;     // Hz, from the cycles within a tenth of the median period
    int Peak = 0;         // the loudest left sample
};

// Samples louder than level mark the tone. A loaded machine may let the output run dry for a
// moment, which puts a stretch of silence into the tone or drops part of it: the time it sounds
// is judged by its cycles (periods up to 1.5 times the median), not by the distance from its
// first to its last sample, and the pitch by the spacing of the whole cycles that arrived (a cut
// cycle is left out), never by how many cycles arrived.
inline TToneFound ToneIn(const std::string& recording, int level) {
    TToneFound tone;
    std::ifstream in(recording, std::ios::binary);
    std::vector<int16_t> pcm(size_t(std::filesystem::file_size(recording) / 2));
    in.read(reinterpret_cast<char*>(pcm.data()), std::streamsize(pcm.size() * 2));
    std::vector<int> left;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) left.push_back(pcm[i]);
    size_t first = 0, last = 0;
    bool loud = false;
    for (size_t i = 0; i < left.size(); ++i)
        if (std::abs(left[i]) > level) {
            if (!loud) first = i;
            last = i;
            loud = true;
        }
    if (!loud) return tone;
    std::vector<size_t> rising;
    for (size_t i = first + 1; i <= last; ++i)
        if (left[i - 1] < 0 && left[i] >= 0) rising.push_back(i);
    tone.Rising = rising.size();
    if (rising.size() <= 10) return tone;
    std::vector<size_t> periods;
    for (size_t k = 1; k < rising.size(); ++k) periods.push_back(rising[k] - rising[k - 1]);
    std::vector<size_t> sorted = periods;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double period = double(sorted[sorted.size() / 2]);
    double sounding = 0, whole = 0;
    int cycles = 0;
    for (size_t p : periods) {
        if (double(p) < 1.5 * period) sounding += double(p);
        if (std::abs(double(p) - period) <= 0.1 * period) {
            whole += double(p);
            ++cycles;
        }
    }
    tone.Found = true;
    tone.Seconds = sounding / 44100.0;
    tone.Pitch = whole > 0 ? cycles * 44100.0 / whole : 0;
    for (size_t i = first; i <= last; ++i) tone.Peak = std::max(tone.Peak, std::abs(left[i]));
    return tone;
}

} // namespace testproc
