// The scanned-text dialog: where and in which formats the "scanned" note goes into outgoing mails. Its
// controls keep their values; the main window loads and saves them.
#pragma once

#include <QDialog>

#include "GTForm.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class TFormScannedTextExtended : public TGTForm<QDialog> {
 public:
  explicit TFormScannedTextExtended(QWidget* owner);

  // The format memos and their labels are enabled exactly when the note is not in the X-Header alone.
  void ComboBoxScannedTextXHeaderChange();

  QComboBox* ComboBoxScannedTextXHeader;
  QCheckBox* CheckBoxOnlyWithVirusScan;
  QLabel* LabelPlainText;
  QPlainTextEdit* MemoPlainText;
  QLabel* LabelHtmlText;
  QPlainTextEdit* MemoHtmlText;
  QPushButton* BtnClose;

 protected:
  void showEvent(QShowEvent* event) override;
  // Escape closes with the OK result too: every change stays for the next apply.
  void reject() override { accept(); }

 private:
  void FormCreate();
  void FormShow();
};
