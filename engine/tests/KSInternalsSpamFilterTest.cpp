// The spam filter where a product check cannot reach it: nested checks, and fields a sender wrote.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KSConfig.h"
#include "KSFakeCheck.h"
#include "KSInternals.h"
#include "KSMailAdapters.h"
#include "MailRead.h"
#include "support/MailText.h"

namespace {

class SpamFilterTest : public kstest::TScratchTest {
 protected:
  void SetUp() override { App = MakeRef<kstest::TFolderApp>(Dir.string()); }
  // Runs the filter on the mail as the only check of App with the settings of section "SpamFilter".
  bool Filter(const std::string& text, const std::string& settings) {
    kstest::WriteFile(Dir / "VarnoKestrane.ini", "[SpamFilter]\n" + settings);
    Mail = MailPartAdapterOwned(MailFromText(text));
    Check = MakeRef<kstest::TFakeInstance>(TConfig::Create("VarnoKestrane.ini", App.Get()), Mail, Dir.string());
    Check->UseFile((Dir / "in_00001.inp").string());
    Check->App = App;
    TRef<IPlugin> plugin = MakeRef<TPluginSpamFilter>();
    return plugin->Execute(Check.Get());
  }
  std::vector<std::string> Fields() {
    std::vector<std::string> fields;
    TRef<IHeader> header(Mail->GetHeader());
    for (int32_t i = 0; i < header->GetCount(); ++i) {
      TRef<IHeaderItem> item(header->GetItems(i));
      fields.push_back(item->GetName() + ": " + item->GetValuesAsText());
    }
    return fields;
  }

  TRef<kstest::TFolderApp> App;
  TRef<IMail> Mail;
  TRef<kstest::TFakeInstance> Check;
};

}  // namespace

// A nested check is part of a mail that its enclosing check filters.
TEST_F(SpamFilterTest, OnlyTheTopLevelCheckIsFiltered) {
  const std::string rec = Script("rec", "printf x > \"$0.out\"");
  App->InstanceCount = 2;
  EXPECT_TRUE(Filter("To: a@x.test\r\n\r\nbody\r\n", "SpamFilter=" + rec + "\n"));
  EXPECT_FALSE(kstest::Exists(rec + ".out"));
  EXPECT_TRUE(Check->Lines.empty());

  App->InstanceCount = 1;
  EXPECT_TRUE(Filter("To: a@x.test\r\n\r\nbody\r\n", "SpamFilter=" + rec + "\n"));
  EXPECT_TRUE(kstest::Exists(rec + ".out"));
  EXPECT_EQ(Check->Lines.back(), (kstest::TLogLine{3, "SpamFilter", "passed"}));
}

// The engine's fields follow whatever the sender put into the header, also fields of the same name.
TEST_F(SpamFilterTest, ASendersOwnSpamFieldsStayAndTheEnginesFollow) {
  const std::string exitn = Script("exitn", "exit \"$1\"");
  App->InstanceCount = 1;
  EXPECT_TRUE(Filter("X-Spam-To: me@evil.test\r\nTo: \"A; B\" <a@x.test>; c@x.test\r\nCc: b@x.test\r\n\r\nbody\r\n",
                     "SpamFilter=" + exitn + " 1\nMailAddress=spam@local.test\n"));
  // The old To is the field's first value, as the header reads it.
  EXPECT_EQ(Fields(), (std::vector<std::string>{"X-Spam-To: me@evil.test", "To: spam@local.test",
                                                "Cc: ", "X-Spam-To: \"A; B\" <a@x.test>", "X-Spam-Cc: b@x.test"}));
}
