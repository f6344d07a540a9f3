/*
 * Joins the version values into a title and a text whose CR LF the message box shows as one break.
 */
#include "ui/about_text.h"

#include "version/product_version.h"

namespace velmora::ui {

std::string AboutText() {
  return std::string(kProductName) + " version " + std::to_string(kFileVersionMajor) + "." +
         std::to_string(kFileVersionMinor) + " (" + kComments + ")\r\n" + kLegalCopyright;
}

std::string AboutTitle() { return std::string("about ") + kProductName; }

}  // namespace velmora::ui
