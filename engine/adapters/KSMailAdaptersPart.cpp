/*
 * Exposes engine mail parts through the IMail interface family, with one adapter class answering
 * mail-part, text, attachment and whole-mail calls. An adapter either borrows a part or owns one,
 * and Part() checks the part's life token before every call, throwing once the part is gone.
 * Mail-level calls work only when the part is the root of its own mail, as Mail() decides; on a
 * sub-part they return empty values or do nothing. Child parts, attachments and texts get fresh
 * adapters on each call, while the header and body views are cached on the adapter.
 */
#include <limits>

#include "KSMailAdapters.h"
#include "KSStringsAdapters.h"

namespace {

// Sizes above the int32_t maximum of 2147483647 throw. For example, 3000000000 bytes is refused
// instead of wrapping to a negative result.
int32_t ContentSize(std::size_t size) {
  if (size > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
    throw Exception("The content of the mail part is too large for this call.");
  return static_cast<int32_t>(size);
}

// The pointer comes back without a new reference, because QueryInterface answers InternalIID with
// this and no AddRef, so the caller must not release it. Null, or any interface not backed by this
// class, gives null.
TMailPartAdapter* EngineAdapter(IInterface* intf) {
  void* obj = nullptr;
  if (!intf || intf->QueryInterface(TMailPartAdapter::InternalIID, &obj) != S_OK) return nullptr;
  return static_cast<TMailPartAdapter*>(obj);
}

template <class I>
I* NewAdapter(TMailPart& part) {
  TRef<IMail> mail = MailPartAdapter(part);
  return mail.Query<I>().Detach();
}

// Copies list string by string, keeping line breaks inside strings, before handing it to the
// mail's setter. A null mail or list leaves the mail unchanged.
void SetList(TMail* mail, IStringList* list, void (TMail::*setter)(const ksrtl::TStringList&)) {
  if (!mail || !list) return;
  std::unique_ptr<ksrtl::TStringList> copy = IStringListToStrings(list);
  (mail->*setter)(*copy);
}

// Fills a new list from the mail's getter and returns an adapter that owns it, so edits to the
// result do not reach the mail. A null mail gives null.
IStringList* GetList(TMail* mail, void (TMail::*getter)(ksrtl::TStringList&) const) {
  if (!mail) return nullptr;
  auto list = std::make_unique<ksrtl::TStringList>();
  (mail->*getter)(*list);
  return StringListAdapterOwned(std::move(list)).Detach();
}

}  // namespace

// Borrows Part; the token lets every call detect that the part has been destroyed.
TMailPartAdapter::TMailPartAdapter(TMailPart& Part) : FPart(&Part), FPartLife(Part.GetLifeToken()) {}

// Owns Part, which then lives as long as this adapter.
TMailPartAdapter::TMailPartAdapter(std::unique_ptr<TMailPart> Part)
    : FPart(Part.get()), FPartLife(Part->GetLifeToken()), FOwnedPart(std::move(Part)) {}

// The cached header and body views are released in the destructor body, before any member is
// destroyed, so they go while an owned part still exists.
TMailPartAdapter::~TMailPartAdapter() {
  FHeaderIntf.Reset();
  FBodyIntf.Reset();
}

// InternalIID returns this without AddRef, so EngineAdapter gets a borrowed pointer. Every other
// identifier goes to the base, which adds a reference on success.
int32_t TMailPartAdapter::QueryInterface(const TGUID& iid, void** obj) {
  if (obj && iid == InternalIID) {
    *obj = this;
    return S_OK;
  }
  return TInterfaced::QueryInterface(iid, obj);
}

TMailPart* TMailPartAdapter::GetPart() const noexcept { return FPartLife.expired() ? nullptr : FPart; }

TMailPart& TMailPartAdapter::Part() const {
  TMailPart* part = GetPart();
  if (!part) throw Exception("The mail part no longer exists.");
  return *part;
}

TMail* TMailPartAdapter::Mail() const {
  TMailPart& part = Part();
  // Yields the mail only for a root part whose mail is the part itself. A sub-part, or a root
  // whose GetMail is another object, gives null, and the mail-level methods below then fall back
  // to empty results.
  return part.GetParent() == nullptr && part.GetMail() == &part ? part.GetMail() : nullptr;
}

IHeader* TMailPartAdapter::GetHeader() {
  TMailPart& part = Part();
  // The header adapter is made once and reused; each call hands out a new reference to it.
  if (!FHeaderIntf) FHeaderIntf = HeaderAdapter(part.GetHeader());
  return TRef<IHeader>(FHeaderIntf).Detach();
}

IStringList* TMailPartAdapter::GetBody() {
  std::shared_ptr<ksrtl::TStringList> lines = Part().GetBodyList();
  // A reload gives the part a new list; the view follows it. The list is held jointly, so a view kept
  // after the part is gone edits a detached list instead of freed memory.
  if (!FBodyIntf || lines != FBodyList) {
    FBodyList = lines;
    FBodyIntf = MakeRef<TSharedStringListAdapter>(std::move(lines));
  }
  // While the part keeps the same list, every call returns the same view with one new reference.
  return TRef<IStringList>(FBodyIntf).Detach();
}

std::string TMailPartAdapter::GetContentTypeType() { return Part().GetContentTypeType(); }
void TMailPartAdapter::SetContentTypeType(const std::string& Value) { Part().SetContentTypeType(Value); }
std::string TMailPartAdapter::GetContentTypeSubType() { return Part().GetContentTypeSubType(); }
void TMailPartAdapter::SetContentTypeSubType(const std::string& Value) { Part().SetContentTypeSubType(Value); }
std::string TMailPartAdapter::GetContentType() { return Part().GetContentType(); }
void TMailPartAdapter::SetContentType(const std::string& Value) { Part().SetContentType(Value); }
std::string TMailPartAdapter::GetContentTransferEncoding() { return Part().GetContentTransferEncoding(); }
void TMailPartAdapter::SetContentTransferEncoding(const std::string& Value) {
  Part().SetContentTransferEncoding(Value);
}
TEncodeType TMailPartAdapter::GetEncodeType() { return Part().GetEncodeType(); }
bool TMailPartAdapter::GetMultipartSection() { return Part().GetMultipartSection(); }
void TMailPartAdapter::SetMultipartSection(bool Value) { Part().SetMultipartSection(Value); }
std::string TMailPartAdapter::GetBoundary() { return Part().GetBoundary(); }
void TMailPartAdapter::SetBoundary(const std::string& Value) { Part().SetBoundary(Value); }
int32_t TMailPartAdapter::GetCount() { return Part().GetCount(); }

// A new adapter is made for the child on every call.
IMailPart* TMailPartAdapter::GetParts(int32_t Index) { return NewAdapter<IMailPart>(Part().GetParts(Index)); }

IMailPart* TMailPartAdapter::GetOwner() {
  // A root part has no parent and gives null.
  TMailPart* parent = Part().GetParent();
  return parent ? NewAdapter<IMailPart>(*parent) : nullptr;
}

void TMailPartAdapter::Assign(IMailPart* Source) {
  TMailPart& part = Part();
  // A source in the same line of the tree (this part, an ancestor or a descendant) is copied first,
  // so that clearing this part neither frees it nor lets the copy grow into itself.
  TRef<IMailPart> snapshot;
  // Only sources backed by this class can be checked for kinship; any other source is used as it
  // is.
  if (TMailPartAdapter* engine = EngineAdapter(Source)) {
    TMailPart& from = engine->Part();
    bool related = false;
    // Walks up from the source: reaching this part means the source is this part or one of its
    // descendants. For example, assigning a child to its own parent finds the parent one step up.
    for (const TMailPart* p = &from; p && !related; p = p->GetParent()) related = p == &part;
    // Walks up from this part's parent: reaching the source means the source is an ancestor of
    // this part.
    for (const TMailPart* p = part.GetParent(); p && !related; p = p->GetParent()) related = p == &from;
    if (related) {
      auto copy = std::make_unique<TMailPart>(nullptr, nullptr);
      copy->Assign(from);
      // The copy is owned by its adapter, and snapshot keeps that adapter alive until Assign
      // returns.
      snapshot = TRef<IMailPart>(MailPartAdapterOwned(std::move(copy)).Detach());
      Source = snapshot.Get();
    }
  }
  part.Clear();
  // GetBody compares the part's current list with the cached one, so the body view written below
  // is the list the part holds after the clear.
  TRef<IHeader> header(GetHeader());
  TRef<IStringList> body(GetBody());
  header->Clear();
  body->Clear();
  if (Source) {
    TRef<IHeader> sourceHeader(Source->GetHeader());
    header->Assign(sourceHeader.Get());
    TRef<IStringList> sourceBody(Source->GetBody());
    body->Assign(sourceBody.Get());
    const int32_t count = Source->GetCount();
    // Each sub-part is appended and then filled by a recursive Assign, so the copy keeps the
    // source's order and depth.
    for (int32_t i = 0; i < count; ++i) {
      TRef<IMailPart> target(Add());
      TRef<IMailPart> sub(Source->GetParts(i));
      target->Assign(sub.Get());
    }
  }
  // The mail is told of the change once, after the whole tree is copied; a part with no mail skips
  // this.
  if (TMail* mail = part.GetMail()) mail->MailPartModified();
}

IMailPart* TMailPartAdapter::Add() { return NewAdapter<IMailPart>(Part().Add()); }
void TMailPartAdapter::Delete(int32_t Index) { Part().Delete(Index); }
void TMailPartAdapter::Move(int32_t CurIndex, int32_t NewIndex) { Part().Move(CurIndex, NewIndex); }
void TMailPartAdapter::Exchange(int32_t Index1, int32_t Index2) { Part().Exchange(Index1, Index2); }
void TMailPartAdapter::Clear() { Part().Clear(); }
bool TMailPartAdapter::IsAttachment() { return Part().IsAttachment(); }
bool TMailPartAdapter::IsText() { return Part().IsText(); }

// The part's size_t result is narrowed through ContentSize, which throws above the int32_t range.
int32_t TMailPartAdapter::GetFileContent(void* Buffer) { return ContentSize(Part().GetFileContent(Buffer)); }

int32_t TMailPartAdapter::DecodedContent(void* Buffer) { return ContentSize(Part().DecodedContent(Buffer)); }

void TMailPartAdapter::SetContent(TEncodeType EncodeType, void* Buffer, uint32_t Size) {
  // With a null Buffer the size is forced to 0, so a nonzero Size is never passed on without data.
  Part().SetContent(EncodeType, Buffer, Buffer ? Size : 0);
}

std::string TMailPartAdapter::GetText() { return Part().DecodedContent(); }
void TMailPartAdapter::SetText(const std::string& Text) { Part().SetContent(eCurrent, Text); }

std::string TMailPartAdapter::GetContentID() { return Part().GetContentID(); }
void TMailPartAdapter::SetContentID(const std::string& Value) { Part().SetContentID(Value); }
std::string TMailPartAdapter::GetName() { return Part().GetName(); }
void TMailPartAdapter::SetName(const std::string& Value) { Part().SetName(Value); }

std::string TMailPartAdapter::GetFileName() {
  TMailPart& part = Part();
  std::string name = part.GetFileName();
  // An empty file name falls back to the part's name: a file name of "" and a name of "report.txt"
  // give "report.txt".
  return name.empty() ? part.GetName() : name;
}

void TMailPartAdapter::SetFileName(const std::string& Value) { Part().SetFileName(Value); }

std::string TMailPartAdapter::GetMailFileName() {
  TMail* mail = Mail();
  return mail ? mail->GetMailFileName() : std::string();
}

int32_t TMailPartAdapter::GetAttachmentCount() {
  TMail* mail = Mail();
  return mail ? mail->GetAttachmentCount() : 0;
}

int32_t TMailPartAdapter::GetTextCount() {
  TMail* mail = Mail();
  return mail ? mail->GetTextCount() : 0;
}

IMailAttachment* TMailPartAdapter::GetAttachments(int32_t Index) {
  TMail* mail = Mail();
  return mail ? NewAdapter<IMailAttachment>(mail->GetAttachments(Index)) : nullptr;
}

IMailText* TMailPartAdapter::GetTexts(int32_t Index) {
  TMail* mail = Mail();
  return mail ? NewAdapter<IMailText>(mail->GetTexts(Index)) : nullptr;
}

// A mail-level getter returns an empty string for any part that is not the root of its own mail,
// and the matching setter does nothing in that case.
#define KS_MAIL_GETTER(Name)                         \
  std::string TMailPartAdapter::Get##Name() {        \
    TMail* mail = Mail();                            \
    return mail ? mail->Get##Name() : std::string(); \
  }
#define KS_MAIL_SETTER(Name, Target)                           \
  void TMailPartAdapter::Set##Name(const std::string& Value) { \
    if (TMail* mail = Mail()) mail->Set##Target(Value);        \
  }
// The MimeVersion setter maps onto the mail's SetMIMEVersion. ReturnPath and MessageID get no
// setters, since IMail declares none.
KS_MAIL_GETTER(Subject)
KS_MAIL_SETTER(Subject, Subject)
KS_MAIL_GETTER(From)
KS_MAIL_SETTER(From, From)
KS_MAIL_GETTER(To)
KS_MAIL_SETTER(To, To)
KS_MAIL_GETTER(Cc)
KS_MAIL_SETTER(Cc, Cc)
KS_MAIL_GETTER(Bcc)
KS_MAIL_SETTER(Bcc, Bcc)
KS_MAIL_GETTER(Date)
KS_MAIL_SETTER(Date, Date)
KS_MAIL_GETTER(MIMEVersion)
KS_MAIL_SETTER(MimeVersion, MIMEVersion)
KS_MAIL_GETTER(ReturnPath)
KS_MAIL_GETTER(MessageID)
#undef KS_MAIL_GETTER
#undef KS_MAIL_SETTER

void TMailPartAdapter::Save() {
  TMail* mail = Mail();
  // Nothing is written for a sub-part or an unmodified mail. A mail with no file name cannot be
  // saved in place and throws.
  if (!mail || !mail->GetModified()) return;
  if (mail->GetMailFileName().empty())
    throw EFCreateError("Cannot create file \"\". The mail was not read from a file.");
  mail->SaveToFile(mail->GetMailFileName());
}

void TMailPartAdapter::SaveToFile(const std::string& FileName) {
  // Writes regardless of the modified flag; a sub-part writes nothing.
  if (TMail* mail = Mail()) mail->SaveToFile(FileName);
}

void TMailPartAdapter::Reset() {
  TMail* mail = Mail();
  if (!mail) return;
  // Reloading needs the file the mail came from; without one it throws instead of loading from an
  // empty name.
  if (mail->GetMailFileName().empty()) throw EFOpenError("Cannot open file \"\". The mail was not read from a file.");
  mail->LoadFromFile(mail->GetMailFileName());
}

void TMailPartAdapter::DeleteAttachment(int32_t Index) {
  // The Index-th attachment is looked up and passed by address to the mail's delete.
  if (TMail* mail = Mail()) mail->DeleteAttachment(&mail->GetAttachments(Index));
}

void TMailPartAdapter::DeleteText(int32_t Index) {
  if (TMail* mail = Mail()) mail->DeleteText(&mail->GetTexts(Index));
}

IStringList* TMailPartAdapter::GetToList() { return GetList(Mail(), &TMail::GetToList); }
IStringList* TMailPartAdapter::GetCcList() { return GetList(Mail(), &TMail::GetCcList); }
IStringList* TMailPartAdapter::GetBccList() { return GetList(Mail(), &TMail::GetBccList); }
void TMailPartAdapter::SetToList(IStringList* List) { SetList(Mail(), List, &TMail::SetToList); }
void TMailPartAdapter::SetCcList(IStringList* List) { SetList(Mail(), List, &TMail::SetCcList); }
void TMailPartAdapter::SetBccList(IStringList* List) { SetList(Mail(), List, &TMail::SetBccList); }

std::string TMailPartAdapter::ExtractEmailAddress(const std::string& S) { return HeaderEmailToAddress(S); }

void TMailPartAdapter::ExtractEmailAddresses(IStringList* List) {
  if (!List) return;
  // Each string is replaced in place by its extracted address, and the count is read again on
  // every pass.
  for (int32_t i = 0; i < List->GetCount(); ++i) List->SetStrings(i, HeaderEmailToAddress(List->GetStrings(i)));
}

// The adapter pointer converts to IMail by a plain upcast, and the caller gets the one reference.
TRef<IMail> MailPartAdapter(TMailPart& Part) { return TRef<IMail>(MakeRef<TMailPartAdapter>(Part).Detach()); }

TRef<IMail> MailPartAdapterOwned(std::unique_ptr<TMailPart> Part) {
  return TRef<IMail>(MakeRef<TMailPartAdapter>(std::move(Part)).Detach());
}

// Returns a borrowed pointer. It is null when Intf is not an adapter of this class or when its
// part is gone.
TMailPart* EnginePart(IInterface* Intf) {
  TMailPartAdapter* adapter = EngineAdapter(Intf);
  return adapter ? adapter->GetPart() : nullptr;
}

TMail* EngineMail(IInterface* Intf) {
  TMailPartAdapter* adapter = EngineAdapter(Intf);
  TMailPart* part = adapter ? adapter->GetPart() : nullptr;
  // Applies the same root rule as Mail(), but a part that is gone gives null here instead of an
  // exception.
  return part && part->GetParent() == nullptr && part->GetMail() == part ? part->GetMail() : nullptr;
}
