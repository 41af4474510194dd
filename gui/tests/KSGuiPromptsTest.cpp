/*
 * Checks that the folder picker from NewFileDialog lays out its detail columns so that no heading
 * or entry is cut and the header fits inside the list. The test runs once with Qt's texts loaded
 * for German and once without them. It sets up one large file and one folder, opens the dialog on
 * them, waits for the list to fill, and then measures each column against the font widths of its
 * texts.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "KSGuiPrompts.h"
#include "KSGuiTranslate.h"

namespace {

// Qt's own texts in German (its catalogue, as a window in German loads it) or in its English.
class TFileDialogTest : public ::testing::TestWithParam<bool> {};

// Each column shows its heading and every entry whole, and no column reaches past the list.
TEST_P(TFileDialogTest, ColumnsShowTheirTextsWhole) {
  // The domain names no catalogue of its own, so only Qt's German texts come in.
  if (GetParam()) ksgui::LoadQtTranslations("KSGuiPromptsTest-no-catalogue", "de");
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  QFile file(folder.filePath(QStringLiteral("virus-scanner-with-a-long-name")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // A file of 1234567 bytes gives the size column a long number to show.
  file.write(QByteArray(1234567, 'x'));
  file.close();
  // The folder is the second row, so the list has one file and one folder.
  ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("lib")));

  ksgui::TFileChoice choice;
  choice.Title = QStringLiteral("Programm suchen");
  choice.Folder = folder.path();
  const std::unique_ptr<QFileDialog> dialog = ksgui::NewFileDialog(nullptr, choice);
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
  auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
  ASSERT_NE(tree, nullptr);
  ASSERT_TRUE(tree->isVisible()) << "the dialog lists its files in columns";
  // The dialog's model lists the folder in the background, so the test waits up to five seconds
  // for both rows.
  ASSERT_TRUE(QTest::qWaitFor([tree] { return tree->model()->rowCount(tree->rootIndex()) == 2; }, 5000));
  // Once the rows are in, the view lays out its columns.
  QCoreApplication::processEvents();

  const QHeaderView* header = tree->header();
  // The sections together must not run past the visible width.
  EXPECT_LE(header->length(), tree->viewport()->width());
  const QAbstractItemModel* model = tree->model();
  if (GetParam()) {
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QString::fromUtf8("Größe"));
  }
  for (int column = 0; column < header->count(); ++column) {
    const QString heading = model->headerData(column, Qt::Horizontal).toString();
    EXPECT_GE(header->sectionSize(column), header->fontMetrics().horizontalAdvance(heading)) << heading.toStdString();
    for (int row = 0; row < model->rowCount(tree->rootIndex()); ++row) {
      const QModelIndex index = model->index(row, column, tree->rootIndex());
      const QRect room = tree->visualRect(index);
      const QString text = index.data().toString();
      // The text's width beside its icon (the name column) with the view's margins.
      const int icon = column == 0 ? tree->iconSize().width() + 8 : 0;
      // For example, with a 16-pixel icon, a name 200 pixels wide needs a cell of at least 230
      // pixels.
      EXPECT_GE(room.width(), tree->fontMetrics().horizontalAdvance(text) + icon + 6)
          << heading.toStdString() << ": " << text.toStdString();
    }
  }
}

// The name generator turns the parameter into a readable suffix: German for true and English for
// false.
INSTANTIATE_TEST_SUITE_P(Languages, TFileDialogTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "German" : "English"; });

}  // namespace
