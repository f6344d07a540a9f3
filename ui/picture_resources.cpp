#include "ui/picture_resources.h"

#include <QtCore/qglobal.h>

// Q_INIT_RESOURCE must be used outside any namespace.
static void RegisterPictures() { Q_INIT_RESOURCE(pictures); }

namespace velmora::ui {

void LoadPictureResources() {
  static const bool loaded = (RegisterPictures(), true);
  (void)loaded;
}

}  // namespace velmora::ui
