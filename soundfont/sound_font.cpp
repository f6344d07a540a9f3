/*
 * Encodes a bank as a SoundFont 2 file in memory: a RIFF chunk holding the INFO, sdta and pdta
 * lists. Records refer to each other by index, from preset to instrument to zone to sample, so
 * each table is written in the same order as the bank's own vectors. The sample data goes out
 * first and notes where each sample starts, which the sample headers at the end need. Each table
 * in pdta closes with a terminal record, which marks where the last real entry's range stops.
 */
#include "soundfont/sound_font.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace velmora::soundfont {
namespace {

// The generators the format wants first and last in a zone.
constexpr std::uint16_t kKeyRange = 43, kVelocityRange = 44, kInstrumentId = 41, kSampleId = 53;
// Zero points after each sample, for the synth's interpolation.
constexpr std::size_t kPadding = 46;
constexpr std::size_t kNameSize = 20;

// A growing little-endian buffer. Open chunks are remembered as offsets, not pointers, because the
// vector may move its storage while a chunk is filled.
class Bytes {
 public:
  void U8(std::uint32_t v) { out_.push_back(static_cast<std::uint8_t>(v)); }
  void U16(std::uint32_t v) {
    U8(v & 0xFF);
    U8((v >> 8) & 0xFF);
  }
  void U32(std::uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void Tag(std::string_view tag) { out_.insert(out_.end(), tag.begin(), tag.end()); }
  // A fixed field of text, NUL-padded; the last byte is always NUL.
  void Name(std::string_view name) {
    // A name keeps at most 19 bytes; a longer one is cut so that the last stays zero.
    for (std::size_t i = 0; i < kNameSize; ++i) U8(i + 1 < kNameSize && i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
  }
  // Begins a chunk; End closes it with its size and its pad byte.
  std::size_t Begin(std::string_view tag) {
    Tag(tag);
    U32(0);
    return out_.size();
  }
  // `start` is the offset just after the size field, so the size is patched into the four bytes
  // before it. The pad byte is not counted: five bytes of content store 5 and take six. Inner
  // chunks must be ended before the one around them, or the outer size would miss their bytes.
  void End(std::size_t start) {
    const auto size = static_cast<std::uint32_t>(out_.size() - start);
    for (int i = 0; i < 4; ++i) out_[start - 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
    if (size % 2 != 0) U8(0);
  }
  // The offset returned lies before the kind, so the list's size counts those four bytes too.
  std::size_t List(std::string_view kind) {
    const std::size_t start = Begin("LIST");
    Tag(kind);
    return start;
  }
  void Text(std::string_view tag, std::string_view text) {
    const std::size_t start = Begin(tag);
    Tag(text);
    U8(0);
    // This zero is part of the content and is counted in the size, unlike the pad byte of End:
    // "Bank" with its NUL is 5 bytes and becomes 6, while "EMU8000" with its NUL is already 8.
    if ((out_.size() - start) % 2 != 0) U8(0);  // the format's strings are even in length
    End(start);
  }
  std::vector<std::uint8_t>& Out() { return out_; }

 private:
  std::vector<std::uint8_t> out_;
};

// A zone's generators in the order the format wants: the ranges first.
struct ZoneRecord {
  std::vector<std::pair<std::uint16_t, std::uint16_t>> Generators;
  std::vector<Modulator> Modulators;
};

// The order matters to readers: the key range has to come first, the velocity range right after
// it, and the sample last, since it ends the zone's generators. A range holds its low end in the
// low byte: keys 36 to 59 give 36 + 59 * 256 = 15140.
ZoneRecord RecordOf(const Zone& zone) {
  ZoneRecord record;
  record.Generators.push_back({kKeyRange, static_cast<std::uint16_t>(zone.LowKey | (zone.HighKey << 8))});
  // The full range is what a zone has by default, so it is left out.
  if (zone.LowVelocity != 0 || zone.HighVelocity != 127) {
    record.Generators.push_back({kVelocityRange, static_cast<std::uint16_t>(zone.LowVelocity | (zone.HighVelocity << 8))});
  }
  for (const auto& [generator, amount] : zone.Generators) {
    record.Generators.push_back({static_cast<std::uint16_t>(generator), static_cast<std::uint16_t>(amount)});
  }
  record.Generators.push_back({kSampleId, static_cast<std::uint16_t>(zone.Sample)});
  record.Modulators = zone.Modulators;
  return record;
}

// Writes the three chunks that describe zones, walking the same zones in the same order each time.
// A bag holds only the index of its zone's first generator and first modulator; the zone ends
// where the next bag begins. Zones with 3 and 2 generators give the generator indices 0, 3 and 5,
// the last from the closing bag.
void WriteZones(Bytes& out, const std::vector<std::vector<ZoneRecord>>& owners, std::string_view bagTag,
                std::string_view modTag, std::string_view genTag) {
  std::size_t generators = 0, modulators = 0;
  std::size_t chunk = out.Begin(bagTag);
  for (const auto& zones : owners) {
    for (const ZoneRecord& zone : zones) {
      out.U16(static_cast<std::uint32_t>(generators));
      out.U16(static_cast<std::uint32_t>(modulators));
      generators += zone.Generators.size();
      modulators += zone.Modulators.size();
    }
  }
  out.U16(static_cast<std::uint32_t>(generators));
  out.U16(static_cast<std::uint32_t>(modulators));
  out.End(chunk);
  chunk = out.Begin(modTag);
  for (const auto& zones : owners) {
    for (const ZoneRecord& zone : zones) {
      for (const Modulator& m : zone.Modulators) {
        out.U16(m.Source);
        out.U16(m.Destination);
        out.U16(static_cast<std::uint16_t>(m.Amount));
        out.U16(m.AmountSource);
        out.U16(m.Transform);
      }
    }
  }
  // The terminal modulator: five 16-bit fields, all zero.
  for (int i = 0; i < 5; ++i) out.U16(0);
  out.End(chunk);
  chunk = out.Begin(genTag);
  for (const auto& zones : owners) {
    for (const ZoneRecord& zone : zones) {
      for (const auto& [oper, amount] : zone.Generators) {
        out.U16(oper);
        out.U16(amount);
      }
    }
  }
  out.U32(0);
  out.End(chunk);
}

}  // namespace

// 1200 timecents are a doubling: 1 s gives 0, 0.5 s gives -1200 and 2 s gives 1200. The negated
// test sends NaN, as well as zero and negative times, to the shortest value, about 1 ms.
std::int16_t Timecents(double seconds) {
  if (!(seconds > 0)) return -12000;
  return static_cast<std::int16_t>(std::clamp(std::lround(1200.0 * std::log2(seconds)), -12000L, 8000L));
}

std::vector<std::uint8_t> EncodeSoundFont(const Bank& bank) {
  Bytes out;
  const std::size_t riff = out.Begin("RIFF");
  out.Tag("sfbk");

  std::size_t list = out.List("INFO");
  std::size_t chunk = out.Begin("ifil");
  out.U16(2);
  out.U16(1);
  out.End(chunk);
  out.Text("isng", "EMU8000");
  // At most 255 bytes of the name, so that with its NUL it stays within 256.
  out.Text("INAM", bank.Name.empty() ? std::string_view("Bank") : std::string_view(bank.Name).substr(0, 255));
  out.End(list);

  // Each sample's place in the sample data, with its padding after it.
  std::vector<std::uint32_t> starts;
  list = out.List("sdta");
  chunk = out.Begin("smpl");
  // Counted in sample points, not bytes: after a sample of 100 points the next one starts at 146.
  std::uint32_t at = 0;
  for (const Sample& sample : bank.Samples) {
    starts.push_back(at);
    for (const std::int16_t value : sample.Data) out.U16(static_cast<std::uint16_t>(value));
    for (std::size_t i = 0; i < kPadding; ++i) out.U16(0);
    at += static_cast<std::uint32_t>(sample.Data.size() + kPadding);
  }
  out.End(chunk);
  out.End(list);

  list = out.List("pdta");
  // Each preset is one zone of its instrument, over every key.
  chunk = out.Begin("phdr");
  for (std::size_t p = 0; p < bank.Presets.size(); ++p) {
    const Preset& preset = bank.Presets[p];
    out.Name(preset.Name);
    out.U16(preset.Program);
    out.U16(preset.Bank);
    // The preset's first bag. Each preset has exactly one zone, so its bag index is its own index,
    // and the closing record's is the number of presets.
    out.U16(static_cast<std::uint32_t>(p));
    out.U32(0);
    out.U32(0);
    out.U32(0);
  }
  out.Name("EOP");
  out.U16(0);
  out.U16(0);
  out.U16(static_cast<std::uint32_t>(bank.Presets.size()));
  out.U32(0);
  out.U32(0);
  out.U32(0);
  out.End(chunk);
  std::vector<std::vector<ZoneRecord>> presetZones;
  for (const Preset& preset : bank.Presets) {
    // With no key range in it, the zone covers the whole keyboard.
    presetZones.push_back({ZoneRecord{{{kInstrumentId, static_cast<std::uint16_t>(preset.Instrument)}}, {}}});
  }
  WriteZones(out, presetZones, "pbag", "pmod", "pgen");

  // An instrument's modulators go in a global zone of their own before its zones.
  std::vector<std::vector<ZoneRecord>> instrumentZones;
  // Built before the headers because these need the number of zones. The modulators' zone has no
  // sample, which together with its first place is how readers know it as global.
  for (const Instrument& instrument : bank.Instruments) {
    std::vector<ZoneRecord>& zones = instrumentZones.emplace_back();
    if (!instrument.Modulators.empty()) zones.push_back({{}, instrument.Modulators});
    for (const Zone& zone : instrument.Zones) zones.push_back(RecordOf(zone));
  }
  chunk = out.Begin("inst");
  std::size_t bags = 0;
  for (std::size_t i = 0; i < bank.Instruments.size(); ++i) {
    out.Name(bank.Instruments[i].Name);
    out.U16(static_cast<std::uint32_t>(bags));
    // Counts the global zone too: an instrument with modulators and two zones takes three bags, so
    // the next one starts three further on.
    bags += instrumentZones[i].size();
  }
  out.Name("EOI");
  out.U16(static_cast<std::uint32_t>(bags));
  out.End(chunk);
  WriteZones(out, instrumentZones, "ibag", "imod", "igen");

  chunk = out.Begin("shdr");
  for (std::size_t s = 0; s < bank.Samples.size(); ++s) {
    const Sample& sample = bank.Samples[s];
    const std::uint32_t start = starts[s];
    // One past the last point, so the padding lies outside the sample.
    const auto end = start + static_cast<std::uint32_t>(sample.Data.size());
    out.Name(sample.Name);
    out.U32(start);
    out.U32(end);
    // Without a loop the loop points still lie within the sample, as synths check.
    const auto loop = sample.Loop.value_or(std::pair<std::uint32_t, std::uint32_t>{0, 0});
    // The bank gives loop points relative to the sample, the file wants them from the start of all
    // sample data. Without a loop both fall on the sample's first point.
    out.U32(start + loop.first);
    out.U32(start + loop.second);
    out.U32(sample.Rate);
    out.U8(sample.RootKey);
    out.U8(static_cast<std::uint8_t>(sample.Correction));
    out.U16(0);
    out.U16(1);  // mono
  }
  out.Name("EOS");
  // The rest of the terminal record has to match the fields above in width: 20 bytes of name and
  // 26 of zeros make the same 46.
  for (int i = 0; i < 5; ++i) out.U32(0);
  out.U8(0);
  out.U8(0);
  out.U16(0);
  out.U16(0);
  out.End(chunk);
  // The list closes before the RIFF chunk, whose size can only be patched once everything is in.
  out.End(list);
  out.End(riff);
  return std::move(out.Out());
}

}  // namespace velmora::soundfont
