// The attachments filter: a mail whose attachments carry a forbidden extension, double extension or
// file name is blocked. Every name a recipient's program may show is judged, whichever of a part's names
// the program shows and whatever list the part is in.
#include <optional>
#include <string>
#include <vector>

#include "KSFiles.h"
#include "KSInternals.h"
#include "MailRead.h"
#include "MailReadFiles.h"
#include "Utils.h"

namespace {

// The extension of a name from a mail, dot included: from the last '.' after the last '\' or ':'.
std::string AttachmentExt(const std::string& name) {
  const std::size_t folder = name.find_last_of("\\:");
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || (folder != std::string::npos && dot < folder)) return std::string();
  return name.substr(dot);
}

std::string WithDot(const std::string& entry) { return !entry.empty() && entry[0] == '.' ? entry : "." + entry; }

std::vector<std::string> Entries(IStringList* adopted) {
  TRef<IStringList> list(adopted);
  std::vector<std::string> entries;
  if (!list) return entries;
  const int32_t count = list->GetCount();
  for (int32_t i = 0; i < count; ++i) entries.push_back(list->GetStrings(i));
  return entries;
}

struct TPatternLine {
  std::string Pattern;
  std::string Reason;
};

// "pattern=reason": cut at the first '='; the pattern stays untrimmed, the reason loses one pair of quotes.
TPatternLine SplitPatternLine(const std::string& line) {
  const std::size_t eq = line.find('=');
  if (eq == std::string::npos) return {line, std::string()};
  return {line.substr(0, eq), DelQuotes(line.substr(eq + 1))};
}

struct TJudgedName {
  std::string Name;
  // Why nothing inside the part is seen (mail parts nested deeper, or more of them, than the mail model
  // reads); empty for a part whose names tell all.
  std::string Cut;
};

std::string CutReason(const TMailPart& part) {
  if (part.GetNestedTooDeeply())
    return "mail parts nested deeper than " + std::to_string(TMailPart::MaxLoadDepth) + " levels";
  if (part.GetTooManyParts()) return "more than " + std::to_string(TMailPart::MaxLoadParts) + " mail parts";
  return std::string();
}

// Every name a recipient's program may show, and each form the recipient's system may save it under:
// each attachment's name as the contract gives it, then the other names it carries (programs differ in
// which of "filename", "filename*", "name" and "name*" they show), then the names that text parts carry
// (a program shows such a part as an attachment), the names of the files inside a part (a TNEF
// stream's, in each transfer encoding the part gives), those in the blocks of a delivery report, and the
// names that programs show where they split a multipart at another of its boundaries. A mail that is not
// the engine's own gives its attachments' names.
std::vector<TJudgedName> JudgedNames(const TFilterMail& mail) {
  std::vector<TJudgedName> names;
  auto add = [&](const std::string& name, std::string cut) {
    for (std::string& saved : SavedFileNames(name)) {
      names.push_back({std::move(saved), std::move(cut)});
      cut.clear();
    }
  };
  // The files inside a part, as a mail program shows them; past the mail's room for them, the part they
  // would not fit in blocks like a cut part.
  std::size_t room = MaxInnerFiles;
  bool full = false;
  auto addFiles = [&](TMailPart& part) {
    if (full) return;
    const TInnerFiles inner = InnerFiles(part, room);
    for (const TInnerFile& file : inner.Files) {
      const std::string depth = " nested deeper than " + std::to_string(MaxInnerDepth) + " levels";
      add(file.Name, !file.Cut          ? std::string()
                     : IsTnefFile(file) ? "TNEF streams" + depth
                                        : "files inside files" + depth);
      for (const std::string& other : file.OtherNames) add(other, std::string());
    }
    if (!inner.Unreadable.empty()) add(part.GetFileName(), "cannot be read: " + inner.Unreadable);
    room -= inner.Files.size();
    full = inner.TooMany;
    if (full) add(part.GetFileName(), "more than " + std::to_string(MaxInnerFiles) + " files inside mail parts");
  };
  // Also in each other transfer encoding the part gives, which some programs decode it by.
  auto addInner = [&](TMailPart& part) {
    addFiles(part);
    for (const auto& other : part.OtherEncodingReadings()) addFiles(*other);
  };
  if (TMail* model = mail.Model()) {
    for (int32_t i = 0; i < model->GetAttachmentCount(); ++i) {
      TMailPart& part = model->GetAttachments(i);
      const std::string shown = part.GetFileName();
      add(shown, CutReason(part));
      for (std::string& other : part.GetFileNames())
        if (other != shown) names.push_back({std::move(other), {}});
      try {
        for (std::string& block : DeliveryStatusNames(part)) names.push_back({std::move(block), {}});
      } catch (const Exception& e) {
        add(shown, "cannot be read: " + e.GetMessage());
      }
      addInner(part);
    }
    for (int32_t i = 0; i < model->GetTextCount(); ++i) {
      TMailPart& part = model->GetTexts(i);
      for (std::string& name : part.GetFileNames()) names.push_back({std::move(name), {}});
      addInner(part);
    }
    std::vector<const TMailPart*> walk{model};
    while (!walk.empty()) {
      const TMailPart* part = walk.back();
      walk.pop_back();
      for (const std::string& name : part->GetOtherReadingNames()) names.push_back({name, {}});
      for (int32_t i = 0; i < part->GetCount(); ++i) walk.push_back(&part->GetParts(i));
    }
    return names;
  }
  const int32_t count = mail->GetAttachmentCount();
  for (int32_t i = 0; i < count; ++i) {
    TRef<IMailAttachment> attachment(mail->GetAttachments(i));
    add(attachment ? attachment->GetFileName() : std::string(), std::string());
  }
  return names;
}

}  // namespace

TPluginAttachments::TPluginAttachments() : TPlugin("Attachments", 1, 0) {}

bool TPluginAttachments::DoExecute(IVarnoKestraneInstance* Instance) {
  if (Instance->GetFileType() == ftAttachment) return true;
  TRef<IConfig> config(Instance->GetConfig());

  // The mail is asked for only once a check that needs it is on.
  std::optional<TFilterMail> mail;
  std::vector<TJudgedName> names;
  auto fileNames = [&]() -> const std::vector<TJudgedName>& {
    if (!mail) {
      mail.emplace(Instance);
      names = JudgedNames(*mail);
    }
    return names;
  };

  // A part whose inside the mail model did not read hides every name in it, so whichever name check is on
  // blocks it first.
  if (config->GetBlockInvalidAttachmentExts() || config->GetBlockOnDoubleAttachmentExts() ||
      config->GetBlockInvalidAttachments() != abmNone) {
    for (const auto& [name, cut] : fileNames()) {
      if (!cut.empty()) {
        Instance->VirusReason(this, "Invalid attachment: \"" + MailTextOneLine(name) + "\" => " + cut);
        return false;
      }
    }
  }

  if (config->GetBlockInvalidAttachmentExts()) {
    const std::vector<std::string> exts = Entries(config->GetInvalidAttachmentExts());
    for (const auto& [name, cut] : fileNames()) {
      const std::string ext = AttachmentExt(name);
      for (const std::string& entry : exts) {
        if (MatchText(ext, WithDot(entry))) {
          Instance->VirusReason(this, "Invalid attachment file extension: \"" + MailTextOneLine(ext) + "\" <=> \"" +
                                          MailTextOneLine(name) + "\"");
          return false;
        }
      }
    }
  }

  if (config->GetBlockOnDoubleAttachmentExts()) {
    std::vector<std::string> allowedPatterns, invalidPatterns;
    for (const std::string& entry : Entries(config->GetAllowedDoubleAttachmentExts()))
      allowedPatterns.push_back("*" + WithDot(entry));
    for (const std::string& entry : Entries(config->GetInvalidDoubleAttachmentExts()))
      invalidPatterns.push_back("*" + WithDot(entry));
    for (const auto& [name, cut] : fileNames()) {
      if (name.empty() || CountChar('.', std::string_view(name).substr(1)) < 2) continue;
      std::string matched = name;
      if (matched[0] == '.') matched[0] = 'A';
      bool allowed = false;
      std::string decisive;
      for (const std::string& pattern : allowedPatterns) {
        decisive = pattern;
        if (MatchTextInvert(matched, pattern)) {
          allowed = true;
          break;
        }
      }
      if (allowed) {
        for (const std::string& pattern : invalidPatterns) {
          if (MatchTextInvert(matched, pattern)) {
            allowed = false;
            decisive = pattern;
            break;
          }
        }
      }
      if (!allowed) {
        Instance->VirusReason(this, "Invalid attachment double file extension: \"" + decisive + "\" <=> \"" +
                                        MailTextOneLine(name) + "\"");
        return false;
      }
    }
  }

  if (config->GetBlockInvalidAttachments() != abmNone) {
    // Remove blocks as MarkAsVirus does: the mail keeps its attachments.
    std::vector<std::string> lines = Entries(config->GetInvalidAttachments());
    {
      TClfFile clf(Instance);
      clf.Load(ksrtl::JoinPath(Instance->GetVarnoKestranePath(), "VarnoKestrane.clf"));
      for (const std::string& line : Entries(clf.NormalList(clf.InvalidAttachments.Get()).Detach()))
        lines.push_back(line);
    }
    for (const auto& [name, cut] : fileNames()) {
      for (const std::string& line : lines) {
        const TPatternLine split = SplitPatternLine(line);
        if (MatchText(name, split.Pattern)) {
          Instance->VirusReason(this, "Invalid filename: \"" + split.Pattern + "\" => " + split.Reason);
          return false;
        }
      }
    }
  }

  Instance->LogOK(this, "passed");
  return true;
}
