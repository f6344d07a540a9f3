/*
 * Builds the one-line summary of a conversion by appending to a single string. The song's tags
 * come first, then a clause for each optional part of the outcome that is set, in a fixed order:
 * tempo, loop, voices, drums, bank. Semicolons part the clauses and commas the details within
 * them, and a part that is not set leaves no trace.
 */
#include "convert/report_line.h"

#include <cmath>
#include <cstdio>

namespace velmora::convert {
namespace {

// Zero takes the plural: "0 hits", "1 hit", "2 hits".
std::string Counted(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The number with at most `places` decimals, without trailing zeros: 6.4, not 6.40.
std::string Decimal(double value, int places) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", places, value);
  std::string number = text;
  // With no decimal point the zeros are part of the value: stripping them would make 120 into 12.
  if (number.find('.') == std::string::npos) return number;
  while (number.back() == '0') number.pop_back();
  // 120.0 has become "120." by now, and loses its point too.
  if (number.back() == '.') number.pop_back();
  return number;
}

// A time in the song as minutes and seconds to the hundredth: "0:14.78".
std::string Clock(double seconds) {
  // Rounded before it is split, so that 59.999 seconds carries over to "1:00.00" and never shows
  // as "0:60.00".
  const auto hundredths = static_cast<long long>(std::llround(seconds * 100));
  // The added 10000 keeps leading zeros: 3.05 seconds is 305, then "10305", whose last four digits
  // read "03" and "05".
  const std::string rest = std::to_string(hundredths % 6000 + 10000);  // seconds and hundredths, padded
  return std::to_string(hundredths / 6000) + ":" + rest.substr(1, 2) + "." + rest.substr(3, 2);
}

}  // namespace

std::string ReportLine(const std::string& input, const std::string& output, const Outcome& result) {
  const SongTags& tags = result.Tags;
  std::string line = "converted '" + input + "' -> '" + output + "'";
  if (!tags.Title.empty() && !tags.Game.empty()) {
    line += " (\"" + tags.Title + "\" from \"" + tags.Game + "\")";
  } else if (!tags.Title.empty()) {
    line += " (\"" + tags.Title + "\")";
  } else if (!tags.Game.empty()) {
    line += " (from \"" + tags.Game + "\")";
  }
  if (const auto& tempo = result.Tempo) {
    line += "; tempo " + Decimal(tempo->Bpm, 1) + " BPM, step " + Decimal(tempo->StepFrames, 2) + " frames";
    if (!tempo->Finest.empty()) line += ", " + tempo->Finest;
    if (!tempo->Pickup.empty()) line += ", pickup " + tempo->Pickup;
    if (tempo->Changes > 0) line += ", " + Counted(tempo->Changes, "tempo change", "tempo changes");
  }
  if (const auto& loop = result.Loop) {
    // A loop looked for and not found is said so; one not asked for is not mentioned.
    line += loop->Found ? "; loop " + Clock(loop->StartSeconds) + "\u2013" + Clock(loop->EndSeconds) : "; no loop";
  }
  if (const auto& voices = result.Voices) {
    line += "; " + Counted(voices->Voices, "FM voice", "FM voices");
    // With 20 voices and 16 kept, the line tells of "the 4 beyond the first 16". The test also
    // keeps the unsigned subtraction from wrapping.
    if (voices->Kept < voices->Voices) {
      line += ", the " + std::to_string(voices->Voices - voices->Kept) + " beyond the first " +
              std::to_string(voices->Kept) + " played as the closest of those";
    }
    if (!voices->Files.empty()) line += ", " + Counted(voices->Files.size(), "TFI file", "TFI files") + " written";
  }
  if (const auto& drums = result.Drums) {
    if (drums->Samples == 0) {
      line += "; no DAC drum samples found";
    } else {
      line += "; " + Counted(drums->Samples, "drum sample", "drum samples") + ", " + Counted(drums->Hits, "hit", "hits");
      if (!drums->Files.empty()) line += ", " + Counted(drums->Files.size(), "WAV file", "WAV files") + " written";
    }
  }
  // The clause names the first file, so a bank without files must be passed over before front() is
  // called.
  if (const auto& bank = result.Bank; bank && !bank->Files.empty()) {
    line += "; sound bank '" + bank->Files.front() + "' (" + Counted(bank->Presets, "preset", "presets") + ", " +
            Counted(bank->Samples, "sample", "samples") + ")";
  }
  return line;
}

}  // namespace velmora::convert
