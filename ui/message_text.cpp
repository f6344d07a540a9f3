#include "ui/message_text.h"

#include <cctype>

namespace velmora::ui {

std::string AsSentence(const std::string& message) {
  std::string sentence = message;
  // A message about a file starts with its quoted name and a colon.
  if (sentence.size() > 1 && sentence.front() == '\'') {
    const auto close = sentence.find("': ", 1);
    if (close != std::string::npos)
      sentence = "In " + sentence.substr(0, close + 1) + ", " + sentence.substr(close + 3);
  }
  if (!sentence.empty())
    sentence.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence.front())));
  if (!sentence.empty() && sentence.back() != '.' && sentence.back() != '?' && sentence.back() != '!') sentence += '.';
  return sentence;
}

}  // namespace velmora::ui
