// Plays a GYM or VGM log through libgme's chip models and writes what it
// sounds like as a WAV file: the chip's own render, the reference a
// conversion's MIDI file is held to.
//   render-log LOG OUT.wav [SECONDS] [VOICES]
// VOICES, if given, names the chip voices heard by number from 0 (as
// libgme numbers them: the FM channels, then the PSG's), such as "1" or
// "0,3"; the others are muted.
#include <gme/gme.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;

void Put16(std::ofstream& out, std::uint16_t value) {
  const char bytes[2] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
  out.write(bytes, 2);
}
void Put32(std::ofstream& out, std::uint32_t value) {
  Put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
  Put16(out, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: render-log LOG OUT.wav [SECONDS] [VOICES]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<char> log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && in.fail()) {
    std::fprintf(stderr, "render-log: cannot read '%s'\n", argv[1]);
    return 1;
  }
  // By its header, else by its name: a GYM log without its header has none.
  gme_type_t type = log.size() >= 4 ? gme_identify_extension(gme_identify_header(log.data())) : nullptr;
  if (type == nullptr) type = gme_identify_extension(argv[1]);
  Music_Emu* emu = type != nullptr ? gme_new_emu(type, kRate) : nullptr;
  if (emu == nullptr) {
    std::fprintf(stderr, "render-log: '%s' is no log libgme plays\n", argv[1]);
    return 1;
  }
  if (const char* error = gme_load_data(emu, log.data(), static_cast<long>(log.size()))) {
    std::fprintf(stderr, "render-log: '%s': %s\n", argv[1], error);
    gme_delete(emu);
    return 1;
  }
  const double seconds = argc > 3 ? std::atof(argv[3]) : 30;
  if (argc > 4) {
    int heard = 0;
    std::stringstream voices(argv[4]);
    for (std::string voice; std::getline(voices, voice, ',');) heard |= 1 << std::atoi(voice.c_str());
    gme_mute_voices(emu, ~heard);
  }
  gme_ignore_silence(emu, 1);
  if (const char* error = gme_start_track(emu, 0)) {
    std::fprintf(stderr, "render-log: '%s': %s\n", argv[1], error);
    gme_delete(emu);
    return 1;
  }
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  std::vector<short> samples(frames * 2);
  for (std::size_t at = 0; at < samples.size();) {
    const int count = static_cast<int>(std::min<std::size_t>(8192, samples.size() - at));
    if (const char* error = gme_play(emu, count, samples.data() + at)) {
      std::fprintf(stderr, "render-log: '%s': %s\n", argv[1], error);
      gme_delete(emu);
      return 1;
    }
    at += static_cast<std::size_t>(count);
  }
  gme_delete(emu);
  std::ofstream out(argv[2], std::ios::binary);
  const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  Put32(out, 36 + bytes);
  out.write("WAVEfmt ", 8);
  Put32(out, 16);
  Put16(out, 1);
  Put16(out, 2);
  Put32(out, kRate);
  Put32(out, kRate * 4);
  Put16(out, 4);
  Put16(out, 16);
  out.write("data", 4);
  Put32(out, bytes);
  for (const short sample : samples) Put16(out, static_cast<std::uint16_t>(sample));
  if (!out) {
    std::fprintf(stderr, "render-log: cannot write '%s'\n", argv[2]);
    return 1;
  }
  return 0;
}
