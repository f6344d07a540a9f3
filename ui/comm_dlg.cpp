/*
 * Runs a file dialog from a C-style record and writes the result back into it. Both entry points
 * share RunDialog, which sets up the dialog from the record, runs it, and fills the buffers and
 * offsets only once a path is accepted and fits. Strings cross in the local 8-bit encoding, so
 * sizes and offsets count bytes.
 */
#include "ui/comm_dlg.h"

#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cstring>

#include "ui/file_dialog.h"

namespace CommDlg {
namespace {

// "description", NUL, "pattern", NUL, ... ending with an empty string. Each
// entry shows its description and applies its pattern.
QStringList NameFilters(const char* list) {
  QStringList filters;
  if (list == nullptr) return filters;
  while (*list != '\0') {
    const QString description = QString::fromLocal8Bit(list);
    list += std::strlen(list) + 1;
    // A description with no pattern after it ends the list and is dropped.
    if (*list == '\0') break;
    // Qt separates patterns with spaces, so "*.vgm;*.vgz" becomes "*.vgm *.vgz".
    const QString patterns = QString::fromLocal8Bit(list).replace(';', ' ');
    list += std::strlen(list) + 1;
    // The dialog hides the last parenthesis, so the description stays as written.
    filters.append(description + " (" + patterns + ")");
  }
  return filters;
}

void CopyOut(char* buffer, std::uint32_t size, const QByteArray& text) {
  if (buffer == nullptr || size == 0) return;
  // One byte is kept for the NUL: a 4-byte buffer takes 3 characters of a longer text.
  const auto count = std::min<std::size_t>(static_cast<std::size_t>(text.size()), size - 1);
  std::memcpy(buffer, text.constData(), count);
  buffer[count] = '\0';
}

int RunDialog(OPENFILENAME* record, bool save) {
  if (record == nullptr || record->lpstrFile == nullptr || record->nMaxFile == 0) return 0;
  const QString title = QString::fromLocal8Bit(record->lpstrTitle != nullptr ? record->lpstrTitle : "");
  velmora::ui::FileDialog dialog(record->hwndOwner, title, record->Flags, save, static_cast<int>(record->nMaxFile) - 1);
  const QStringList filters = NameFilters(record->lpstrFilter);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    // The index counts from 1. Zero selects the first filter, and with three filters an index of 9
    // selects the third.
    const auto index = std::clamp<qsizetype>(record->nFilterIndex == 0 ? 1 : record->nFilterIndex, 1, filters.size());
    dialog.selectNameFilter(filters[index - 1]);
  }
  if (record->lpstrInitialDir != nullptr && *record->lpstrInitialDir != '\0') {
    dialog.setDirectory(QString::fromLocal8Bit(record->lpstrInitialDir));
  }
  if (record->lpstrDefExt != nullptr && *record->lpstrDefExt != '\0') {
    dialog.setDefaultSuffix(QString::fromLocal8Bit(record->lpstrDefExt));
  }
  if (dialog.exec() != QDialog::Accepted) return 0;

  const QString chosen = dialog.ChosenPath();
  const QByteArray path = chosen.toLocal8Bit();
  // A path that would leave no room for its NUL is refused rather than cut, and the caller gets
  // the same 0 as for a cancel.
  if (path.isEmpty() || static_cast<std::uint32_t>(path.size()) >= record->nMaxFile) return 0;
  CopyOut(record->lpstrFile, record->nMaxFile, path);
  const QFileInfo info(chosen);
  CopyOut(record->lpstrFileTitle, record->nMaxFileTitle, info.fileName().toLocal8Bit());
  const QByteArray name = info.fileName().toLocal8Bit();
  record->nFileOffset = static_cast<std::uint16_t>(path.size() - name.size());
  const auto dot = name.lastIndexOf('.');
  // For "/tmp/a.mid" the name starts at 5 and the extension at 7; without a dot the offset points
  // at the closing NUL.
  record->nFileExtension = static_cast<std::uint16_t>(dot < 0 ? path.size() : record->nFileOffset + dot + 1);
  return 1;
}

}  // namespace

int GetOpenFileNameA(OPENFILENAME* record) { return RunDialog(record, false); }
int GetSaveFileNameA(OPENFILENAME* record) { return RunDialog(record, true); }

}  // namespace CommDlg
