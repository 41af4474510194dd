#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <csignal>
#include <filesystem>

#include "ConfigHarness.h"
#include "FrmAbout.h"

namespace {

using TFormMainTest = TConfigHarness;

const QString GermanTitle = QString::fromUtf8("VarnoKestrane 2.5.2 - Virenschutz für den Varno Server");

// The value of Key in [Section] as the file holds it (the first one); "<none>" when absent.
std::string IniValue(const std::string& ini, const std::string& section, const std::string& key) {
  const size_t start = ini.find("[" + section + "]\r\n");
  if (start == std::string::npos) return "<none>";
  const size_t end = ini.find("\r\n[", start + 1);
  const std::string body = ini.substr(start, end == std::string::npos ? std::string::npos : end - start);
  const size_t at = body.find("\r\n" + key + "=");
  if (at == std::string::npos) return "<none>";
  const size_t value = at + 3 + key.size();
  return body.substr(value, body.find("\r\n", value) - value);
}

TEST_F(TFormMainTest, FreshFolderOkWritesEverySetting) {
  ASSERT_TRUE(Start());
  EXPECT_EQ(Window().windowTitle(), GermanTitle);
  const std::string afterStart = Product.ReadFile("VarnoKestrane.ini");
  EXPECT_EQ(afterStart.find("[SpamFilter]"), std::string::npos);
  Key(Qt::Key_O, Qt::AltModifier);
  EXPECT_FALSE(Window().isVisible());
  EXPECT_TRUE(Prompts->Shown.empty());
  const std::string ini = Product.ReadFile("VarnoKestrane.ini");
  EXPECT_NE(ini.find("[SpamFilter]\r\nSpamFilter=\r\nExitCode=1-99\r\nSpamFilter2=\r\nExitCode2=1-99\r\n"
                     "MailAddress=spam@localhost\r\n"),
            std::string::npos)
      << ini;
  EXPECT_EQ(IniValue(ini, "Attachment Extensions", "InvalidExts"),
            ".bat/.cmd/.com/.exe/.hta/.js/.jse/.lnk/.pif/.plx/.rb0/.reg/.scr/.shs/.ttf/.vbe/.vbs/.wsf/.wsh");
  EXPECT_EQ(Product.ReadFile("VarnoKestrane.app"),
            "[Before All]\r\n\r\n[Before VirusScan]\r\n\r\n[After All]\r\n\r\n[Normal exit]\r\n\r\n[Virus exit]\r\n\r\n");
}

}  // namespace
