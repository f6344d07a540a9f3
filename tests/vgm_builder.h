// Building VGM files for the tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace velmora::test {

// Builds a VGM file: a header, the commands, and an optional GD3 tag.
class Vgm {
 public:
  explicit Vgm(std::uint32_t version = 0x171) : header_(0x100, 0) {
    std::memcpy(header_.data(), "Vgm ", 4);
    Set(0x08, version);
    Set(0x0C, 3579545);  // SN76489
    Set(0x2C, 7670453);  // YM2612
    Set(0x34, static_cast<std::uint32_t>(header_.size() - 0x34));
  }
  Vgm& Set(std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) header_[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    return *this;
  }
  Vgm& HeaderSize(std::size_t size) {
    header_.resize(size);
    return *this;
  }
  Vgm& Raw(std::initializer_list<int> bytes) {
    for (int b : bytes) data_.push_back(static_cast<std::uint8_t>(b));
    return *this;
  }
  Vgm& Append(const Bytes& bytes) {
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  Vgm& Fm(int port, int reg, int value) { return Raw({port == 0 ? 0x52 : 0x53, reg, value}); }
  Vgm& Psg(int value) { return Raw({0x50, value}); }
  Vgm& Wait(int samples) { return Raw({0x61, samples & 0xFF, samples >> 8}); }
  // Bytes of commands so far: where the next command goes in the data.
  std::size_t DataSize() const { return data_.size(); }
  // The header's loop: from the command `dataOffset` bytes into the data, for `samples` samples.
  Vgm& LoopAt(std::size_t dataOffset, std::uint32_t samples) {
    Set(0x1C, static_cast<std::uint32_t>(header_.size() + dataOffset - 0x1C));
    return Set(0x20, samples);
  }
  Vgm& Tag(const std::u16string& title, const std::u16string& game) {
    tag_ = {title, u"", game, u"", u"Mega Drive", u"", u"composer", u"", u"1991", u"ripper", u"notes"};
    return *this;
  }
  // Every string of the tag, in its order: the track, the game, the system
  // and the composer in English then Japanese, the date, the ripper, notes.
  Vgm& TagFields(std::vector<std::u16string> fields) {
    tag_ = std::move(fields);
    return *this;
  }
  Bytes Build() const {
    Bytes file = header_;
    file.insert(file.end(), data_.begin(), data_.end());
    if (!tag_.empty()) {
      Bytes strings;
      for (const auto& s : tag_) {
        for (char16_t c : s)
          strings.insert(strings.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8)});
        strings.insert(strings.end(), {0, 0});
      }
      const auto at = static_cast<std::uint32_t>(file.size());
      Bytes gd3 = {'G', 'd', '3', ' ', 0, 1, 0, 0};
      for (int i = 0; i < 4; ++i) gd3.push_back(static_cast<std::uint8_t>(strings.size() >> (8 * i)));
      file.insert(file.end(), gd3.begin(), gd3.end());
      file.insert(file.end(), strings.begin(), strings.end());
      for (int i = 0; i < 4; ++i)
        file[0x14 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((at - 0x14) >> (8 * i));
    }
    const auto eof = static_cast<std::uint32_t>(file.size() - 4);
    for (int i = 0; i < 4; ++i) file[0x04 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(eof >> (8 * i));
    return file;
  }

 private:
  Bytes header_;
  Bytes data_;
  std::vector<std::u16string> tag_;
};

}  // namespace velmora::test
