// Why midi::Track::AddMidiEvent tells the kinds of event apart with plain
// comparisons and not a switch: GCC 12.2 (Debian 12's) miscompiles a switch
// on an int narrowed to a byte whose cases lie above 127, once the function
// is inlined with a constant kind. The code after the switch is taken as
// unreachable: AddControl below becomes an empty body that runs into
// whatever follows it. The same file is right with clang, at -O0, with the
// cases below 128, or with the switch on the int itself.
//
//   g++ -std=c++20 -O1 switch_on_a_byte.cpp && ./a.out   # crashes, or prints 0
//   g++ -std=c++20 -O2 -fsanitize=undefined switch_on_a_byte.cpp && ./a.out
//       # "execution reached an unreachable program point"
//   clang++ -std=c++20 -O2 switch_on_a_byte.cpp && ./a.out   # prints 3
//
// Not built with the project; kept to be run against a new compiler.
#include <cstdint>
#include <cstdio>

struct Sink {
  unsigned size = 0;
  unsigned last = 0;
  [[gnu::noinline]] void Store(std::uint32_t message, int bytes) {
    last = message;
    size += static_cast<unsigned>(bytes);
  }
  void Add(int status, int data) {
    const auto kind = static_cast<std::uint8_t>(status);
    std::uint32_t message;
    int bytes = 3;
    switch (kind) {
      case 0x80:
      case 0x90:
      case 0xB0:
        message = kind | static_cast<std::uint32_t>(data) << 8;
        break;
      case 0xC0:
        message = kind | static_cast<std::uint32_t>(data) << 8;
        bytes = 2;
        break;
      default:
        return;
    }
    Store(message, bytes);
  }
};

[[gnu::noinline]] void AddControl(Sink& sink) { sink.Add(0xB0, 7); }

int main() {
  Sink sink;
  AddControl(sink);
  std::printf("%u\n", sink.size);
  return sink.size == 3 ? 0 : 1;
}
