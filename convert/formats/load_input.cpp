/*
 * Turns a file, or bytes already in memory, into a LoadedLog whose messages carry the file's name.
 * LoadInput reads the file and hands its bytes to DecodeInput, which lets the first format that
 * accepts them decode them. Failures come back in the result, and warnings gathered before a
 * failure stay with it.
 */
#include "convert/formats/load_input.h"

#include <limits>

#include "convert/input/file_input.h"
#include "convert/formats/input_format.h"

namespace velmora::convert {

LoadedLog LoadInput(const std::string& path) {
  LogBytes bytes;
  if (std::optional<Error> error = ReadInputFile(path, bytes)) {
    LoadedLog loaded;
    loaded.Failure = std::move(error);
    return loaded;
  }
  return DecodeInput(std::move(bytes), path);
}

std::optional<Error> ChangedWhileRead(const LoadedLog& loaded, const std::string& name) {
  // Without a change record there is nothing to compare, so the log counts as unchanged.
  if (loaded.Changes == nullptr || !loaded.Changes->Changed()) return std::nullopt;
  return Error{ErrorKind::Unreadable, "'" + name + "' changed while it was read"};
}

LoadedLog DecodeInput(LogBytes bytes, const std::string& name) {
  LoadedLog loaded;
  // Taken before `bytes` is moved into the decoder, as the check after decoding still needs it.
  loaded.Changes = bytes.Changes();
  const std::string prefix = "'" + name + "': ";
  for (const InputFormat& format : InputFormats()) {
    if (!format.Detect(bytes)) continue;
    // The bytes are given away here, so no later format can be tried: all paths below return.
    DecodedLog decoded = format.Decode(std::move(bytes));
    for (const std::string& warning : decoded.Warnings) loaded.Warnings.push_back(prefix + warning);
    if (decoded.EndsEarly) loaded.Warnings.push_back("'" + name + "' ends early: " + *decoded.EndsEarly);
    // A log decoded from bytes that changed under it is no log at all.
    if ((loaded.Failure = ChangedWhileRead(loaded, name))) return loaded;
    // This comes after the change check, so a file altered during reading is reported as changed,
    // not as damaged.
    if (decoded.Failure) {
      loaded.Failure = Error{decoded.Failure->Kind, "cannot convert " + prefix + decoded.Failure->Message};
      return loaded;
    }
    // The scanner counts positions in 32 bits.
    if (decoded.Commands.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
      loaded.Failure = Error{ErrorKind::TooLong, "cannot convert " + prefix + "the log is larger than 2 GiB"};
      return loaded;
    }
    if (decoded.Commands.empty()) loaded.Warnings.push_back(prefix + "the log holds no commands");
    loaded.Commands = std::move(decoded.Commands);
    loaded.Tags = std::move(decoded.Tags);
    loaded.Streams = std::move(decoded.Streams);
    loaded.Loop = decoded.Loop;
    return loaded;
  }
  loaded.Failure = Error{ErrorKind::NotALog, "'" + name + "' is not a GYM or VGM log"};
  return loaded;
}

}  // namespace velmora::convert
