/*
 * Keeps one replaceable TPrompts object behind Prompts(), made on first use. The base class opens
 * real Qt message boxes and file dialogs and waits for them, while TScriptedPrompts records each
 * request in Shown and answers from its queues. SetPrompts swaps in a new object and hands back
 * the old one, so a test can restore it afterwards.
 */
#include "KSGuiPrompts.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QScreen>
#include <QTreeView>
#include <algorithm>

namespace ksgui {

namespace {

std::unique_ptr<TPrompts>& Current() {
  // A function-local static, so the default prompts exist from the first call of Prompts or
  // SetPrompts whatever the order of static initialisation across files.
  static std::unique_ptr<TPrompts> prompts = std::make_unique<TPrompts>();
  return prompts;
}

// Every box and the message dialog take the application's name as their title.
QString Title() { return QApplication::applicationName(); }

}  // namespace

TPrompts::~TPrompts() = default;

void TPrompts::ShowError(QWidget* parent, const QString& text) { QMessageBox::critical(parent, Title(), text); }

void TPrompts::ShowInformation(QWidget* parent, const QString& text) {
  QMessageBox::information(parent, Title(), text);
}

void TPrompts::ShowWarning(QWidget* parent, const QString& text) { QMessageBox::warning(parent, Title(), text); }

void TPrompts::ShowMessage(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, Title(), text, QMessageBox::Ok, parent);
  box.exec();
}

std::unique_ptr<QFileDialog> NewFileDialog(QWidget* parent, const TFileChoice& choice) {
  auto dialog = std::make_unique<QFileDialog>(parent, choice.Title, choice.Folder, choice.Filter);
  // Several wins over MustExist: a choice of several files lists existing files only.
  dialog->setFileMode(choice.Several ? QFileDialog::ExistingFiles
                                     : (choice.MustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile));
  if (!choice.DefaultSuffix.isEmpty()) dialog->setDefaultSuffix(choice.DefaultSuffix);
  // Qt's own dialog (no native one) cuts its columns at its default size: size, type and date take the
  // width their texts need, in any language, and the name the rest of a dialog wide enough for them.
  if (auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* header = tree->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
      header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    // At least 760 by 440, then bounded by the screen's available size, so on a small screen the
    // dialog may stay below that minimum.
    QSize size = dialog->size().expandedTo(QSize(760, 440));
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
      size = size.boundedTo(screen->availableSize());
    dialog->resize(size);
  }
  return dialog;
}

QStringList TPrompts::ChooseFiles(QWidget* parent, const TFileChoice& choice) {
  const std::unique_ptr<QFileDialog> dialog = NewFileDialog(parent, choice);
  // A rejected or closed dialog gives an empty list, the same as a cancel.
  if (dialog->exec() != QDialog::Accepted) return {};
  return dialog->selectedFiles();
}

int TPrompts::ShowModal(QDialog& dialog) { return dialog.exec(); }

TPrompts& Prompts() { return *Current(); }

std::unique_ptr<TPrompts> SetPrompts(std::unique_ptr<TPrompts> prompts) {
  if (!prompts) prompts = std::make_unique<TPrompts>();
  // After the swap, prompts holds the replaced object; passing null installs fresh interactive
  // prompts.
  std::swap(prompts, Current());
  return prompts;
}

void TScriptedPrompts::ShowError(QWidget*, const QString& text) { Shown.push_back({TKind::Error, text}); }

void TScriptedPrompts::ShowInformation(QWidget*, const QString& text) { Shown.push_back({TKind::Information, text}); }

void TScriptedPrompts::ShowWarning(QWidget*, const QString& text) { Shown.push_back({TKind::Warning, text}); }

void TScriptedPrompts::ShowMessage(QWidget*, const QString& text) { Shown.push_back({TKind::Message, text}); }

QStringList TScriptedPrompts::ChooseFiles(QWidget*, const TFileChoice& choice) {
  Shown.push_back({TKind::ChooseFiles, choice.Title});
  Choices.push_back(choice);
  // An empty queue answers as a cancel; the choice is recorded in Choices either way.
  if (FileAnswers.empty()) return {};
  QStringList answer = FileAnswers.front();
  FileAnswers.pop_front();
  return answer;
}

int TScriptedPrompts::ShowModal(QDialog& dialog) {
  Shown.push_back({TKind::Modal, dialog.objectName()});
  // show, not exec: the call returns at once, and the dialog stays open for the test to look at.
  dialog.show();
  int answer = QDialog::Accepted;
  if (!ModalAnswers.empty()) {
    answer = ModalAnswers.front();
    ModalAnswers.pop_front();
  }
  return answer;
}

}  // namespace ksgui
