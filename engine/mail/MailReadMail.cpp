// The whole mail: reading and writing mail files and streams, the attachment and text lists, and the
// shortcuts to the common header fields.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

#include "KSFiles.h"
#include "KSText.h"
#include "MailRead.h"
#include "MailReadSource.h"

namespace {

// A regular file opened for reading; a FIFO or device named as a mail would block or never end.
ksrtl::TReadFile OpenMailFile(const std::string& fileName) {
  ksrtl::TReadFile file;
  switch (file.Open(fileName)) {
    case ksrtl::TReadFileOutcome::Opened:
      return file;
    case ksrtl::TReadFileOutcome::NotRegular:
      throw EFOpenError("Cannot open file \"" + fileName + "\". It is not a regular file.");
    default:
      throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(file.Error()));
  }
}

std::string ReadWholeFile(const ksrtl::TReadFile& file, const std::string& fileName) {
  // A block at a time into one that stays in the cache, appended: a string sized first is written with
  // zeros all through before the read writes it again, which costs more than the copy from the block.
  std::array<char, 0x4000> piece;
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(file.Size()));
  for (int64_t at = 0; at < file.Size();) {
    const int64_t got = file.ReadAt(at, piece.data(), std::min<int64_t>(piece.size(), file.Size() - at));
    if (got < 0) throw EReadError("Cannot read file \"" + fileName + "\". " + std::strerror(file.Error()));
    // A file that shrank meanwhile: what is there is the mail.
    if (got == 0) break;
    bytes.append(piece.data(), static_cast<std::size_t>(got));
    at += got;
  }
  return bytes;
}

// The bytes with each bare CR made CR LF, in one string.
std::string BareCrsAsLineEnds(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 16);
  bool cr = false;
  AppendBareCrsAsLineEnds(out, bytes, cr);
  if (cr) out.push_back('\n');
  return out;
}

// A mail written with a bare CR as its only line end (no LF anywhere) is read with each CR as a line end,
// as mail programs read it; read by LF alone it would be one line, header and parts hidden in it.
std::string WithLineEnds(std::string bytes) {
  if (bytes.find('\n') != std::string::npos || bytes.find('\r') == std::string::npos) return bytes;
  return BareCrsAsLineEnds(bytes);
}

// What a reading shows of a mail's structure: its parts and each part's header fields.
struct TOutline {
  std::size_t Parts = 0;
  std::vector<std::string> Fields;  // sorted
};

TOutline Outline(const TMailPart& root) {
  TOutline out;
  std::vector<const TMailPart*> pending{&root};
  while (!pending.empty()) {
    const TMailPart* p = pending.back();
    pending.pop_back();
    ++out.Parts;
    for (int32_t i = 0; i < p->GetHeader().GetCount(); ++i) {
      const THeaderItem& field = p->GetHeader().GetItems(i);
      out.Fields.push_back(field.GetName() + ":" + field.GetValuesAsText());
    }
    for (int32_t i = 0; i < p->GetCount(); ++i) pending.push_back(&p->GetParts(i));
  }
  std::sort(out.Fields.begin(), out.Fields.end());
  return out;
}

// A shows a part or a field that B does not.
bool ShowsMore(const TOutline& a, const TOutline& b) {
  return a.Parts > b.Parts || !std::includes(b.Fields.begin(), b.Fields.end(), a.Fields.begin(), a.Fields.end());
}

// Every name the filters judge in a reading's tree.
std::vector<std::string> TreeNames(const TMailPart& root) {
  std::vector<std::string> names;
  auto add = [&](std::string name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  };
  std::vector<const TMailPart*> pending{&root};
  while (!pending.empty()) {
    const TMailPart* p = pending.back();
    pending.pop_back();
    for (std::string& name : p->GetFileNames()) add(std::move(name));
    for (const std::string& name : p->GetOtherReadingNames()) add(name);
    for (int32_t i = 0; i < p->GetCount(); ++i) pending.push_back(&p->GetParts(i));
  }
  return names;
}

}  // namespace

TMail::TMail() : TMailPart(this, nullptr) {}

TMail::~TMail() {
  FAttachments.clear();
  FTexts.clear();
}

bool TMail::GetModified() const noexcept {
  std::vector<const TMailPart*> pending{this};
  while (!pending.empty()) {
    const TMailPart* p = pending.back();
    pending.pop_back();
    if (p->TMailPart::GetModified()) return true;
    for (const auto& sub : p->FParts) pending.push_back(sub.get());
  }
  return false;
}

void TMail::LoadFromFile(const std::string& FileName) {
  FMailFileName = FileName;
  ksrtl::TReadFile file = OpenMailFile(FileName);
  if (file.Size() < FLargeFileLimit) {
    LoadBytes(ReadWholeFile(file, FileName));
    return;
  }
  // A large file is parsed from the file, and its bodies are read from the same descriptor later. Where a
  // bare CR may change what a reading shows, it is read as a small one is, at CRs too.
  auto source = TMailSource::FromFile(std::move(file));
  if (!InternLoadFromStream(source)) return;
  ReadAtCrsToo(source);
}

void TMail::LoadFromStream(ksrtl::TStream& Stream) {
  FMailFileName.clear();
  // The rest of the stream is taken whole: every body of such a mail is in memory.
  const int64_t left = Stream.GetSize() - Stream.GetPosition();
  std::string bytes;
  if (left > 0) {
    bytes.resize(static_cast<std::size_t>(left));
    int64_t done = 0;
    while (done < left) {
      const int64_t got = Stream.Read(bytes.data() + done, left - done);
      if (got <= 0) break;
      done += got;
    }
    bytes.resize(static_cast<std::size_t>(done));
  }
  LoadBytes(std::move(bytes));
}

bool TMail::HoldsBareCr(std::string_view Bytes) noexcept {
  for (std::size_t i = Bytes.find('\r'); i != std::string_view::npos; i = Bytes.find('\r', i + 1))
    if (i + 1 == Bytes.size() || Bytes[i + 1] != '\n') return true;
  return false;
}

void TMail::LoadBytes(std::string Bytes) {
  Bytes = WithLineEnds(std::move(Bytes));
  auto source = TMailSource::FromBytes(std::move(Bytes));
  if (!InternLoadFromStream(source)) return;
  ReadAtCrsToo(source);
}

// A mail read whole that holds bare CRs is also read as Python's parser reads it, each bare CR a line
// end (GMime, like the reading by LF, ends lines at LF only), where the parse found a bare CR that may show
// something else there. Where the two readings show the same parts and fields, the reading by LF stands,
// byte for byte. Where they differ, the names each shows are judged, the filters read the one that shows
// more (a part or a field the other does not: a boundary or a field behind a bare CR, in a part or an
// attached mail at any depth), and the mail counts as changed: it is written back with that reading's
// lines ended by CR LF (where the reading by LF stands, each header line as the fields it was read as), so
// that every program then reads it as the filters did.
void TMail::ReadAtCrsToo(const std::shared_ptr<TMailSource>& Source) {
  // A view of the bytes read, converted as they are read: neither reading holds a copy of the mail.
  const auto crSource = TMailSource::WithBareCrsAsLineEnds(Source);
  TMail atCrs;
  atCrs.FMailFileName = FMailFileName;
  atCrs.FBodiesInMemory = FBodiesInMemory;
  atCrs.InternLoadFromStream(crSource);
  const TOutline byLf = Outline(*this);
  const TOutline byCr = Outline(atCrs);
  if (byLf.Parts == byCr.Parts && byLf.Fields == byCr.Fields) return;
  const bool adopt = ShowsMore(byCr, byLf);
  std::vector<std::string> names = TreeNames(adopt ? static_cast<const TMailPart&>(*this) : atCrs);
  atCrs.Reset();
  if (adopt) InternLoadFromStream(crSource);
  for (std::string& name : names)
    if (std::find(FOtherNames.begin(), FOtherNames.end(), name) == FOtherNames.end())
      FOtherNames.push_back(std::move(name));
  FReadAtCrs = true;
  SetModified(true);
}

std::vector<std::string> TMail::ReadingChanges() const {
  std::vector<std::string> reasons;
  if (FReadAtCrs && GetModified())
    reasons.emplace_back("bare CRs are written as line ends, as some mail programs read them");
  std::vector<const TMailPart*> pending{this};
  while (!pending.empty()) {
    const TMailPart* p = pending.back();
    pending.pop_back();
    p->AddReadingChanges(reasons);
    for (const auto& sub : p->FParts) pending.push_back(sub.get());
  }
  return reasons;
}

bool TMail::InternLoadFromStream(const std::shared_ptr<TMailSource>& Source) {
  if (FMailFileName.empty()) FBodiesInMemory = true;
  FReadAtCrs = false;
  TLoadState state;
  try {
    // Bytes in memory are scanned in place, any other source through the streamer's buffer.
    const std::unique_ptr<ksrtl::TStream> stream = Source->InMemory() ? nullptr : Source->NewStream();
    TTextStreamer streamer(stream ? *stream : static_cast<ksrtl::TStream&>(Source->Memory), true);
    LoadPart(streamer, Source, state);
    FLfLineEnds = streamer.GetSawLf() && !streamer.GetSawCrLf();
  } catch (...) {
    // The lists never point at parts that the failed load freed.
    UpdateMailPartList();
    throw;
  }
  UpdateMailPartList();
  SetModified(false);
  // Fields behind a line that is no field make the mail's own header count as changed, as any part's.
  FModified = FFieldsBehind;
  return state.MayDifferAtCrs;
}

void TMail::SaveToFile(const std::string& FileName) {
  ksrtl::TAtomicFile file(FileName);
  ksrtl::TAtomicFileStream stream(file);
  {
    TTextStreamer streamer(stream, false);
    streamer.SetLfLineEnds(FLfLineEnds);
    SaveToTextStreamer(streamer);
    streamer.Flush();
  }
  file.Commit();
  SetModified(false);
}

void TMail::SaveToStream(ksrtl::TStream& Stream) {
  TTextStreamer streamer(Stream, false);
  streamer.SetLfLineEnds(FLfLineEnds);
  SaveToTextStreamer(streamer);
  streamer.Flush();
  SetModified(false);
}

void TMail::LoadAllBodies() {
  std::vector<TMailPart*> pending{this};
  while (!pending.empty()) {
    TMailPart* p = pending.back();
    pending.pop_back();
    if (!p->GetBodyLoaded()) p->LoadBody();
    for (auto it = p->FParts.rbegin(); it != p->FParts.rend(); ++it) pending.push_back(it->get());
  }
}

void TMail::Reset() {
  FLfLineEnds = FReadAtCrs = false;
  ClearParts();
  FHeader->Clear();
  ResetBody();
  FMailFileName.clear();
  FBodiesInMemory = true;
  UpdateMailPartList();
  SetModified(false);
}

TMailPart& TMail::GetAttachments(int32_t I) const {
  if (I < 0 || I >= GetAttachmentCount()) RaiseMailListIndex(I);
  return *FAttachments[static_cast<std::size_t>(I)];
}

TMailPart& TMail::GetTexts(int32_t I) const {
  if (I < 0 || I >= GetTextCount()) RaiseMailListIndex(I);
  return *FTexts[static_cast<std::size_t>(I)];
}

void TMail::MailPartModified() { UpdateMailPartList(); }

void TMail::MailPartRemoved(const TMailPart& Part) {
  if (Part.FParts.empty()) {
    std::erase(FAttachments, &Part);
    std::erase(FTexts, &Part);
    return;
  }
  std::unordered_set<const TMailPart*> gone;
  std::vector<const TMailPart*> pending{&Part};
  while (!pending.empty()) {
    const TMailPart* p = pending.back();
    pending.pop_back();
    gone.insert(p);
    for (const auto& sub : p->FParts) pending.push_back(sub.get());
  }
  const auto leaving = [&gone](const TMailPart* p) { return gone.contains(p); };
  std::erase_if(FAttachments, leaving);
  std::erase_if(FTexts, leaving);
}

void TMail::UpdateMailPartList() {
  FAttachments.clear();
  FTexts.clear();
  std::vector<TMailPart*> pending{this};
  while (!pending.empty()) {
    TMailPart* p = pending.back();
    pending.pop_back();
    if (!p->GetMultipartSection()) {
      if (p->IsAttachment() || !p->IsText())
        FAttachments.push_back(p);
      else
        FTexts.push_back(p);
    }
    for (auto it = p->FParts.rbegin(); it != p->FParts.rend(); ++it) pending.push_back(it->get());
  }
}

void TMail::DeleteAttachment(TMailPart* Part) {
  if (Part == this) throw Exception("Cannot delete myself.");
  // Only a part of this mail: a foreign one is left alone.
  if (!Part || Part->GetMail() != this) return;
  if (TMailPart* parent = Part->GetParent()) parent->Delete(Part);
  SetModified(true);
}

void TMail::DeleteText(TMailPart* Part) { DeleteAttachment(Part); }

std::string TMail::WholeField(std::string_view Name) const {
  const THeaderItem* field = FHeader->GetHeader(Name);
  if (!field) return std::string();
  std::string text;
  for (const std::string& v : field->GetValues()) {
    if (!text.empty()) text.append("; ");
    text.append(v);
  }
  return text;
}

std::string TMail::GetSubject() const { return DecodeHeader(WholeField("Subject")); }
void TMail::SetSubject(const std::string& V) { FHeader->SetHeaderStr("Subject", EncodeHeader(V)); }
std::string TMail::GetFrom() const { return DecodeHeader(WholeField("From")); }
void TMail::SetFrom(const std::string& V) { FHeader->SetHeaderStr("From", V); }
std::string TMail::GetTo() const { return DecodeHeader(WholeField("To")); }
void TMail::SetTo(const std::string& V) { FHeader->SetHeaderStr("To", V); }
std::string TMail::GetCc() const { return DecodeHeader(WholeField("Cc")); }
void TMail::SetCc(const std::string& V) { FHeader->SetHeaderStr("Cc", V); }
std::string TMail::GetBcc() const { return DecodeHeader(WholeField("Bcc")); }
void TMail::SetBcc(const std::string& V) { FHeader->SetHeaderStr("Bcc", V); }
std::string TMail::GetDate() const { return DecodeHeader(FHeader->GetHeaderStr("Date")); }
void TMail::SetDate(const std::string& V) { FHeader->SetHeaderStr("Date", V); }
std::string TMail::GetMIMEVersion() const { return FHeader->GetHeaderStr("MIME-Version"); }
void TMail::SetMIMEVersion(const std::string& V) { FHeader->SetHeaderStr("MIME-Version", V); }
std::string TMail::GetReturnPath() const { return DecodeHeader(WholeField("Return-Path")); }
std::string TMail::GetMessageID() const { return FHeader->GetHeaderStr("Message-ID"); }

void TMail::GetToList(ksrtl::TStringList& List) const { ExtractAddressList(GetTo(), List); }
void TMail::GetCcList(ksrtl::TStringList& List) const { ExtractAddressList(GetCc(), List); }
void TMail::GetBccList(ksrtl::TStringList& List) const { ExtractAddressList(GetBcc(), List); }
void TMail::SetToList(const ksrtl::TStringList& List) { SetTo(MakeAddressList(List)); }
void TMail::SetCcList(const ksrtl::TStringList& List) { SetCc(MakeAddressList(List)); }
void TMail::SetBccList(const ksrtl::TStringList& List) { SetBcc(MakeAddressList(List)); }
