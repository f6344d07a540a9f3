// The SoundFont encoder read back chunk by chunk and field by field, as the
// format lays them out: what a synth's loader reads.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "soundfont/sound_font.h"

namespace {

using velmora::soundfont::Bank;
using velmora::soundfont::Generator;

std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::string Text(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(b.data() + at), size);
  return text.substr(0, text.find('\0'));
}

// Every chunk of the file by its tag, with its data's place, found by
// walking the RIFF structure: a chunk whose size runs past its list fails.
struct Chunks {
  std::map<std::string, std::pair<std::size_t, std::size_t>> Of;  // tag -> (start, size)
  std::vector<std::string> Lists;
};

void Walk(const std::vector<std::uint8_t>& b, std::size_t from, std::size_t to, Chunks& chunks) {
  std::size_t at = from;
  while (at < to) {
    ASSERT_LE(at + 8, to) << "a chunk's head runs past its list";
    const std::string tag = Text(b, at, 4);
    const std::size_t size = U32(b, at + 4);
    ASSERT_LE(at + 8 + size, to) << tag << " runs past its list";
    if (tag == "LIST") {
      chunks.Lists.push_back(Text(b, at + 8, 4));
      Walk(b, at + 12, at + 8 + size, chunks);
    } else {
      chunks.Of[tag] = {at + 8, size};
    }
    at += 8 + size + (size % 2);
  }
  EXPECT_EQ(at, to);
}

Bank TwoPresets() {
  Bank bank;
  bank.Name = "Test bank";
  velmora::soundfont::Sample held;
  held.Name = "a name far longer than twenty characters";
  held.Data = {1, -2, 3, -4, 5, -6, 7, -8, 9, -10, 11, -12};
  held.Rate = 22050;
  held.RootKey = 57;
  held.Correction = -12;
  held.Loop = {{2, 10}};
  velmora::soundfont::Sample struck;
  struck.Name = "struck";
  struck.Data = {100, 200, 300};
  bank.Samples = {held, struck};
  velmora::soundfont::Zone low{.LowKey = 0, .HighKey = 59, .Sample = 0,
                               .Generators = {{Generator::ReleaseVolEnv, -1200}, {Generator::SampleModes, 1}},
                               .Modulators = {}};
  velmora::soundfont::Zone high{.LowKey = 60, .HighKey = 127, .LowVelocity = 10, .HighVelocity = 100, .Sample = 1,
                                .Generators = {{Generator::ExclusiveClass, 3}},
                                .Modulators = {velmora::soundfont::kVelocityAsAmplitude}};
  bank.Instruments = {{"Organ", {low, high}, {velmora::soundfont::kVolumeToAttenuation}}, {"Kit", {high}, {}}};
  bank.Presets = {{"Organ", 2, 19, 0}, {"Kit", 128, 0, 1}};
  return bank;
}

TEST(SoundFont, EveryChunkIsWhereTheFormatPutsIt) {
  const std::vector<std::uint8_t> file = velmora::soundfont::EncodeSoundFont(TwoPresets());
  ASSERT_GE(file.size(), 12u);
  EXPECT_EQ(Text(file, 0, 4), "RIFF");
  EXPECT_EQ(U32(file, 4), file.size() - 8);
  EXPECT_EQ(Text(file, 8, 4), "sfbk");
  Chunks chunks;
  Walk(file, 12, file.size(), chunks);
  EXPECT_EQ(chunks.Lists, (std::vector<std::string>{"INFO", "sdta", "pdta"}));
  for (const char* tag : {"ifil", "isng", "INAM", "smpl", "phdr", "pbag", "pmod", "pgen", "inst", "ibag", "imod", "igen", "shdr"}) {
    EXPECT_TRUE(chunks.Of.contains(tag)) << tag;
  }
  const auto [ifil, ifilSize] = chunks.Of["ifil"];
  EXPECT_EQ(ifilSize, 4u);
  EXPECT_EQ(U16(file, ifil), 2);
  EXPECT_EQ(U16(file, ifil + 2), 1);
  EXPECT_EQ(Text(file, chunks.Of["INAM"].first, chunks.Of["INAM"].second), "Test bank");
  EXPECT_EQ(chunks.Of["INAM"].second % 2, 0u);

  // Presets: two and the terminal one, whose bag index is the count of bags.
  const auto [phdr, phdrSize] = chunks.Of["phdr"];
  ASSERT_EQ(phdrSize, 3 * 38u);
  EXPECT_EQ(Text(file, phdr, 20), "Organ");
  EXPECT_EQ(U16(file, phdr + 20), 19);  // program
  EXPECT_EQ(U16(file, phdr + 22), 2);   // bank
  EXPECT_EQ(U16(file, phdr + 38 + 22), 128);
  EXPECT_EQ(Text(file, phdr + 76, 20), "EOP");
  EXPECT_EQ(U16(file, phdr + 76 + 24), 2);
  // Each preset's one zone names its instrument, the last generator.
  const auto [pgen, pgenSize] = chunks.Of["pgen"];
  ASSERT_EQ(pgenSize, 3 * 4u);
  EXPECT_EQ(U16(file, pgen), 41);
  EXPECT_EQ(U16(file, pgen + 2), 0);
  EXPECT_EQ(U16(file, pgen + 6), 1);

  // The first instrument: a global zone of its modulators, then its two zones.
  const auto [inst, instSize] = chunks.Of["inst"];
  ASSERT_EQ(instSize, 3 * 22u);
  EXPECT_EQ(U16(file, inst + 20), 0);
  EXPECT_EQ(U16(file, inst + 22 + 20), 3);
  EXPECT_EQ(U16(file, inst + 44 + 20), 4);  // the terminal's: every bag
  const auto [ibag, ibagSize] = chunks.Of["ibag"];
  ASSERT_EQ(ibagSize, 5 * 4u);
  const auto [igen, igenSize] = chunks.Of["igen"];
  const auto [imod, imodSize] = chunks.Of["imod"];
  ASSERT_EQ(imodSize, 4 * 10u);  // the global one, two zones' own and the terminal
  EXPECT_EQ(U16(file, imod), 0x0587);
  EXPECT_EQ(U16(file, imod + 2), 48);
  EXPECT_EQ(static_cast<std::int16_t>(U16(file, imod + 4)), 0);
  EXPECT_EQ(U16(file, imod + 10 + 4), 480);
  // Zone by zone: the key range first, the velocity range where it is not all, the sample last.
  std::vector<std::vector<std::pair<int, int>>> zones;
  for (std::size_t z = 0; z + 1 < ibagSize / 4; ++z) {
    std::vector<std::pair<int, int>>& zone = zones.emplace_back();
    for (std::size_t g = U16(file, ibag + 4 * z); g < U16(file, ibag + 4 * (z + 1)); ++g) {
      zone.push_back({U16(file, igen + 4 * g), static_cast<std::int16_t>(U16(file, igen + 4 * g + 2))});
    }
  }
  EXPECT_EQ(U16(file, ibag + 16), igenSize / 4 - 1);
  ASSERT_EQ(zones.size(), 4u);
  EXPECT_TRUE(zones[0].empty());
  EXPECT_EQ(zones[1], (std::vector<std::pair<int, int>>{{43, 59 << 8}, {38, -1200}, {54, 1}, {53, 0}}));
  EXPECT_EQ(zones[2], (std::vector<std::pair<int, int>>{{43, 60 | (127 << 8)}, {44, 10 | (100 << 8)}, {57, 3}, {53, 1}}));

  // Samples: each followed by 46 zero points, its loop within it.
  const auto [smpl, smplSize] = chunks.Of["smpl"];
  EXPECT_EQ(smplSize, 2 * (12 + 46 + 3 + 46u));
  EXPECT_EQ(static_cast<std::int16_t>(U16(file, smpl + 2)), -2);
  for (std::size_t i = 12; i < 58; ++i) EXPECT_EQ(U16(file, smpl + 2 * i), 0) << i;
  EXPECT_EQ(U16(file, smpl + 2 * 58), 100);
  const auto [shdr, shdrSize] = chunks.Of["shdr"];
  ASSERT_EQ(shdrSize, 3 * 46u);
  EXPECT_EQ(Text(file, shdr, 20), "a name far longer t");
  EXPECT_EQ(U32(file, shdr + 20), 0u);
  EXPECT_EQ(U32(file, shdr + 24), 12u);
  EXPECT_EQ(U32(file, shdr + 28), 2u);
  EXPECT_EQ(U32(file, shdr + 32), 10u);
  EXPECT_EQ(U32(file, shdr + 36), 22050u);
  EXPECT_EQ(file[shdr + 40], 57);
  EXPECT_EQ(static_cast<std::int8_t>(file[shdr + 41]), -12);
  EXPECT_EQ(U16(file, shdr + 44), 1);  // mono
  EXPECT_EQ(U32(file, shdr + 46 + 20), 58u);
  EXPECT_EQ(U32(file, shdr + 46 + 24), 61u);
  EXPECT_EQ(Text(file, shdr + 92, 20), "EOS");
}

TEST(SoundFont, TimecentsAreTheFormatsWithinItsRange) {
  EXPECT_EQ(velmora::soundfont::Timecents(1.0), 0);
  EXPECT_EQ(velmora::soundfont::Timecents(2.0), 1200);
  EXPECT_EQ(velmora::soundfont::Timecents(0.5), -1200);
  EXPECT_EQ(velmora::soundfont::Timecents(0.0), -12000);
  EXPECT_EQ(velmora::soundfont::Timecents(1e-9), -12000);
  EXPECT_EQ(velmora::soundfont::Timecents(1e9), 8000);
}

}  // namespace
