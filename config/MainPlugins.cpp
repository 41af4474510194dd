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
#include "KSGuiPrompts.h"
#include "KSGuiText.h"
#include "KSMain.h"
#include "KSStringList.h"
#include "KSStringsAdapters.h"
#include "KSText.h"
#include "Main.h"
#include "PluginOptions.h"
#include "PluginValues.h"
#include "Utils.h"

namespace {

using ksgui::AnsiToQString;
using ksgui::QStringToAnsi;

// A label that opens its hint, an address, when clicked.
class TUrlLabel : public QLabel {
 public:
  using QLabel::QLabel;
  // Called on a left-button release that ends inside the label; while it is empty, a click does
  // nothing.
  std::function<void()> OnClick;

 protected:
  // The base handler runs first. The click counts only when the release point lies within the
  // label's rectangle, so pressing and then dragging off the label does not open anything.
  void mouseReleaseEvent(QMouseEvent* event) override {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick) OnClick();
  }
};

// A plug-in caption as a page shows it: the text after ShownText, turned into a QString.
QString Shown(const std::string& text) { return AnsiToQString(ShownText(text)); }

// What loading found, kept on the control for its saving.
void KeepLoaded(QWidget* control, const TOptionCheck& check) {
  // The loaded state travels on the widget as dynamic properties. SavePluginControl later finds
  // the control only by its name, and it can then compare this state with the current one without
  // a separate table.
  control->setProperty("ksLoadedChecked", check.Checked);
  control->setProperty("ksStored", check.Stored);
}
// On a widget that never got these properties, both invalid values read as false.
TOptionCheck LoadedCheck(const QWidget* control) {
  return {control->property("ksLoadedChecked").toBool(), control->property("ksStored").toBool()};
}
void KeepLoaded(QWidget* control, const TOptionMemo& memo) {
  // The memo's text is kept as a QByteArray, so its bytes come back unchanged for saving.
  control->setProperty("ksLoadedText", QByteArray::fromStdString(memo.Text));
  control->setProperty("ksLoadedFromFile", memo.FromFile);
}
TOptionMemo LoadedMemo(const QWidget* control) {
  return {control->property("ksLoadedText").toByteArray().toStdString(),
          control->property("ksLoadedFromFile").toBool()};
}

}  // namespace

// The tabs are deleted from the last one down while the tab control is hidden. The guard below
// shows the control again whenever this method is left, also through an exception. A run that
// builds no page leaves the control hidden.
void TFormMain::LoadPluginPages() {
  PageControlExtraDLL->hide();
  while (PageControlExtraDLL->count() > 0) delete PageControlExtraDLL->widget(PageControlExtraDLL->count() - 1);
  // Also when a plug-in failed: the pages built so far are shown.
  struct TShowPages {
    QTabWidget* Pages;
    // Runs at scope exit, after the loop of plug-ins as well as during the unwinding of an
    // exception thrown inside it.
    ~TShowPages() {
      if (Pages->count() == 0) return;
      Pages->setCurrentIndex(0);
      Pages->show();
    }
  } showPages{PageControlExtraDLL};

  {
    // The instance lives only in this block and is released at its end. Building the pages
    // afterwards uses only the names and texts copied into FPluginPages.
    TRef<IVarnoKestraneInstance> instance = NewVarnoKestraneInstance(std::string(), EngineApp.Get());
    LoadPluginLibraries(instance.Get());
    TRef<IPluginList> plugins(instance->GetPlugins());
    std::set<std::string> idents;
    // GetPlugins may return no list. Then the loop does not run, and no page is added.
    for (int32_t i = 0; plugins && i < plugins->GetCount(); ++i) {
      TRef<IPlugin> plugin(plugins->GetPlugins(i));
      if (!plugin) continue;
      std::string text = plugin->GetDialogOptions(instance.Get());
      // An empty text means the plug-in describes no page.
      if (text.empty()) continue;
      std::string name = plugin->GetName();
      // The text is the plug-in's: one that no page can show is refused, and so is a second page whose
      // controls would carry the names of an earlier page's.
      std::string refusal = OptionTextRefusal(text);
      // The identifier is checked only once the text has been accepted. Two names whose MakeIdent
      // results are equal give one page: insert's second result is false for the later one.
      if (refusal.empty() && !idents.insert(MakeIdent(name)).second)
        refusal = "its name gives the identifier \"" + MakeIdent(name) + "\" of an earlier page";
      if (!refusal.empty()) {
        // The refused page is logged against its plug-in and skipped. The remaining plug-ins are
        // still read.
        instance->LogError(plugin.Get(), "Option page of \"" + name + "\" passed over: " + refusal);
        continue;
      }
      // Its position in FPluginPages becomes the tab's "tag" and the index that ProcessPluginPage
      // takes.
      FPluginPages.push_back({std::move(name), std::move(text)});
    }
  }
  // Builds every accepted page, reading each control's value as it is created.
  for (size_t i = 0; i < FPluginPages.size(); ++i) ProcessPluginPage(static_cast<int>(i), true);
}

// One walk over a page's text serves both passes. With create set, it builds the tab and loads
// each control. Without it, it finds the same tab by its "TS_" name and saves each control. The
// first line gives the caption, and each further line gives at most one control.
void TFormMain::ProcessPluginPage(int index, bool create) {
  if (!PageControlExtraDLL) return;
  const TPluginPage& page = FPluginPages[static_cast<size_t>(index)];
  const std::vector<std::string> lines = SplitOptionLines(page.Text);
  // A text that splits into no lines gets no tab.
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
    // The layout makes the scroll area fill the tab with no margin.
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scrollBox);
    box = new QWidget;
    box->setObjectName(boxName + QStringLiteral("_Client"));
    // The page's client width, known before the window is first laid out: the page control less its frame.
    const int frame =
        PageControlExtraDLL->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, PageControlExtraDLL);
    // For example, a page control 400 pixels wide with a frame of 2 gives a client 396 wide. The
    // height stays 0 until every control is placed.
    box->resize(PageControlExtraDLL->width() - 2 * frame, 0);
    scrollBox->setWidget(box);
  } else {
    QWidget* tab = nullptr;
    // The save pass finds the tab by its object name, not by its position.
    for (int i = 0; i < PageControlExtraDLL->count() && !tab; ++i)
      if (PageControlExtraDLL->widget(i)->objectName() == tabName) tab = PageControlExtraDLL->widget(i);
    auto* scrollBox = tab ? tab->findChild<QScrollArea*>(boxName) : nullptr;
    // A page whose building stopped with an error has nothing to save.
    if (!scrollBox) return;
    box = scrollBox->widget();
    // SavePluginControl puts this caption into any report of memo lines that could not be stored.
    FSavedPageCaption = PageCaption(lines.front(), page.Name);
  }
  // The first control sits at y 10. A blank line adds 25, and each control adds its own height
  // plus 5.
  int y = 10;
  for (size_t n = 1; n < lines.size(); ++n) {
    const TOptionLine line = ParseOptionLine(lines[n]);
    if (line.Blank) {
      y += 25;
      continue;
    }
    // A line with a keyword left empty is skipped and takes no space.
    if (line.Keyword.empty()) continue;
    if (create) {
      // n is the line's number within the page text. It becomes part of the control's name, so the
      // save pass finds a control only under the same line number. y is advanced through its
      // reference.
      CreatePluginControl(box, page.Name, static_cast<int>(n), y, line.Parameters, line.Keyword);
      y += 5;
    } else {
      // Saving moves no control, so y is not needed here.
      SavePluginControl(box, page.Name, static_cast<int>(n), line.Parameters, line.Keyword);
    }
  }
  // The client takes the height of everything placed. The scroll area shows its vertical bar when
  // this is higher than the tab.
  if (create) box->resize(box->width(), y);
}

// Every control made here starts at x 10 and is recorded in FCurrentControl. For an edit with a
// caption, the label is recorded first and then replaced by the edit, so the edit is the one that
// gets measured and named.
template <class T>
T* TFormMain::NewControl(QWidget* scrollBox, int y, int line) {
  auto* control = new T(scrollBox);
  control->move(10, y);
  control->setProperty("tag", line);
  // The plug-in's texts are its own, never translated.
  control->setProperty(ksgui::NoTranslateProperty, true);
  FCurrentControl = control;
  return control;
}

void TFormMain::CreatePluginControl(QWidget* scrollBox, const std::string& pluginName, int line, int& y,
                                    const std::string& parameters, const std::string& keyword) {
  // Cleared first, so that a line that creates nothing leaves no control to name.
  FCurrentControl = nullptr;
  const TOptionControl control = DescribeOptionControl(keyword, parameters);
  const TPluginPlace place{scrollBox, line, y, scrollBox->width()};
  switch (control.Kind) {
    case TOptionKeyword::Label:
    case TOptionKeyword::Url:
      CreateOptionLabel(place, control);
      break;
    case TOptionKeyword::CheckBox:
      CreateOptionCheckBox(place, control);
      break;
    case TOptionKeyword::Hr:
      CreateOptionBevel(place);
      break;
    case TOptionKeyword::Edit:
      CreateOptionEdit(place, control);
      break;
    case TOptionKeyword::Memo:
      CreateOptionMemo(place, control);
      break;
    case TOptionKeyword::Unknown:
      // The page grows to hold the panel, but it is no control: no name, nothing saved.
      y += CreateOptionPanel(place, keyword + "(" + parameters + ")")->height();
      return;
  }
  if (!FCurrentControl) return;
  y += FCurrentControl->height();
  // Named once its value is loaded: a control whose loading failed is never saved.
  FCurrentControl->setObjectName(AnsiToQString(keyword + "_" + std::to_string(line) + "_" + MakeIdent(pluginName)));
}

// An URL line is a TUrlLabel drawn blue and underlined. Its address sits in the tooltip, and
// OpenHintUrl opens it on a click.
void TFormMain::CreateOptionLabel(const TPluginPlace& place, const TOptionControl& control) {
  const bool url = control.Kind == TOptionKeyword::Url;
  QLabel* label =
      url ? NewControl<TUrlLabel>(place.Box, place.Y, place.Line) : NewControl<QLabel>(place.Box, place.Y, place.Line);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setText(Shown(control.Caption));
  if (url) {
    auto* link = static_cast<TUrlLabel*>(label);
    SetTextColour(link, QColor(0, 0, 255));
    QFont font = link->font();
    font.setUnderline(true);
    link->setFont(font);
    link->setCursor(Qt::PointingHandCursor);
    link->setToolTip(AnsiToQString(control.Address));
    link->OnClick = [this, link] { OpenHintUrl(link); };
  }
  // The label is 30 pixels narrower than the client, never below 0. It is at least one text line
  // high. For example, a client 396 wide gives 366.
  const int width = std::max(place.ClientWidth - 30, 0);
  label->resize(width, std::max(label->heightForWidth(width), label->fontMetrics().height()));
}

void TFormMain::CreateOptionCheckBox(const TPluginPlace& place, const TOptionControl& control) {
  auto* box = NewControl<QCheckBox>(place.Box, place.Y, place.Line);
  box->setText(Shown(control.Caption));
  box->resize(std::max(place.ClientWidth - 30, 0), 17);
  // The checkbox is a fixed 17 pixels high. Its loaded state is also kept, because saving needs it
  // next to the box's current state.
  const TOptionCheck check = LoadOptionCheck(*TRef<IConfig>(EngineApp->GetConfig()), control);
  box->setChecked(check.Checked);
  KeepLoaded(box, check);
}

void TFormMain::CreateOptionBevel(const TPluginPlace& place) {
  auto* bevel = NewControl<QFrame>(place.Box, place.Y, place.Line);
  bevel->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  // setGeometry replaces NewControl's x of 10 with 1. The line then spans the client less 2 pixels
  // and is 3 pixels high.
  bevel->setGeometry(1, place.Y, std::max(place.ClientWidth - 2, 0), 3);
}

void TFormMain::CreateOptionEdit(const TPluginPlace& place, const TOptionControl& control) {
  int left = 10;
  if (!control.Caption.empty()) {
    // The caption label sits 3 pixels lower than the edit. For example, a label at x 10 that is 80
    // wide puts the edit at 95; with a client 396 wide, the edit is 396 − 20 − 95 = 281 wide.
    auto* label = NewControl<QLabel>(place.Box, place.Y + 3, place.Line);
    label->setText(Shown(control.Caption));
    if (control.LabelWidth)
      label->resize(*control.LabelWidth, label->sizeHint().height());
    else
      label->adjustSize();
    left = label->x() + label->width() + 5;
  }
  QLineEdit* edit = NewControl<QLineEdit>(place.Box, place.Y, place.Line);
  // Lifts QLineEdit's default limit of 32767 characters.
  edit->setMaxLength(std::numeric_limits<int>::max());
  edit->setGeometry(left, place.Y, std::max(place.ClientWidth - 20 - left, 0), 21);
  if (control.Password) edit->setEchoMode(QLineEdit::Password);
  SetText(edit, LoadOptionEdit(*TRef<IConfig>(EngineApp->GetConfig()), control));
}

void TFormMain::CreateOptionMemo(const TPluginPlace& place, const TOptionControl& control) {
  auto* memo = NewControl<QPlainTextEdit>(place.Box, place.Y, place.Line);
  // The memo's height comes from the control's description. The cursor moves to the start so that
  // the first lines are in view.
  memo->resize(std::max(place.ClientWidth - 30, 0), control.Height);
  const TOptionMemo loaded = LoadOptionMemo(*TRef<IConfig>(EngineApp->GetConfig()), control);
  memo->setPlainText(AnsiToQString(loaded.Text));
  memo->moveCursor(QTextCursor::Start);
  KeepLoaded(memo, loaded);
}

// A line the page cannot show: its keyword and parameters on a panel in the page's font, as high as its
// text needs.
QWidget* TFormMain::CreateOptionPanel(const TPluginPlace& place, const std::string& line) {
  // The panel is made without NewControl, so FCurrentControl stays empty. It gets tag 0 and no
  // name, so it is never saved. Its height is at least 25.
  auto* panel = new QLabel(place.Box);
  panel->setProperty("tag", 0);
  panel->setProperty(ksgui::NoTranslateProperty, true);
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setAlignment(Qt::AlignCenter);
  panel->setWordWrap(true);
  panel->setText(AnsiToQString(line));
  const int width = std::max(place.ClientWidth - 12, 0);
  panel->setGeometry(1, place.Y, width, std::max(25, panel->heightForWidth(width)));
  return panel;
}

void TFormMain::SavePluginControl(QWidget* scrollBox, const std::string& pluginName, int line,
                                  const std::string& parameters, const std::string& keyword) {
  // Rebuilds the name the create pass gave. Only direct children of the box are searched, and a
  // control that was never named is not found, so nothing is saved for it.
  const QString name = AnsiToQString(keyword + "_" + std::to_string(line) + "_" + MakeIdent(pluginName));
  auto* widget = scrollBox->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
  if (!widget) return;
  const TOptionControl control = DescribeOptionControl(keyword, parameters);
  TRef<IConfig> config(EngineApp->GetConfig());
  switch (control.Kind) {
    case TOptionKeyword::CheckBox:
      // Saving gets the state found at loading together with the box's current state.
      SaveOptionCheck(*config, control, LoadedCheck(widget), static_cast<QCheckBox*>(widget)->isChecked());
      break;
    case TOptionKeyword::Edit:
      SaveOptionEdit(*config, control, QStringToAnsi(static_cast<QLineEdit*>(widget)->text()));
      break;
    case TOptionKeyword::Memo: {
      // SaveOptionMemo returns how many lines it could not store. Any such count is recorded with
      // the page caption and the file, for ShowDroppedMemoLines.
      const size_t dropped = SaveOptionMemo(*config, control, LoadedMemo(widget),
                                            QStringToAnsi(static_cast<QPlainTextEdit*>(widget)->toPlainText()));
      if (dropped > 0) FDroppedMemoLines.push_back({FSavedPageCaption, control.File, dropped});
      break;
    }
    // Labels, URL lines and bevels hold no value to save.
    default:
      break;
  }
}

// The address is the tooltip that CreateOptionLabel set.
void TFormMain::OpenHintUrl(QWidget* sender) { OpenWebAddress(sender->toolTip()); }

// A memo without a section is its file's lines, and the file keeps sections and their lines only: the
// administrator learns which page's text did not all arrive.
void TFormMain::ShowDroppedMemoLines() {
  // The list is moved out and cleared, so a second call reports nothing again. An empty file name
  // is shown as "VarnoKestrane.ini", and all pages go into one warning separated by blank lines.
  std::vector<TDroppedLines> dropped = std::move(FDroppedMemoLines);
  FDroppedMemoLines.clear();
  QStringList texts;
  for (const TDroppedLines& d : dropped)
    texts.push_back(ksgui::Translate(GTFormTextDomain,
                                     U(N_("Auf der Seite \"%1\" steht Text, den die Datei \"%2\" nicht aufnehmen "
                                          "kann: sie speichert nur Abschnitte ([Name]) mit ihren Zeilen. %3 Zeilen "
                                          "wurden nicht gespeichert.")))
                        .arg(AnsiToQString(d.Page), AnsiToQString(d.File.empty() ? "VarnoKestrane.ini" : d.File))
                        .arg(d.Count));
  if (!texts.isEmpty()) ksgui::Prompts().ShowWarning(this, texts.join(QStringLiteral("\n\n")));
}
