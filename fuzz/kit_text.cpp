/*
 * Flattens a kit into one string for equality tests: each sample's byte count goes ahead of its
 * raw bytes, so separator characters inside them cannot blur where they end.
 */
#include "fuzz/kit_text.h"

namespace velmora::fuzz {

std::string KitText(const convert::DrumKit& kit) {
  std::string text;
  for (const auto& sample : kit.Samples) {
    text += std::to_string(sample.Bytes.size()) + "/" + std::to_string(sample.RateHz) + "/" + std::to_string(sample.Key) + ":";
    text.append(sample.Bytes.begin(), sample.Bytes.end());
    text += ";";
  }
  for (const auto& hit : kit.Hits) {
    text += std::to_string(hit.Frame) + "-" + std::to_string(hit.EndFrame) + "/" + std::to_string(hit.Sample) + "/" +
            std::to_string(hit.Peak) + ",";
  }
  return text;
}

}  // namespace velmora::fuzz
