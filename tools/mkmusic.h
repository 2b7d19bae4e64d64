// The show's music: a score synthesised here and encoded as Ogg Vorbis.
#pragma once
#include <string>
#include <vector>

constexpr int MUSIC_RATE = 44100;
extern const double MUSIC_SECONDS;  // 131.5

// The score as interleaved stereo samples, -1..1.
std::vector<float> MUSIC_SYNTH();
// Encodes interleaved stereo samples into an Ogg Vorbis file with a fixed stream
// serial number and fixed comments, so the bytes depend on the samples alone.
void MUSIC_ENCODE(const std::vector<float>& samples, const std::string& path);
