#pragma once

namespace velmora::ui {

// Registers the compiled-in pictures; the linker drops them from a static library otherwise.
void LoadPictureResources();

}  // namespace velmora::ui
