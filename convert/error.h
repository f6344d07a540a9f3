// What can go wrong in a conversion, told apart by kind; the message is for people.
#pragma once

#include <string>

namespace velmora::convert {

enum class ErrorKind {
  Unreadable,    // the input cannot be opened or read
  NotALog,       // the input is no log this program reads
  Damaged,       // the log is cut short or its packed data is broken
  TooLong,       // the log or its events exceed what a file can hold
  OutOfMemory,   // there is not enough memory to read or convert it
  OutputExists,  // the output is there and may not be replaced
  Unwritable,    // the output cannot be written
  Stopped,       // the program was asked to stop before the output was complete
};

struct Error {
  ErrorKind Kind;
  std::string Message;  // names the file and the reason
};

}  // namespace velmora::convert
