// The open and save file dialogs, called with a file-name record as a desktop
// program fills it: filter list, buffers, title, flags and default extension.
#pragma once

#include <cstdint>

class QWidget;

namespace CommDlg {

inline constexpr std::uint32_t OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr std::uint32_t OFN_HIDEREADONLY = 0x00000004;
inline constexpr std::uint32_t OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr std::uint32_t OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr std::uint32_t OFN_CREATEPROMPT = 0x00002000;

// The record's size in its original 32-bit form, which lStructSize carries.
inline constexpr std::uint32_t kOpenFileNameSize = 76;

struct OPENFILENAME {
  std::uint32_t lStructSize = 0;
  QWidget* hwndOwner = nullptr;  // the window the dialog is modal to
  void* hInstance = nullptr;
  const char* lpstrFilter = nullptr;  // pairs of description and pattern, each NUL-ended, then an empty string
  char* lpstrCustomFilter = nullptr;
  std::uint32_t nMaxCustFilter = 0;
  std::uint32_t nFilterIndex = 0;  // 1-based entry of lpstrFilter shown first
  char* lpstrFile = nullptr;       // receives the chosen path, NUL-ended
  std::uint32_t nMaxFile = 0;
  char* lpstrFileTitle = nullptr;  // receives the chosen file's name
  std::uint32_t nMaxFileTitle = 0;
  const char* lpstrInitialDir = nullptr;  // empty: the dialog chooses
  const char* lpstrTitle = nullptr;
  std::uint32_t Flags = 0;
  std::uint16_t nFileOffset = 0;
  std::uint16_t nFileExtension = 0;
  const char* lpstrDefExt = nullptr;  // appended to a name typed without an extension
  std::intptr_t lCustData = 0;
  void* lpfnHook = nullptr;
  const char* lpTemplateName = nullptr;
};

// Non-zero with the chosen path in lpstrFile, or zero when cancelled.
int GetOpenFileNameA(OPENFILENAME* record);
int GetSaveFileNameA(OPENFILENAME* record);

}  // namespace CommDlg
