// The reference voices that the General MIDI programs are chosen by.
//   fm-reference table WOPN   the table convert/analysis/fm_reference.inc holds
//   fm-reference check WOPN   how often each voice of the bank, judged by the
//                             others alone, gets its own family and program
//   fm-reference dump WOPN    every voice's registers and sound, a line each
// The bank's variation banks other than its sound effects (bank 1) are
// voices of the same programs, so a voice judged without itself can still
// find its program.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "convert/analysis/program_choice.h"
#include "convert/analysis/voice_sound.h"
#include "wopn_bank.h"

namespace {

namespace convert = velmora::convert;

int Dump(const std::vector<velmora::tools::BankVoice>& voices) {
  for (const auto& v : voices) {
    std::printf("%d\t%d\t%s\t%d\t%d", v.Bank, v.Program, v.Name.c_str(), v.KeyOffset, v.Voice.AlgorithmFeedback);
    for (const auto& op : v.Voice.Operators) {
      for (const int r : {op.DetuneMultiple, op.TotalLevel, op.ScaleAttack, op.AmDecay, op.SustainRate, op.SustainRelease, op.SsgEg}) {
        std::printf("\t%d", r);
      }
    }
    for (const convert::SoundFeatures& f : convert::Heard(v.Voice)) {
      std::printf("\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f", f.Brightness, f.Harmonic, f.Attack, f.Decay, f.Sustain, f.Odd, f.Bloom);
    }
    std::printf("\n");
  }
  return 0;
}

// The bank's melodic voices of General MIDI programs: its sound effects bank is another set.
constexpr int kSoundEffectsBank = 1;

struct Row {
  int Bank = 0;
  convert::ReferenceVoice Voice;
};

std::string Line(const convert::ReferenceVoice& v) {
  std::string line = "    {" + std::to_string(v.Program) + ", {{";
  char number[32];
  for (std::size_t i = 0; i < v.Heard.size(); ++i) {
    const convert::SoundFeatures& f = v.Heard[i];
    line += i == 0 ? "{" : ", {";
    bool first = true;
    for (const double x : {f.Brightness, f.Harmonic, f.Attack, f.Decay, f.Sustain, f.Odd, f.Bloom}) {
      std::snprintf(number, sizeof number, "%s%.4f", first ? "" : ", ", x);
      line += number;
      first = false;
    }
    line += "}";
  }
  line += "}}, {{";
  for (std::size_t k = 0; k < v.Shape.size(); ++k) {
    std::snprintf(number, sizeof number, "%s%.4f", k == 0 ? "" : ", ", v.Shape[k]);
    line += number;
  }
  return line + "}}},";
}

// Each value as the table writes it, so that the check judges by what the converter holds.
convert::ReferenceVoice AsWritten(convert::ReferenceVoice v) {
  auto written = [](double& x) {
    char number[32];
    std::snprintf(number, sizeof number, "%.4f", x);
    x = std::strtod(number, nullptr);
  };
  for (convert::SoundFeatures& f : v.Heard) {
    for (double* x : {&f.Brightness, &f.Harmonic, &f.Attack, &f.Decay, &f.Sustain, &f.Odd, &f.Bloom}) written(*x);
  }
  for (double& x : v.Shape) written(x);
  return v;
}

std::vector<Row> RowsOf(const std::vector<velmora::tools::BankVoice>& voices) {
  std::vector<Row> rows;
  for (const auto& v : voices) {
    if (v.Bank == kSoundEffectsBank) continue;
    Row row{v.Bank, AsWritten({v.Program, convert::Heard(v.Voice), convert::ShapeOf(v.Voice)})};
    // A variation that is its program's voice again adds nothing.
    const bool again = std::any_of(rows.begin(), rows.end(), [&](const Row& r) { return Line(r.Voice) == Line(row.Voice); });
    if (!again) rows.push_back(row);
  }
  return rows;
}

int Table(const std::vector<Row>& rows) {
  std::printf("// The reference voices' program, sound at the notes 36, 48, 60 and 72 (brightness,\n"
              "// harmonic share, attack, decay, sustain, odd harmonics, bloom) and make-up, by this\n"
              "// converter's model, from libOPNMIDI's bank fm_banks/xg.wopn (MIT, Vitaliy Novichkov):\n"
              "// its General MIDI set and their variations. Written by tools/fm_reference.\n");
  for (const Row& row : rows) std::printf("%s\n", Line(row.Voice).c_str());
  return 0;
}

// Each voice judged as a listener would first hear it, played alone at three
// notes about middle C, by the reference voices `against` allows.
int Check(const std::vector<Row>& rows) {
  const convert::VoicePart part{.Note = 60, .Pitches = 3};
  struct Protocol {
    const char* Name;
    bool (*Judged)(const Row&);
    bool (*Against)(const Row&);
  };
  const Protocol protocols[] = {
      {"every voice, by all the others", [](const Row&) { return true; }, [](const Row&) { return true; }},
      {"variations, by the General MIDI set", [](const Row& r) { return r.Bank != 0; }, [](const Row& r) { return r.Bank == 0; }},
      {"General MIDI set, by the rest of it", [](const Row& r) { return r.Bank == 0; }, [](const Row& r) { return r.Bank == 0; }},
  };
  for (const Protocol& protocol : protocols) {
    int judged = 0, family = 0, program = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (!protocol.Judged(rows[i])) continue;
      std::vector<convert::ReferenceVoice> against;
      for (std::size_t j = 0; j < rows.size(); ++j) {
        if (j != i && protocol.Against(rows[j])) against.push_back(rows[j].Voice);
      }
      const int chosen = convert::ChooseProgram(rows[i].Voice.Heard, rows[i].Voice.Shape, part, against);
      ++judged;
      family += chosen / 8 == rows[i].Voice.Program / 8 ? 1 : 0;
      program += chosen == rows[i].Voice.Program ? 1 : 0;
    }
    std::printf("%-40s %3d voices: family %5.1f%%, program %5.1f%%\n", protocol.Name, judged, 100.0 * family / judged,
                100.0 * program / judged);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fm-reference table|check|dump WOPN\n");
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  const auto voices = velmora::tools::ReadWopn(bytes);
  if (!in.eof() && !in) {
    std::fprintf(stderr, "fm-reference: cannot read %s\n", argv[2]);
    return 1;
  }
  if (!voices) {
    std::fprintf(stderr, "fm-reference: %s is no WOPN bank\n", argv[2]);
    return 1;
  }
  const std::string_view mode = argv[1];
  if (mode == "dump") return Dump(*voices);
  if (mode == "table") return Table(RowsOf(*voices));
  if (mode == "check") return Check(RowsOf(*voices));
  std::fprintf(stderr, "fm-reference: no mode '%s'\n", argv[1]);
  return 2;
}
