// The option pages of the plug-in libraries: the libraries are loaded through the engine's LoadPlugins
// filter against a throw-away check instance (no check runs), each plug-in that describes a page gets a
// tab on the Plugins tab, and its values are loaded from and saved to the files its text names, control
// by control, found again by the line number in their names.
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStyle>
#include <QTabWidget>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <limits>
#include <set>

#include "Controls.h"
#include "KSGuiApplication.h"
#include "KSGuiText.h"
#include "KSMain.h"
#include "KSStringList.h"
#include "KSStringsAdapters.h"
#include "KSText.h"
#include "Main.h"
#include "PluginOptions.h"
#include "Utils.h"

namespace {

using ksgui::AnsiToQString;
using ksgui::QStringToAnsi;

// Sizes a plug-in's text may ask for are kept within what a page can show.
constexpr int MaxControlExtent = 10000;

int Extent(int32_t value) { return std::clamp<int32_t>(value, 0, MaxControlExtent); }

// A text for a label or memo: the code page's characters, each line break one LF as Qt widgets break lines.
QString ShownText(const std::string& bytes) {
  QString text = AnsiToQString(bytes);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

// A label that opens its hint, an address, when clicked.
class TUrlLabel : public QLabel {
 public:
  using QLabel::QLabel;
  std::function<void()> OnClick;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick) OnClick();
  }
};

// The file a control's value lives in: the main configuration for an empty name, else the file that the
// configuration opens for that name (relative names lie in the engine folder).
TRef<IConfigFile> OpenOptionFile(IConfig* config, const std::string& file) {
  if (file.empty()) return TRef<IConfigFile>::Borrow(config);
  return TRef<IConfigFile>(config->OpenConfigFile(file));
}

// An option file is saved when its control is done, so that a failed write is shown; the main
// configuration is saved last by apply.
void SaveOptionFile(IConfigFile* file, const std::string& name) {
  if (!name.empty()) file->Save();
}

void SetMemoText(QPlainTextEdit* memo, const QString& text, bool fromFile) {
  memo->setPlainText(text);
  memo->moveCursor(QTextCursor::Start);
  memo->setProperty("ksLoadedText", text);
  memo->setProperty("ksLoadedFromFile", fromFile);
}

// The C-escaped default of a memo, one line a line.
QString DefaultLines(const std::string& text) {
  ksrtl::TStringList lines;
  lines.SetText(text);
  QStringList shown;
  for (const std::string& line : lines) shown.push_back(AnsiToQString(line));
  return shown.join(QLatin1Char('\n'));
}

}  // namespace

void TFormMain::LoadPluginPages() {
  PageControlExtraDLL->hide();
  while (PageControlExtraDLL->count() > 0) delete PageControlExtraDLL->widget(PageControlExtraDLL->count() - 1);
  // Also when a plug-in failed: the pages built so far are shown.
  struct TShowPages {
    QTabWidget* Pages;
    ~TShowPages() {
      if (Pages->count() == 0) return;
      Pages->setCurrentIndex(0);
      Pages->show();
    }
  } showPages{PageControlExtraDLL};

  {
    TRef<IVarnoKestraneInstance> instance = MakeRef<TVarnoKestraneInstance>(std::string());
    {
      TRef<IPlugin> loader = MakeRef<TPluginLoadPlugins>();
      loader->Init(instance.Get());
    }
    TRef<IPluginList> plugins(instance->GetPlugins());
    std::set<std::string> idents;
    for (int32_t i = 0; plugins && i < plugins->GetCount(); ++i) {
      TRef<IPlugin> plugin(plugins->GetPlugins(i));
      if (!plugin) continue;
      std::string text = plugin->GetDialogOptions(instance.Get());
      if (text.empty()) continue;
      std::string name = plugin->GetName();
      // The text is the plug-in's: one that no page can show is refused, and so is a second page whose
      // controls would carry the names of an earlier page's.
      std::string refusal = OptionTextRefusal(text);
      if (refusal.empty() && !idents.insert(MakeIdent(name)).second)
        refusal = "its name gives the identifier \"" + MakeIdent(name) + "\" of an earlier page";
      if (!refusal.empty()) {
        instance->LogError(plugin.Get(), "Option page of \"" + name + "\" passed over: " + refusal);
        continue;
      }
      FPluginPages.push_back({std::move(name), std::move(text)});
    }
  }
  for (size_t i = 0; i < FPluginPages.size(); ++i) ProcessPluginPage(static_cast<int>(i), true);
}

void TFormMain::ProcessPluginPage(int index, bool create) {
  if (!PageControlExtraDLL) return;
  const TPluginPage& page = FPluginPages[static_cast<size_t>(index)];
  const std::vector<std::string> lines = SplitOptionLines(page.Text);
  if (lines.empty()) return;
  const std::string ident = MakeIdent(page.Name);
  const QString tabName = QString::fromLatin1("TS_" + ident);
  const QString boxName = QString::fromLatin1("SB_" + ident);
  QWidget* box = nullptr;
  if (create) {
    auto* tab = new QWidget;
    tab->setObjectName(tabName);
    tab->setProperty("tag", index);
    PageControlExtraDLL->addTab(tab, AnsiToQString(PageCaption(lines.front(), page.Name)));
    auto* scrollBox = new QScrollArea(tab);
    scrollBox->setObjectName(boxName);
    scrollBox->setFrameShape(QFrame::NoFrame);
    scrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollBox->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scrollBox);
    box = new QWidget;
    box->setObjectName(boxName + QStringLiteral("_Client"));
    // The page's client width, known before the window is first laid out: the page control less its frame.
    const int frame =
        PageControlExtraDLL->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, PageControlExtraDLL);
    box->resize(PageControlExtraDLL->width() - 2 * frame, 0);
    scrollBox->setWidget(box);
  } else {
    QWidget* tab = nullptr;
    for (int i = 0; i < PageControlExtraDLL->count() && !tab; ++i)
      if (PageControlExtraDLL->widget(i)->objectName() == tabName) tab = PageControlExtraDLL->widget(i);
    auto* scrollBox = tab ? tab->findChild<QScrollArea*>(boxName) : nullptr;
    // A page whose building stopped with an error has nothing to save.
    if (!scrollBox) return;
    box = scrollBox->widget();
  }
  int y = 10;
  for (size_t n = 1; n < lines.size(); ++n) {
    const TOptionLine line = ParseOptionLine(lines[n]);
    if (line.Blank) {
      y += 25;
      continue;
    }
    if (line.Keyword.empty()) continue;
    if (create) {
      CreatePluginControl(box, page.Name, static_cast<int>(n), y, line.Parameters, line.Keyword);
      y += 5;
    } else {
      SavePluginControl(box, page.Name, static_cast<int>(n), line.Parameters, line.Keyword);
    }
  }
  if (create) box->resize(box->width(), y);
}

template <class T>
T* TFormMain::NewControl(QWidget* scrollBox, int y, int line) {
  auto* control = new T(scrollBox);
  control->move(10, y);
  control->setProperty("tag", line);
  // The plug-in's texts are its own, never translated.
  control->setProperty("ksNoTranslate", true);
  FCurrentControl = control;
  return control;
}

void TFormMain::CreatePluginControl(QWidget* scrollBox, const std::string& pluginName, int line, int& y,
                                    const std::string& parameters, const std::string& keyword) {
  FCurrentControl = nullptr;
  const int clientWidth = scrollBox->width();
  auto param = [&parameters](int i) { return GetOptionParam(parameters, i, false); };
  auto text = [&parameters](int i) { return GetOptionParam(parameters, i, true); };
  TRef<IConfig> config(EngineApp->GetConfig());
  switch (OptionKeyword(keyword)) {
    case TOptionKeyword::Label:
    case TOptionKeyword::Url: {
      const bool url = OptionKeyword(keyword) == TOptionKeyword::Url;
      QLabel* label = url ? NewControl<TUrlLabel>(scrollBox, y, line) : NewControl<QLabel>(scrollBox, y, line);
      label->setWordWrap(true);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      label->setText(ShownText(text(0)));
      if (url) {
        auto* link = static_cast<TUrlLabel*>(label);
        SetTextColour(link, QColor(0, 0, 255));
        QFont font = link->font();
        font.setUnderline(true);
        link->setFont(font);
        link->setCursor(Qt::PointingHandCursor);
        link->setToolTip(AnsiToQString(text(1)));
        link->OnClick = [this, link] { OpenHintUrl(link); };
      }
      const int width = std::max(clientWidth - 30, 0);
      label->resize(width, std::max(label->heightForWidth(width), label->fontMetrics().height()));
      break;
    }
    case TOptionKeyword::CheckBox: {
      auto* box = NewControl<QCheckBox>(scrollBox, y, line);
      box->setText(ShownText(text(0)));
      box->resize(std::max(clientWidth - 30, 0), 17);
      const bool fallback = StrIsTrue(text(4));
      const std::string section = param(2), key = param(3);
      bool checked = fallback;
      bool stored = false;
      if (!section.empty() && !key.empty()) {
        TRef<IConfigFile> file = OpenOptionFile(config.Get(), param(1));
        checked = file->ReadBool(section, key, fallback);
        stored = file->ValueExists(section, key);
      }
      box->setChecked(checked);
      box->setProperty("ksLoadedChecked", checked);
      box->setProperty("ksStored", stored);
      break;
    }
    case TOptionKeyword::Hr: {
      auto* bevel = NewControl<QFrame>(scrollBox, y, line);
      bevel->setFrameStyle(QFrame::HLine | QFrame::Sunken);
      bevel->setGeometry(1, y, std::max(clientWidth - 2, 0), 3);
      break;
    }
    case TOptionKeyword::Edit: {
      int left = 10;
      const std::string caption = text(0);
      const std::string widthOrPassword = param(5);
      if (!caption.empty()) {
        auto* label = NewControl<QLabel>(scrollBox, y + 3, line);
        label->setText(ShownText(caption));
        int32_t width = 0;
        if (ksrtl::TryStrToInt(widthOrPassword, width))
          label->resize(Extent(width), label->sizeHint().height());
        else
          label->adjustSize();
        left = label->x() + label->width() + 5;
      }
      QLineEdit* edit = NewControl<QLineEdit>(scrollBox, y, line);
      edit->setMaxLength(std::numeric_limits<int>::max());
      edit->setGeometry(left, y, std::max(clientWidth - 20 - left, 0), 21);
      if (StrIsTrue(widthOrPassword)) edit->setEchoMode(QLineEdit::Password);
      const std::string section = param(2), key = param(3);
      std::string value = text(4);
      if (!section.empty() && !key.empty()) {
        TRef<IConfigFile> file = OpenOptionFile(config.Get(), param(1));
        value = file->ReadString(section, key, value);
      }
      // One line: a default's line breaks show as blanks, as they would be saved.
      SetText(edit, MailTextOneLine(value));
      break;
    }
    case TOptionKeyword::Memo: {
      auto* memo = NewControl<QPlainTextEdit>(scrollBox, y, line);
      int32_t height = 100;
      if (!ksrtl::TryStrToInt(text(3), height)) height = 100;
      memo->resize(std::max(clientWidth - 30, 0), Extent(height));
      TRef<IConfigFile> file = OpenOptionFile(config.Get(), param(0));
      const std::string section = param(1);
      if (!section.empty() && file->SectionExists(section)) {
        SetMemoText(memo, LinesText(file->ReadSection(section)), true);
      } else if (section.empty()) {
        TRef<IStringList> lines(file->GetLines());
        if (lines->GetCount() > 0)
          SetMemoText(memo, LinesText(lines.Detach()), true);
        else
          SetMemoText(memo, DefaultLines(text(2)), false);
      } else {
        SetMemoText(memo, DefaultLines(text(2)), false);
      }
      break;
    }
    case TOptionKeyword::Unknown: {
      auto* panel = new QLabel(scrollBox);
      panel->setProperty("tag", 0);
      panel->setProperty("ksNoTranslate", true);
      panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
      panel->setAlignment(Qt::AlignCenter);
      QFont font = panel->font();
      font.setPointSize(6);
      panel->setFont(font);
      panel->setText(AnsiToQString(keyword + "(" + parameters + ")"));
      panel->setGeometry(1, y, std::max(clientWidth - 12, 0), 25);
      break;
    }
  }
  if (!FCurrentControl) return;
  y += FCurrentControl->height();
  // Named once its value is loaded: a control whose loading failed is never saved.
  FCurrentControl->setObjectName(AnsiToQString(keyword + "_" + std::to_string(line) + "_" + MakeIdent(pluginName)));
}

void TFormMain::SavePluginControl(QWidget* scrollBox, const std::string& pluginName, int line,
                                  const std::string& parameters, const std::string& keyword) {
  const QString name = AnsiToQString(keyword + "_" + std::to_string(line) + "_" + MakeIdent(pluginName));
  auto* control = scrollBox->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
  if (!control) return;
  auto param = [&parameters](int i) { return GetOptionParam(parameters, i, false); };
  TRef<IConfig> config(EngineApp->GetConfig());
  switch (OptionKeyword(keyword)) {
    case TOptionKeyword::CheckBox: {
      const std::string section = param(2), key = param(3);
      if (section.empty() || key.empty()) return;
      const bool checked = static_cast<QCheckBox*>(control)->isChecked();
      // A stored value the administrator left alone stays as it is written ("true" too).
      if (control->property("ksStored").toBool() && checked == control->property("ksLoadedChecked").toBool()) return;
      TRef<IConfigFile> file = OpenOptionFile(config.Get(), param(1));
      file->WriteBool(section, key, checked);
      SaveOptionFile(file.Get(), param(1));
      break;
    }
    case TOptionKeyword::Edit: {
      const std::string section = param(2), key = param(3);
      if (section.empty() || key.empty()) return;
      TRef<IConfigFile> file = OpenOptionFile(config.Get(), param(1));
      file->WriteString(section, key, TextOf(static_cast<QLineEdit*>(control)));
      SaveOptionFile(file.Get(), param(1));
      break;
    }
    case TOptionKeyword::Memo: {
      auto* memo = static_cast<QPlainTextEdit*>(control);
      // Unchanged text read from the file is not written again: writing moves a section to the end of
      // its file, and a whole file written back loses its comments.
      if (memo->property("ksLoadedFromFile").toBool() &&
          memo->toPlainText() == memo->property("ksLoadedText").toString())
        return;
      TRef<IConfigFile> file = OpenOptionFile(config.Get(), param(0));
      const std::unique_ptr<ksrtl::TStringList> lines = LinesOf(memo);
      TRef<IStringList> adapter = StringListAdapter(lines.get());
      const std::string section = param(1);
      if (!section.empty())
        file->WriteSection(section, adapter.Get());
      else
        file->SetLines(adapter.Get());
      SaveOptionFile(file.Get(), param(0));
      break;
    }
    default:
      break;
  }
}

void TFormMain::OpenHintUrl(QWidget* sender) { OpenWebAddress(sender->toolTip()); }
