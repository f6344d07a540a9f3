// The file dialog behind CommDlg: a non-native QFileDialog that enforces the
// record's flags when a name is accepted.
#pragma once

#include <QFileDialog>
#include <cstdint>

namespace velmora::ui {

class FileDialog : public QFileDialog {
  Q_OBJECT

 public:
  FileDialog(QWidget* owner, const QString& title, std::uint32_t flags, bool save, int maxPathLength);

  // The path as it will be returned: the default extension added where the
  // name has none.
  QString ChosenPath() const;

 public slots:
  void accept() override;

 private:
  void Warn(const QString& text);
  bool Ask(const QString& text);

  std::uint32_t flags_;
  bool save_;
  int maxPathLength_;
};

}  // namespace velmora::ui
