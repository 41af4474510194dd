// The about box: program name, version and maker. The version it shows is the one the main window puts
// into its caption.
#pragma once

#include <QDialog>
#include <memory>

#include "GTForm.h"

class QLabel;
class QPushButton;

class TAboutBox : public TGTForm<QDialog> {
 public:
  explicit TAboutBox(QWidget* parent = nullptr);

  QLabel* LblVersion;
  QLabel* Label2;
  QPushButton* OKButton;

 protected:
  void showEvent(QShowEvent* event) override;
  // Escape closes the box with the OK result too (OK is also the cancel button).
  void reject() override { accept(); }

 private:
  void FormCreate();
};

extern std::unique_ptr<TAboutBox> AboutBox;
