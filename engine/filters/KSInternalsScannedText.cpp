// The scanned-text note: once the verdict is known, a clean outgoing mail gets the configured text as a
// header field "X-Virusscan", appended to its text parts, or both. Nested checks, and mails of a setup that
// has no scanner at all, get nothing. The text and its formats may name files; such a file is read only
// when it is a regular file of at most 1 MiB, so a FIFO or a device can neither stall a check nor grow
// the mail without end.
#include <cerrno>
#include <cstring>
#include <string>

#include "KSClock.h"
#include "KSFiles.h"
#include "KSInternals.h"
#include "KSReadFile.h"
#include "KSStringList.h"
#include "KSText.h"
#include "Utils.h"

namespace {

constexpr int64_t MaxMacroFileSize = 1024 * 1024;
constexpr size_t ShortTextLength = 10;
const std::string Placeholder = "$ScannedText$";
const std::string EscapedEmptyText = "\"\"";
const std::string BuiltInHtmlFormat =
    "\"<br /><hr /><div style=\\\"font-size: 8pt; font-family: arial,verdana, helvetica;\\\">$ScannedText$</div>"
    "\\n\\n\"";

// What the macros of one Done call share.
struct TMacroData {
  TMacroData(IVarnoKestraneInstance* instance, IPlugin* plugin)
      : Instance(instance), Plugin(plugin), EngineFolder(instance->GetVarnoKestranePath()) {}

  IVarnoKestraneInstance* Instance;
  IPlugin* Plugin;
  std::string EngineFolder;
  ksrtl::TStringList FileLines;
  bool DateTimeUsed = false;
};

// The text between "(" and ")$" of a file macro, as a path under the product folder's rule.
std::string MacroFile(const TMacroData& data, const std::string& macro) {
  const size_t open = macro.find('(');
  return ksrtl::ResolvePath(macro.substr(open + 1, macro.size() - open - 3), data.EngineFolder);
}

// The lines of a file macro's file; none for a missing file or one that is refused.
void LoadFileLines(TMacroData& data, const std::string& fileName) {
  data.FileLines.Clear();
  ksrtl::TReadFile file;
  switch (file.Open(fileName)) {
    case ksrtl::TReadFileOutcome::Opened:
      break;
    case ksrtl::TReadFileOutcome::NotRegular:
      data.Instance->LogError(data.Plugin,
                              "\"" + fileName + "\" is not a regular file; the scanned text leaves it out.");
      return;
    case ksrtl::TReadFileOutcome::Failed:
      if (file.Error() == ENOENT || file.Error() == ENOTDIR) return;
      throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(file.Error()));
  }
  if (file.Size() > MaxMacroFileSize) {
    data.Instance->LogError(data.Plugin, "\"" + fileName + "\" is larger than 1 MiB; the scanned text leaves it out.");
    return;
  }
  const std::string content = file.ReadAt(0, file.Size());
  if (file.Error() != 0) throw EInOutError("Cannot read file \"" + fileName + "\". " + std::strerror(file.Error()));
  data.FileLines.SetText(content);
}

std::string FileTimeText(const TMacroData& data, const std::string& macro, const char* format) {
  timespec time{};
  if (!ksrtl::GetFileModTime(MacroFile(data, macro), time)) return std::string();
  return ksrtl::FormatDateTime(format, ksrtl::UnixToDateTime(time.tv_sec));
}

// "$N$": a whole number, a sign allowed.
bool LineNumber(const std::string& macro, int64_t& number) {
  std::string_view digits = std::string_view(macro).substr(1, macro.size() - 2);
  bool negative = false;
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return false;
  number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    // Beyond any line a file of 1 MiB can have.
    if (number < 100000000) number = number * 10 + (c - '0');
  }
  if (negative) number = -number;
  return true;
}

bool ExpandScannedTextMacros(std::string& Macro, void* Data) {
  auto& data = *static_cast<TMacroData*>(Data);
  int64_t line = 0;
  if (ksrtl::AnsiSameText(Macro, "$DATE$")) {
    Macro = ksrtl::FormatDateTime("yyyy-mm-dd", ksrtl::Now());
    data.DateTimeUsed = true;
  } else if (ksrtl::AnsiSameText(Macro, "$TIME$")) {
    Macro = ksrtl::FormatDateTime("hh:nn", ksrtl::Now());
    data.DateTimeUsed = true;
  } else if (MatchText(Macro, "$FILE(*)$")) {
    LoadFileLines(data, MacroFile(data, Macro));
    Macro.clear();
  } else if (MatchText(Macro, "$FILEDATE(*)$")) {
    Macro = FileTimeText(data, Macro, "yyyy-mm-dd");
  } else if (MatchText(Macro, "$FILETIME(*)$")) {
    Macro = FileTimeText(data, Macro, "hh:nn");
  } else if (MatchText(Macro, "$FILEDATETIME(*)$")) {
    Macro = FileTimeText(data, Macro, "yyyy-mm-dd hh:nn");
  } else if (LineNumber(Macro, line)) {
    Macro = line >= 1 && line <= data.FileLines.GetCount() ? data.FileLines.GetStrings(static_cast<int32_t>(line - 1))
                                                           : std::string();
  }
  return true;
}

// Each text sees only the file its own "$FILE(...)$" loaded.
std::string Expand(TMacroData& data, const std::string& text) {
  data.FileLines.Clear();
  std::string expanded = ReplaceMacrosEx(text, &data, ExpandScannedTextMacros);
  data.FileLines.Clear();
  return expanded;
}

// A format setting unescaped, with its macros expanded, after a line break.
std::string FormatText(TMacroData& data, const std::string& setting, const std::string& builtIn) {
  const std::string& format = setting.empty() || setting == EscapedEmptyText ? builtIn : setting;
  return "\r\n" + Expand(data, CTextToText(format));
}

// The first placeholder, in any letter case, becomes the note.
void PutNote(std::string& format, const std::string& note) {
  const size_t at = ksrtl::AnsiPosText(Placeholder, format);
  if (at > 0) format.replace(at - 1, Placeholder.size(), note);
}

}  // namespace

TPluginScannedText::TPluginScannedText() : TPlugin("ScannedText", 1, 0) {}

bool TPluginScannedText::DoExecute(IVarnoKestraneInstance*) { return true; }

void TPluginScannedText::Done(IVarnoKestraneInstance* Instance, bool Result) {
  if (!Result || Instance->GetFileType() != ftOutMail) return;
  TRef<IConfig> config(Instance->GetConfig());
  if (!config->GetShowScannedText()) return;
  TRef<IVarnoKestraneApp> app(Instance->GetApp());
  if (app && app->GetInstanceCount() > 1) return;

  const std::string scannedText = config->GetScannedText();
  const std::string plainSetting = config->GetScannedTextPlainTextFormat();
  const std::string htmlSetting = config->GetScannedTextHtmlTextFormat();
  // Without a text only a plain format of its own makes a note.
  if (scannedText.empty() && (plainSetting.empty() || !htmlSetting.empty())) return;
  if (config->GetScannedTextOnlyWithVirusScan() && !AnyVirusScannerConfigured(config.Get())) {
    Instance->LogDebug(this, "No VirusScan executed");
    return;
  }

  TMacroData data(Instance, this);
  const std::string text = Expand(data, scannedText);
  TRef<IMail> mail(Instance->GetMail());
  const TScannedTextXHeader mode = config->GetScannedTextAsXHeader();
  if (mode == stxhXHeader || mode == stxhBoth) {
    TRef<IHeader> header(mail->GetHeader());
    const TRef<IHeaderItem> added(header->Add("X-Virusscan", text));
    if (mode == stxhXHeader) {
      Instance->LogOK(this, "passed");
      return;
    }
  }

  std::string html = FormatText(data, htmlSetting, BuiltInHtmlFormat);
  std::string plain =
      FormatText(data, plainSetting,
                 "\"\\n" + RepeatChar('-', static_cast<int32_t>(text.size())) + "\\n" + Placeholder + "\\n\\n\"");
  const std::string prefix =
      data.DateTimeUsed ? std::string() : ksrtl::FormatDateTime("yyyy-mm-dd hh:nn", ksrtl::Now()) + ": ";
  PutNote(html, prefix + text);
  PutNote(plain, prefix + text);

  // A short text is told apart from mail text by nothing: HTML parts always get it, every text part is a
  // candidate. A longer one is looked for, and only plain and HTML parts get it.
  const bool shortText = text.size() < ShortTextLength;
  const int32_t count = mail->GetTextCount();
  for (int32_t i = 0; i < count; ++i) {
    try {
      TRef<IMailText> part(mail->GetTexts(i));
      const std::string subType = part->GetContentTypeSubType();
      const std::string content = part->GetText();
      const bool present = !text.empty() && content.find(text) != std::string::npos;
      if (ksrtl::AnsiSameText(subType, "html")) {
        if (shortText || !present) part->SetText(content + html);
      } else if (!present && (shortText || ksrtl::AnsiSameText(subType, "plain"))) {
        part->SetText(content + plain);
      }
    } catch (...) {
      LogCaughtException(Instance, this);
    }
  }
  Instance->LogOK(this, "passed");
}
