// Bookkeeping after a check: the in/out mail logs, the statistics file and the alarm window. The host runs
// one check process per mail, so many processes change these files at once: each change is made under
// the lock beside its file, kept only for the read, change and rewrite, and a rewrite goes through the
// atomic replace. Nested checks record nothing. Every error is handled here: bookkeeping never changes a
// verdict.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "KSAppendFile.h"
#include "KSClock.h"
#include "KSFileLock.h"
#include "KSFiles.h"
#include "KSMainInternals.h"
#include "KSRecordFile.h"
#include "KSStringList.h"
#include "KSText.h"
#include "Utils.h"

namespace {

// Long enough for any queue of checks before this one; a lock is held for one small rewrite only.
constexpr int64_t LockWaitMs = 10000;

const char* const VirusMark = "[VIRUS !!!]";

// Natural sizes of the record files, far beyond what they hold: a larger one is not read as one.
constexpr int64_t StatisticFileLimit = 1024 * 1024;
// An alarm window keeps one stamp (at most 24 bytes and its line end) per mail it counts.
int64_t RedAlertFileLimit(int32_t count) { return 65536 + static_cast<int64_t>(count) * 32; }

std::string Bracketed(const std::string& text) { return "[" + text + "]"; }

// The sender's texts may hold any byte: none may add a line or a field.
std::string MailLine(IMail* mail) {
  TRef<IStringList> to(mail->GetToList());
  std::string recipients;
  for (int32_t i = 0; to && i < to->GetCount(); ++i) recipients += (i ? ";" : "") + to->GetStrings(i);
  return Bracketed(ksrtl::FormatDateTime("yyyy-mm-dd hh:mm", ksrtl::Now())) + "\t" +
         Bracketed(LogLineField(mail->GetFrom())) + "\t" + Bracketed(LogLineField(mail->GetSubject())) + "\t" +
         Bracketed(ksrtl::IntToStr(FileGetSize(mail->GetMailFileName()))) + "\t" +
         Bracketed(ksrtl::IntToStr(mail->GetAttachmentCount())) + "\t" + Bracketed(LogLineField(recipients)) + "\t";
}

// ---------------------------------------------------------------------------------------------------
// The alarm window's stamps: day numbers in general format, up to 15 digits, always with '.'.

// Day numbers of the years 1 to 9999: beyond them a stamp is no time at all.
constexpr double MaxDayNumber = 2958466;

std::string FormatStamp(ksrtl::TDateTime value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15).ptr;
  return std::string(text, end);
}

ksrtl::TDateTime ParseStamp(const std::string& line) {
  const std::string text = ksrtl::Trim(line);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
      std::fabs(value) > MaxDayNumber)
    throw EConvertError("'" + line + "' is not a valid floating point value");
  return value;
}

// Whole minutes between two stamps, from milliseconds: a double times 1440 would make 120 minutes 119.
int64_t WholeMinutesBetween(ksrtl::TDateTime a, ksrtl::TDateTime b) {
  const int64_t ms = std::llround(a * ksrtl::MSecsPerDay) - std::llround(b * ksrtl::MSecsPerDay);
  return std::llabs(ms) / 60000;
}

// ---------------------------------------------------------------------------------------------------

// The counter's value plus 1; a value that is no number starts again.
void IncStatisticValue(ksrtl::TStringList& lines, const std::string& name) {
  const int32_t index = lines.IndexOfName(name);
  if (index < 0) {
    lines.Add(name + "=1");
    return;
  }
  int64_t value = 0;
  if (!ksrtl::TryStrToInt64(lines.GetValueFromIndex(index), value)) value = 0;
  if (value < INT64_MAX) ++value;
  lines.SetStrings(index, lines.GetNames(index) + "=" + ksrtl::IntToStr(value));
}

}  // namespace

void TVarnoKestraneInstance::LogInOut() {
  // Guarded as a whole, line building included: a mail whose getters raise keeps its verdict.
  try {
    const bool negative = GetGlobalData("Result") == "0";
    if (FMailType == mtUnknown) return;
    TRef<IConfig> config(GetConfig());
    if (!config) return;
    const std::string folder = LogFolder(config.Get(), GetVarnoKestranePath());
    const std::string fileName = folder + (FMailType == mtInMail ? "KSInMails.log" : "KSOutMails.log");
    const bool isMail = GetFileType() != ftAttachment;
    std::string line;
    if (isMail) {
      TRef<IMail> mail(GetMail());
      line = MailLine(mail.Get());
    }
    if (negative) line += VirusMark;

    // The lock file lies beside the log, so a missing log folder is made first, as the log makes it.
    if (!ksrtl::DirectoryExists(folder)) ksrtl::CreateDir(folder);
    ksrtl::TSharedFileLock lock(fileName, LockWaitMs);
    LimitLogFileSize(fileName, config->GetLogMaxFileSize());
    if (isMail) {
      // One write, like the main log: a parallel check never finds half a line.
      AppendToLogFile(fileName, line + "\r\n");
      return;
    }
    // An attachment file marks the line of its mail, the last one.
    std::string text;
    ksrtl::TStringList lines;
    if (negative && ksrtl::ReadWholeFileIfExists(fileName, text)) lines.SetText(text);
    if (lines.GetCount() > 0) {
      lines.SetStrings(lines.GetCount() - 1, lines.GetStrings(lines.GetCount() - 1) + line);
      lines.SaveToFile(fileName);
    } else {
      AppendToLogFile(fileName, "");
    }
  } catch (...) {
    // On this check itself: the same entry as LogException, without depending on the list of running checks.
    LogCaughtException(this, nullptr);
  }
}

bool TVarnoKestraneInstance::Nested() { return FApp && FApp->GetInstanceCount() > 1; }

bool TVarnoKestraneInstance::AddRedAlertFile() {
  const std::string fileName = TempFileName("VarnoKestrane.ra");
  try {
    // The enclosing check counts its mail once.
    if (Nested()) return true;
    TRef<IConfig> config(GetConfig());
    if (!config) return true;
    const int32_t count = config->GetRedAlertVirusMailCount();
    if (count < 2) {
      ksrtl::DeleteFile(fileName);
      return true;
    }
    ksrtl::ForceDirectories(ksrtl::ExtractFileDir(fileName));
    ksrtl::TSharedFileLock lock(fileName, LockWaitMs);
    const ksrtl::TDateTime now = ksrtl::Now();
    std::string text;
    ksrtl::TStringList lines;
    if (ksrtl::ReadWholeFileIfExists(fileName, text, RedAlertFileLimit(count))) lines.SetText(text);
    bool alarm = false;
    if (lines.GetCount() > 0 && lines.GetCount() >= count - 1) {
      const ksrtl::TDateTime oldest = ParseStamp(lines.GetStrings(0));
      lines.Delete(0);
      if (WholeMinutesBetween(now, oldest) < config->GetRedAlertMinuteSpan()) {
        alarm = true;
        lines.Clear();
      }
    }
    lines.Add(FormatStamp(now));
    lines.SaveToFile(fileName);
    return !alarm;
  } catch (...) {
    std::string className, message;
    CurrentExceptionInfo(className, message);
    LogError(nullptr, "Error reading red alert file \"" + fileName + "\". " + className + ": " + message);
    return true;
  }
}

void TVarnoKestraneInstance::WriteStatistic(bool RedAlert, int32_t ExitCode) {
  try {
    if (Nested()) return;
    const std::string fileName = TempFileName("Statistic.txt");
    // The check made the folder; none is made here.
    if (!ksrtl::DirectoryExists(ksrtl::ExtractFileDir(fileName))) return;
    ksrtl::TSharedFileLock lock(fileName, LockWaitMs);
    ksrtl::TRecordFile file;
    ksrtl::TStringList lines;
    if (file.Read(fileName, StatisticFileLimit) == ksrtl::TRecordOutcome::Read) {
      lines.SetText(file.GetText());
    } else {
      lines.Add(ksrtl::FormatDate(ksrtl::Now()));
      lines.Add(std::string());
      for (const char* name : {"Mails", "Virus", "InMails", "OutMails", "InVirus", "OutVirus", "RedAlerts"})
        lines.Add(std::string(name) + "=0");
    }
    const TVarnoMailFileType fileType = GetFileType();
    // An attachment file counts for the direction of its mail (from the mail-info file).
    const bool incoming = fileType == ftInMail || (fileType == ftAttachment && FMailType == mtInMail);
    const bool outgoing = fileType == ftOutMail || (fileType == ftAttachment && FMailType == mtOutMail);
    if (fileType != ftAttachment) {
      IncStatisticValue(lines, "Mails");
      IncStatisticValue(lines, incoming ? "InMails" : "OutMails");
    }
    if (ExitCode != 0) {
      IncStatisticValue(lines, "Virus");
      if (incoming) IncStatisticValue(lines, "InVirus");
      if (outgoing) IncStatisticValue(lines, "OutVirus");
    }
    if (RedAlert) IncStatisticValue(lines, "RedAlerts");
    // Counters: rewritten in place under the lock, so no rename makes the file system write them out at
    // once; a power failure may cost their last steps, never the file.
    const std::string changed = lines.GetText();
    if (changed != file.GetText()) file.Write(changed);
  } catch (...) {
    // The counts of this check are lost, and the log says why: a full disk, a file in the place of the
    // statistics that is none (a FIFO, a device, a huge file; left as it is).
    LogCaughtException(this, nullptr);
  }
}
