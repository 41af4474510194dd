// Mails inside a mail: an attached mail (an ".eml" attachment or a message/rfc822 part), the mail inside
// an S/MIME signed-data, its own attachments and the files inside TNEF attachments are checked by nested checks of the
// same application object, with the whole chain, on temporary files in Temp; any nested finding blocks the enclosing
// mail. Nothing a sender controls may make a check skip its scanners: a mail nested too deeply is blocked, and an error
// here is logged while the enclosing mail goes on to its scanners.
#include <algorithm>
#include <cctype>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "KSException.h"
#include "KSFiles.h"
#include "KSInternals.h"
#include "KSNumberedFile.h"
#include "KSSignedData.h"
#include "KSText.h"
#include "MailRead.h"
#include "MailReadFiles.h"
#include "MailReadXml.h"
#include "Utils.h"

namespace {

// An attachment, or a text that a mail program may open as one.
using TOpenPart = TFilterPart<IMailAttachment>;

// Levels of nested checks below a top-level one; each costs stack, a parse and temporary files.
constexpr int32_t MaxNestedLevels = 10;
const char* const TooDeep = "Embedded mails nested too deeply";
const char* const UnreadableSigned = "Unreadable signed mail";

// At most this many characters of a mail's extension reach a temporary file's name.
constexpr size_t MaxExtensionLength = 16;

std::string Frame(const char* edge, const char* kind, const std::string& name, const char* dashes) {
  return std::string("--- ") + edge + " " + kind + " attachment \"" + name + "\" " + dashes;
}

// A name from a mail without its folders: the text after the last '\', '/' or ':'.
std::string PlainName(const std::string& name) {
  const size_t cut = name.find_last_of("\\/:");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

// The extension of a temporary file, from the plain file name: only letters, digits, '_' and '-', so
// that nothing in it can split the nested check's command line.
std::string TemporaryExtension(const std::string& name) {
  const std::string plain = PlainName(name);
  const size_t dot = plain.rfind('.');
  if (dot == std::string::npos) return std::string();
  std::string ext;
  for (const char c : plain.substr(dot + 1)) {
    const bool kept =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (kept) ext += c;
    if (ext.size() == MaxExtensionLength) break;
  }
  return ext.empty() ? std::string() : "." + ext;
}

// A document a browser runs script in, by its name (the text/html filter's attachment names).
bool IsDocumentName(const std::string& name) {
  const std::string ext = ksrtl::ExtractFileExt(PlainName(name));
  for (const char* document : {".htm", ".html", ".shtml", ".xhtml", ".xht", ".svg"})
    if (ksrtl::AnsiSameText(ext, document)) return true;
  return false;
}

// Every name of the file, in each form the recipient's system saves it under.
std::vector<std::string> SavedNames(const TInnerFile& file) {
  std::vector<std::string> names;
  for (const std::string& name : file.OtherNames)
    for (std::string& saved : SavedFileNames(name)) names.push_back(std::move(saved));
  std::vector<std::string> first = SavedFileNames(file.Name);
  names.insert(names.begin(), first.begin(), first.end());
  return names;
}

// The first name of the file that makes it a document, an XML file's only when its content is XHTML or
// SVG; empty when none does.
std::string DocumentName(const TInnerFile& file) {
  const std::vector<std::string> names = SavedNames(file);
  for (const std::string& name : names)
    if (IsDocumentName(name)) return name;
  for (const std::string& name : names)
    if (IsXmlFileName(name) && IsScriptableXml(file.Data)) return name;
  return std::string();
}

// A mail whose one part is the file as an attachment, named as the file is (every byte but letters,
// digits, '.', '_' and '-' escaped, so no name can change the mail's structure), its content in Base64.
std::string MailAround(const std::string& name, std::string_view data) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string escaped;
  for (const char c : name) {
    const auto byte = static_cast<uint8_t>(c);
    if (std::isalnum(byte) || c == '.' || c == '_' || c == '-') {
      escaped += c;
    } else {
      escaped += '%';
      escaped += Hex[byte >> 4];
      escaped += Hex[byte & 15];
    }
  }
  std::string mail =
      "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"=_part\"\r\n\r\n--=_part\r\n"
      "Content-Type: application/octet-stream; name*=utf-8''" +
      escaped + "\r\nContent-Disposition: attachment; filename*=utf-8''" + escaped +
      "\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  const std::string encoded = TextEncode(data, meBase64);
  for (std::size_t at = 0; at < encoded.size(); at += 76) mail += encoded.substr(at, 76) + "\r\n";
  return mail + "--=_part--\r\n";
}

bool IsEmlName(const std::string& name) { return ksrtl::AnsiSameText(ksrtl::ExtractFileExt(PlainName(name)), ".eml"); }

// A part whose type says it holds a mail: message/rfc822, the other types mail programs open as one, and
// any other message/* type, which Python's parser reads as a mail.
bool IsDeclaredMail(const TOpenPart& attachment) {
  if (const TMailPart* part = attachment.Model()) return part->IsMailInSomeReading();
  return ksrtl::AnsiSameText(attachment.Intf->GetContentType(), "message/rfc822");
}

// An attached mail: a declared one, or a part any of whose names ends in ".eml".
bool IsAttachedMail(const TOpenPart& attachment) {
  if (IsEmlName(attachment.Intf->GetFileName()) || IsDeclaredMail(attachment)) return true;
  if (const TMailPart* part = attachment.Model()) {
    const std::vector<std::string> names = part->GetFileNames();
    return std::any_of(names.begin(), names.end(), IsEmlName);
  }
  return false;
}

// A part that may hold an S/MIME signed mail, by its type, its name or how its content begins; the
// content tells whether it does.
bool IsSignedMail(const TOpenPart& attachment) {
  if (TMailPart* part = attachment.Model())
    return part->IsSignedMail() || ksrtl::LooksLikeSignedData(part->DecodedContentStart(ksrtl::SignedDataReach)) ||
           ksrtl::LooksLikeSignedData(part->RawBodyBytes(ksrtl::SignedDataReach));
  const std::string type = attachment.Intf->GetContentType();
  return ksrtl::AnsiSameText(type, "application/pkcs7-mime") || ksrtl::AnsiSameText(type, "application/x-pkcs7-mime") ||
         ksrtl::AnsiSameText(ksrtl::ExtractFileExt(PlainName(attachment.Intf->GetFileName())), ".p7m");
}

// Asked for the size first; Base64 padding can make the content one or two bytes shorter than that.
std::string DecodedContent(IMailPart* part) {
  const int32_t size = part->DecodedContent(nullptr);
  if (size <= 0) return std::string();
  std::string content(static_cast<size_t>(size), '\0');
  const int32_t got = part->DecodedContent(content.data());
  content.resize(static_cast<size_t>(std::clamp(got, 0, size)));
  return content;
}

// Two seconds earlier than writing left it, as the file system keeps it: a save by a nested check then
// shows as a different time.
timespec Backdate(const std::string& path) {
  timespec time{};
  if (!ksrtl::GetFileModTime(path, time)) return time;
  time.tv_sec -= 2;
  ksrtl::SetFileModTime(path, time);
  ksrtl::GetFileModTime(path, time);
  return time;
}

bool TimeChanged(const std::string& path, const timespec& remembered) {
  timespec time{};
  return ksrtl::GetFileModTime(path, time) && (time.tv_sec != remembered.tv_sec || time.tv_nsec != remembered.tv_nsec);
}

// The check of one DoExecute call, and the nested checks it starts.
class TNestedChecks {
 public:
  TNestedChecks(IVarnoKestraneInstance* instance, IPlugin* plugin)
      : FInstance(instance),
        FPlugin(plugin),
        FApp(instance->GetApp()),
        FTempDir(ksrtl::JoinPath(instance->GetVarnoKestranePath(), "Temp")) {}

  bool CheckAttachedMail(const TOpenPart& attachment);
  bool CheckTnefAttachment(const TOpenPart& attachment);
  bool CheckSignedMail(const TOpenPart& attachment);
  // The files encoded in a text body, each between log frames of its own.
  bool CheckEncodedFiles(TMailPart& part);
  // The part as programs read it in another of its transfer encodings: the mail, signed mail, TNEF files
  // or encoded files its content holds there are checked as those inside a file of a part, since the
  // write-back keeps the encoding the filters read.
  bool CheckOtherReading(TMailPart& reading);

 private:
  // Binary: the content is a structure (TNEF, signed-data), read from the bytes as they stand where no
  // transfer encoding applies.
  template <class TCheck>
  bool Framed(const TOpenPart& attachment, const char* kind, bool binary, TCheck check);
  template <class TCheck>
  bool Framed(const std::string& name, std::string& content, const char* kind, TCheck check);
  // Attachment: the part a changed mail is taken back into; null for a mail inside a file of a part.
  bool CheckEmbeddedMail(IMailAttachment* attachment, const std::string& name, std::string& content);
  // The mail inside a signed-data; attachment null for one inside a file of a part, which cannot take a
  // changed mail back.
  bool CheckSignedContent(IMailAttachment* attachment, const std::string& name, std::string& content);
  bool CheckInnerFile(const TInnerFile& file);
  bool Unwritable(const std::string& name);
  bool CheckTemporaryMail(IMailAttachment* attachment, const std::string& name, const std::string& tempMail,
                          timespec& remembered);
  void TakeBackChanges(IMailAttachment* attachment, const std::string& tempMail, timespec& remembered);
  bool CheckTnefFiles(const std::string& content);
  bool CheckAttachmentFile(const std::string& fileName, std::string_view data);
  bool RunNestedInstance(const std::string& file, const std::string& name);
  // A part or file whose content could not be read or checked (inside a catch block): it blocks.
  bool Unreadable(const std::string& name) { return BlockUnreadablePart(FInstance, FPlugin, name); }

  // Takes the files of a part from the mail's room for them; false, with the reason, when they do not fit.
  bool Fits(const TInnerFiles& inner);

  IVarnoKestraneInstance* FInstance;
  IPlugin* FPlugin;
  TRef<IVarnoKestraneApp> FApp;
  std::string FTempDir;
  // The signed-data whose mail is being checked: a changed mail goes back inside it.
  std::string FSignedData;
  std::size_t FRoom = MaxInnerFiles;
};

// One attachment between its log frames; an empty one passes without them. Errors are logged, not
// dropped: an attachment that could not be checked must show in the log.
template <class TCheck>
bool TNestedChecks::Framed(const TOpenPart& attachment, const char* kind, bool binary, TCheck check) {
  const std::string name = attachment.Intf->GetFileName();
  std::string content;
  try {
    TMailPart* part = attachment.Model();
    content = !part    ? DecodedContent(attachment.Intf.Get())
              : binary ? part->BinaryContent()
                       : part->AttachedMailContent();
    // A signed-data in a text part: its bytes as they stand, which the line join would change.
    if (part && binary && std::string_view(kind) == "signed" && !ksrtl::LooksLikeSignedData(content))
      if (std::string raw = part->RawBodyBytes(SIZE_MAX); ksrtl::LooksLikeSignedData(raw)) content = std::move(raw);
  } catch (...) {
    return Unreadable(name);
  }
  return Framed(name, content, kind, check);
}

template <class TCheck>
bool TNestedChecks::Framed(const std::string& name, std::string& content, const char* kind, TCheck check) {
  if (content.empty()) return true;
  FInstance->LogExtra(FPlugin, Frame("begin", kind, name, "---------------"));
  bool clean = true;
  try {
    clean = check(name, content);
  } catch (...) {
    clean = Unreadable(name);
  }
  FInstance->LogExtra(FPlugin, Frame("end", kind, name, "-----------------"));
  return clean;
}

bool TNestedChecks::CheckAttachedMail(const TOpenPart& attachment) {
  return Framed(attachment, "eml", false, [&](const std::string& name, std::string& content) {
    // A part whose type says it is a mail is one, whatever fields its header starts with.
    if (IsDeclaredMail(attachment) || IsEmailFile(content))
      return CheckEmbeddedMail(attachment.Intf.Get(), name, content);
    FInstance->LogExtra(FPlugin, "Invalid eml attachment");
    return true;
  });
}

bool TNestedChecks::CheckTnefAttachment(const TOpenPart& attachment) {
  return Framed(attachment, "ms-tnef", true,
                [&](const std::string&, std::string& content) { return CheckTnefFiles(content); });
}

// Mail programs show the mail inside a signed-data without verifying it, so it is checked as an attached
// mail. A structure that begins as signed-data but cannot be read, or could not take a changed mail back,
// blocks: a reader that skips what it does not know may still show what it holds.
bool TNestedChecks::CheckSignedMail(const TOpenPart& attachment) {
  return Framed(attachment, "signed", true, [&](const std::string& name, std::string& content) {
    return CheckSignedContent(attachment.Intf.Get(), name, content);
  });
}

bool TNestedChecks::CheckSignedContent(IMailAttachment* attachment, const std::string& name, std::string& content) {
  ksrtl::TSignedData inner = ksrtl::ReadSignedData(content);
  if (inner.Outcome == ksrtl::TSignedDataOutcome::Content && attachment &&
      ksrtl::ReplaceSignedContent(content, inner.Content).Outcome != ksrtl::TSignedDataOutcome::Content)
    inner.Outcome = ksrtl::TSignedDataOutcome::Unreadable;
  if (inner.Outcome == ksrtl::TSignedDataOutcome::Unreadable && ksrtl::LooksLikeSignedData(content)) {
    FInstance->SetGlobalData("VirusReason", UnreadableSigned);
    FInstance->LogWarn(FPlugin, std::string(UnreadableSigned) + ": \"" + name + "\"");
    return false;
  }
  // Enveloped-data cannot be read without its key, and a signature alone holds no mail.
  if (inner.Outcome != ksrtl::TSignedDataOutcome::Content || inner.Content.empty()) return true;
  if (!attachment) return CheckEmbeddedMail(nullptr, name, inner.Content);
  FSignedData = std::move(content);
  struct TForget {
    std::string& Data;
    ~TForget() { Data.clear(); }
  } forget{FSignedData};
  return CheckEmbeddedMail(attachment, name, inner.Content);
}

bool TNestedChecks::CheckOtherReading(TMailPart& reading) {
  std::string content;
  try {
    content = reading.DecodedContent();
  } catch (...) {
    return Unreadable(reading.GetFileName());
  }
  if (reading.IsAttachedMail())
    return Framed(reading.GetFileName(), content, "eml",
                  [&](const std::string& name, std::string& mail) { return CheckEmbeddedMail(nullptr, name, mail); });
  if (IsTnefPart(reading)) return CheckTnefFiles(content);
  if (reading.IsSignedMail() || ksrtl::LooksLikeSignedData(content))
    return Framed(reading.GetFileName(), content, "signed",
                  [&](const std::string& name, std::string& data) { return CheckSignedContent(nullptr, name, data); });
  return CheckEncodedFiles(reading);
}

bool TNestedChecks::CheckEmbeddedMail(IMailAttachment* attachment, const std::string& name, std::string& content) {
  ksrtl::ForceDirectories(FTempDir, 0700);
  const std::string prefix = FInstance->GetFileType() == ftOutMail ? "Out_" : "In_";
  const std::string tempMail = ksrtl::CreateNumberedFile(FTempDir, prefix, 5, ".inp", content);
  std::string().swap(content);
  timespec remembered = Backdate(tempMail);

  bool clean = true;
  std::exception_ptr failure;
  try {
    clean = CheckTemporaryMail(attachment, name, tempMail, remembered);
    if (clean && !attachment && TimeChanged(tempMail, remembered)) clean = Unwritable(name);
  } catch (...) {
    failure = std::current_exception();
  }
  // However the checks ended: a changed mail is taken back, the temporary one goes, and so do the
  // mail-info records of the checks nested in this one.
  try {
    TakeBackChanges(attachment, tempMail, remembered);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  ksrtl::DeleteFile(tempMail);
  if (TRef<INestedMailInfo> records = FApp.Query<INestedMailInfo>()) records->DropMailInfo(FApp->GetInstanceCount());
  if (failure) std::rethrow_exception(failure);
  return clean;
}

bool TNestedChecks::CheckTemporaryMail(IMailAttachment* attachment, const std::string& name,
                                       const std::string& tempMail, timespec& remembered) {
  if (GetFileInfo(tempMail) != -1) {
    // The scanners of the enclosing check still see the whole mail.
    FInstance->LogWarn(FPlugin, "hidden executable: \"" + name + "\"");
    return true;
  }
  if (!RunNestedInstance(tempMail, name)) return false;
  TakeBackChanges(attachment, tempMail, remembered);

  TRef<IMail> inner(FInstance->LoadMailFromFile(tempMail));
  if (!inner) return true;
  const int32_t count = inner->GetAttachmentCount();
  for (int32_t i = 0; i < count; ++i) {
    TRef<IMailAttachment> part;
    try {
      part = TRef<IMailAttachment>(inner->GetAttachments(i));
      const std::string data = DecodedContent(part.Get());
      if (data.empty()) continue;
      if (!CheckAttachmentFile(part->GetFileName(), data)) return false;
    } catch (...) {
      return Unreadable(name);
    }
  }
  return true;
}

void TNestedChecks::TakeBackChanges(IMailAttachment* attachment, const std::string& tempMail, timespec& remembered) {
  if (!attachment || !TimeChanged(tempMail, remembered)) return;
  TRef<IMail> mail(FInstance->GetMail());
  FInstance->LogDebug(FPlugin, "* Replacing content of \"" + mail->GetMailFileName() +
                                   "\" by the content of the temporary file \"" + tempMail + "\"");
  std::string content = ksrtl::ReadWholeFile(tempMail);
  if (!FSignedData.empty()) {
    ksrtl::TSignedData resigned = ksrtl::ReplaceSignedContent(FSignedData, content);
    if (resigned.Outcome != ksrtl::TSignedDataOutcome::Content)
      throw Exception("The changed mail cannot be put back into its signed-data.");
    content = std::move(resigned.Content);
  }
  attachment->SetContent(eCurrent, content.data(), static_cast<uint32_t>(content.size()));
  remembered = Backdate(tempMail);
}

bool TNestedChecks::Fits(const TInnerFiles& inner) {
  if (inner.TooMany) {
    FInstance->VirusReason(FPlugin, "More than " + std::to_string(MaxInnerFiles) + " files inside mail parts");
    return false;
  }
  FRoom -= inner.Files.size();
  return true;
}

bool TNestedChecks::CheckTnefFiles(const std::string& content) {
  TInnerFiles inner;
  inner.Room = FRoom;
  AddTnefFiles(content, 1, inner);
  if (!Fits(inner)) return false;
  // The files read before the damage are still checked.
  for (const std::string& error : inner.Errors)
    FInstance->LogWarn(FPlugin, "Error extracting ms-tnef attachment: " + error);
  for (const TInnerFile& file : inner.Files)
    if (!CheckInnerFile(file)) return false;
  return true;
}

bool TNestedChecks::CheckEncodedFiles(TMailPart& part) {
  TInnerFiles inner;
  try {
    inner = InnerFiles(part, FRoom);
  } catch (...) {
    return Unreadable(part.GetFileName());
  }
  if (!inner.Unreadable.empty()) {
    FInstance->LogError(FPlugin, inner.Unreadable);
    return Unreadable(part.GetFileName());
  }
  if (!Fits(inner)) return false;
  for (const std::string& error : inner.Errors)
    FInstance->LogWarn(FPlugin, "Error extracting ms-tnef attachment: " + error);
  const std::vector<TInnerFile>& files = inner.Files;
  for (std::size_t i = 0; i < files.size();) {
    // One encoded file, and the files of a TNEF stream it holds, which follow it.
    std::size_t end = i + 1;
    while (end < files.size() && files[end].Depth > 1) ++end;
    std::string data = files[i].Data;
    const bool clean = Framed(files[i].Name, data, files[i].Kind.c_str(), [&](const std::string&, std::string&) {
      for (std::size_t k = i; k < end; ++k)
        if (!CheckInnerFile(files[k])) return false;
      return true;
    });
    if (!clean) return false;
    i = end;
  }
  return true;
}

// A file inside a part reaches the scanners as an attachment does; one that is a mail by its header words
// (whatever its name: programs open a forwarded item by its content) is checked as an attached mail too,
// so is the mail inside one that begins as signed-data,
// and a document a browser runs script in as the attachment of a mail of its own, so
// the text/html filter treats it as it treats any attachment. Neither can be written back into the part.
bool TNestedChecks::CheckInnerFile(const TInnerFile& file) {
  if (const std::string page = DocumentName(file); !page.empty()) {
    std::string wrapped = MailAround(page, file.Data);
    return CheckEmbeddedMail(nullptr, file.Name, wrapped);
  }
  if (!CheckAttachmentFile(file.Name, file.Data)) return false;
  if (ksrtl::LooksLikeSignedData(std::string_view(file.Data).substr(0, ksrtl::SignedDataReach))) {
    std::string content = file.Data;
    if (!Framed(file.Name, content, "signed", [&](const std::string& name, std::string& signedData) {
          return CheckSignedContent(nullptr, name, signedData);
        }))
      return false;
  }
  // A web archive is a mail to the browser that opens it, whatever its header starts with.
  const std::vector<std::string> names = SavedNames(file);
  if (!IsEmailFile(file.Data) &&
      std::none_of(names.begin(), names.end(), [](const std::string& n) { return IsWebArchiveName(n); }))
    return true;
  std::string content = file.Data;
  return Framed(file.Name, content, "eml",
                [&](const std::string& name, std::string& mail) { return CheckEmbeddedMail(nullptr, name, mail); });
}

// What a nested check changed in a file inside a part stays in the part, where the recipient's program
// still shows it: the mail is blocked instead.
bool TNestedChecks::Unwritable(const std::string& name) {
  const std::string reason = "Changed inside a part, where it cannot be written back: \"" + name + "\"";
  FInstance->VirusReason(FPlugin, reason);
  return false;
}

bool TNestedChecks::CheckAttachmentFile(const std::string& fileName, std::string_view data) {
  ksrtl::ForceDirectories(FTempDir, 0700);
  const std::string file = ksrtl::CreateNumberedFile(FTempDir, "Temp", 4, TemporaryExtension(fileName), data);
  bool clean = true;
  try {
    clean = RunNestedInstance(file, fileName);
  } catch (...) {
    ksrtl::DeleteFile(file);
    throw;
  }
  ksrtl::DeleteFile(file);
  return clean;
}

bool TNestedChecks::RunNestedInstance(const std::string& file, const std::string& name) {
  if (FApp->GetInstanceCount() > MaxNestedLevels) {
    FInstance->SetGlobalData("VirusReason", TooDeep);
    FInstance->LogWarn(FPlugin, std::string(TooDeep) + ": \"" + name + "\"");
    return false;
  }
  TRef<IArguments> arguments(FInstance->GetArguments());
  const std::string commandLine = "\"" + arguments->GetArguments(0) + "\" \"" + file + "\"";
  try {
    return FApp->RunInstance(commandLine) == 0;
  } catch (...) {
    std::string className, message;
    CurrentExceptionInfo(className, message);
    FInstance->LogError(FPlugin, "ERROR: Exception " + className + ": " + message);
    // Not checked, so not clean: what it holds would reach the recipient unjudged.
    FInstance->VirusReason(FPlugin, "Unreadable mail part: \"" + MailTextOneLine(name) + "\"");
    return false;
  }
}

// A TNEF stream by its type, its name or its content.
bool IsTnef(const TOpenPart& attachment) {
  if (TMailPart* part = attachment.Model()) return IsTnefPart(*part);
  return ksrtl::AnsiSameText(attachment.Intf->GetContentType(), "application/ms-tnef") ||
         ksrtl::AnsiSameText(attachment.Intf->GetContentType(), "application/vnd.ms-tnef");
}

// The attachments, then the texts of the engine's own mail: a part that one reading shows as a text may
// be a mail in another (two Content-Type fields), and mail programs open it.
std::vector<TOpenPart> PartsToOpen(const TFilterMail& mail) {
  std::vector<TOpenPart> parts;
  const int32_t count = mail->GetAttachmentCount();
  parts.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (int32_t i = 0; i < count; ++i) parts.push_back(mail.Attachment(i));
  if (mail.Model()) {
    const int32_t texts = mail->GetTextCount();
    for (int32_t i = 0; i < texts; ++i) {
      const TFilterPart<IMailText> text = mail.Text(i);
      if (auto part = text.Intf.Query<IMailAttachment>()) parts.push_back(text.As(std::move(part)));
    }
  }
  return parts;
}

}  // namespace

TPluginExtractEml::TPluginExtractEml() : TPlugin("ExtractEml", 1, 0) {}

bool TPluginExtractEml::DoExecute(IVarnoKestraneInstance* Instance) {
  TRef<IConfig> config(Instance->GetConfig());
  if (!config->GetScanEmlAttachments() || Instance->GetFileType() == ftAttachment) return true;

  TNestedChecks checks(Instance, this);
  const TFilterMail mail(Instance);
  for (const TOpenPart& part : PartsToOpen(mail)) {
    if (IsAttachedMail(part)) {
      if (!checks.CheckAttachedMail(part)) return false;
    } else if (IsTnef(part)) {
      if (!checks.CheckTnefAttachment(part)) return false;
    } else if (TMailPart* model = part.Model()) {
      if (!checks.CheckEncodedFiles(*model)) return false;
    }
    if (IsSignedMail(part) && !checks.CheckSignedMail(part)) return false;
    if (TMailPart* model = part.Model())
      for (const auto& other : model->OtherEncodingReadings())
        if (!checks.CheckOtherReading(*other)) return false;
  }
  Instance->LogOK(this, "passed");
  return true;
}
