// Everything that asks the user and waits (message boxes, file choosers, modal dialogs) goes through
// one replaceable object, so tests answer it in place of a person and never wait on a modal window.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <memory>
#include <vector>

class QDialog;
class QFileDialog;
class QWidget;

namespace ksgui {

struct TFileChoice {
  QString Title;
  QString Filter;  // Qt's form: "Programs (*)" entries separated by ";;"
  QString Folder;
  QString DefaultSuffix;
  bool Several = false;
  bool MustExist = true;
};

// The file dialog ChooseFiles shows: Qt's own one, its size, type and date columns whole.
std::unique_ptr<QFileDialog> NewFileDialog(QWidget* parent, const TFileChoice& choice);

class TPrompts {
 public:
  virtual ~TPrompts();
  virtual void ShowError(QWidget* parent, const QString& text);
  virtual void ShowInformation(QWidget* parent, const QString& text);
  virtual void ShowWarning(QWidget* parent, const QString& text);
  // A plain message box with the program's name as its title.
  virtual void ShowMessage(QWidget* parent, const QString& text);
  // The chosen files; empty when the user cancelled.
  virtual QStringList ChooseFiles(QWidget* parent, const TFileChoice& choice);
  // Shows a dialog modally; its result.
  virtual int ShowModal(QDialog& dialog);
};

// The prompts in use (the interactive ones unless replaced).
TPrompts& Prompts();
// Replaces the prompts in use; the previous ones.
std::unique_ptr<TPrompts> SetPrompts(std::unique_ptr<TPrompts> prompts);

// Prompts for tests: records what would have been shown and answers from a queue.
class TScriptedPrompts : public TPrompts {
 public:
  enum class TKind { Error, Information, Message, ChooseFiles, Modal, Warning };
  struct TShown {
    TKind Kind;
    QString Text;  // the message, the chooser's title or the dialog's object name
  };

  void ShowError(QWidget* parent, const QString& text) override;
  void ShowInformation(QWidget* parent, const QString& text) override;
  void ShowWarning(QWidget* parent, const QString& text) override;
  void ShowMessage(QWidget* parent, const QString& text) override;
  // The next queued answer, or none (cancelled).
  QStringList ChooseFiles(QWidget* parent, const TFileChoice& choice) override;
  // Shows the dialog without waiting and answers the next queued result (default: accepted); a dialog
  // that a test wants to look at stays open until the test closes it.
  int ShowModal(QDialog& dialog) override;

  std::vector<TShown> Shown;
  std::deque<QStringList> FileAnswers;
  std::deque<int> ModalAnswers;
  std::vector<TFileChoice> Choices;
};

}  // namespace ksgui
