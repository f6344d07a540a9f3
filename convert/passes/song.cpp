/*
 * Gives a run the names its messages use and turns faults of the MIDI track into the errors it
 * reports. The constructor works out both names once, and the output's goes into each error made
 * here.
 */
#include "convert/passes/song.h"

namespace velmora::convert {
namespace {

// Joins lambdas into one visitor. With no catch-all among them, a new alternative of the variant
// fails to compile until it is given a name.
template <typename... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

std::string InputName(const Input& input) {
  return std::visit(
      Overloaded{[](const InputFile& file) { return file.Path; }, [](const InputBytes& bytes) { return bytes.Name; }},
      input);
}

std::string DestinationName(const Destination& destination) {
  return std::visit(Overloaded{[](const OutputFile& file) { return file.Path; },
                               [](const OutputDescriptor& descriptor) { return descriptor.Name; },
                               [](const OutputToMemory&) { return std::string("memory"); }},
                    destination);
}

}  // namespace

// Keeps references to both arguments, so they must outlive the song.
Song::Song(const Request& request, Outcome& outcome)
    : Asked(request), Made(outcome), InputName(convert::InputName(request.In)),
      OutputName(DestinationName(request.Out)), Scan(request.Options) {}

std::optional<Error> Song::CannotHold(const midi::Fault& fault) const {
  switch (fault.Kind) {
    case midi::FaultKind::None:
      return std::nullopt;
    case midi::FaultKind::PauseTooLong:
    case midi::FaultKind::TrackTooLong:
      return Error{ErrorKind::TooLong, "cannot write '" + OutputName + "': " + fault.Message};
    case midi::FaultKind::NotATrack:
    case midi::FaultKind::DrainFailed:
      break;
  }
  // The track written or read back is not what was made.
  return Error{ErrorKind::Unwritable, "cannot write '" + OutputName + "': " + fault.Message};
}

// The fault is never None, so an error always comes back, such as "cannot write 'a.mid': the
// converted track is damaged and its notes cannot be settled".
std::optional<Error> Song::Damaged(const std::string& what) const {
  return CannotHold({midi::FaultKind::NotATrack, "the converted track is damaged and " + what});
}

}  // namespace velmora::convert
