#include <string>
#include <vector>

#include "KSException.h"
#include "KSFiles.h"
#include "KSInternals.h"
#include "KSStringList.h"
#include "KSText.h"
#include "MiniHtmlParser.h"
#include "Utils.h"

namespace {

const char* const BlockedScriptsFileName = "BlockedScripts.dat";

bool IsSubType(IMailPart* part, const char* subType) {
  return ksrtl::AnsiSameText(part->GetContentTypeSubType(), subType);
}

bool IsHtmlFileName(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string_view ext = std::string_view(name).substr(dot);
  return ksrtl::AnsiSameText(ext, ".htm") || ksrtl::AnsiSameText(ext, ".html") || ksrtl::AnsiSameText(ext, ".shtml");
}

// The trimmed, non-empty lines of the blocked-scripts file, folded like the script text they are
// compared with; none when the file is missing.
std::vector<std::string> LoadBlockedScripts(IVarnoKestraneInstance* instance) {
  std::vector<std::string> fragments;
  const std::string fileName = ksrtl::JoinPath(instance->GetVarnoKestranePath(), BlockedScriptsFileName);
  if (!ksrtl::FileExists(fileName)) return fragments;
  ksrtl::TStringList lines;
  lines.LoadFromFile(fileName);
  for (int32_t i = 0; i < lines.GetCount(); ++i) {
    std::string line = ksrtl::Trim(lines.GetStrings(i));
    if (!line.empty()) fragments.push_back(ksrtl::AnsiLowerCase(line));
  }
  return fragments;
}

// Only scripts that cannot write active content go, unless a blocked fragment says otherwise.
bool ScriptToRemove(const std::string& lowerText, const std::vector<std::string>& fragments) {
  if (lowerText.find("<object") == std::string::npos && lowerText.find("<iframe") == std::string::npos &&
      lowerText.find("<script") == std::string::npos)
    return true;
  for (const auto& fragment : fragments)
    if (lowerText.find(fragment) != std::string::npos) return true;
  return false;
}

// The text between two tags; the scanner is left on the closing tag.
std::string TextBetween(THtmlParser& parser, IAttrListGuard* opening, IAttrListGuard* closing) {
  // A tag object over the span lets the scanner copy just those characters.
  TRef<IAttrListGuard> span = ParseTag(std::string(), opening->GetTagEnd() + 1, closing->GetTagStart() - 1);
  parser.GotoTag(span.Get());
  std::string text = parser.GetTag();
  parser.GotoTag(closing);
  return text;
}

std::string DecodedText(IVarnoKestraneInstance* instance, IPlugin* plugin, IMailPart* part) {
  std::string content;
  try {
    const int32_t size = part->DecodedContent(nullptr);
    if (size > 0) {
      content.resize(static_cast<size_t>(size));
      const int32_t filled = part->DecodedContent(content.data());
      content.resize(filled < 0 ? 0 : std::min(static_cast<size_t>(filled), content.size()));
    }
  } catch (...) {
    LogCaughtException(instance, plugin);
    content.clear();
  }
  return content;
}

void NeutralizeActiveContent(IVarnoKestraneInstance* instance, IPlugin* plugin, IConfig* config, IMailPart* part,
                             bool isTextPart) {
  std::string content = DecodedText(instance, plugin, part);
  if (content.empty()) return;

  const bool disableActiveX = config->GetDisableActiveX();
  const bool disableScripts = config->GetDisableScripts();
  const std::vector<std::string> fragments = LoadBlockedScripts(instance);
  bool modified = false;
  THtmlParser parser;
  parser.SetText(std::move(content));
  while (parser.Next()) {
    TRef<IAttrListGuard> tag = parser.Get();
    if (disableActiveX && tag->GetUpperTagName() == "OBJECT" && !tag->GetAttrList()->GetValue("classid").empty()) {
      if (parser.GotoClosingTag()) parser.ReplaceTag("</block_object>");
      parser.GotoTag(tag.Get());
      tag->SetTagName("block_object");
      tag->GetAttrList()->SetValue("classid", "\"\"");
      parser.ReplaceTag(tag.Get());
      instance->LogWarn(plugin, "ActiveX element deactivated.");
      modified = true;
    }
    if (disableScripts && tag->GetUpperTagName() == "SCRIPT") {
      bool remove = true;
      if (!isTextPart) {
        if (parser.GotoClosingTag()) {
          TRef<IAttrListGuard> closing = parser.Get();
          remove = ScriptToRemove(ksrtl::AnsiLowerCase(TextBetween(parser, tag.Get(), closing.Get())), fragments);
        }
        if (remove) parser.GotoTag(tag.Get());
      }
      if (remove) {
        parser.SetTagOuterHTML(std::string());
        instance->LogWarn(plugin, "Script removed.");
        modified = true;
      }
    }
  }
  if (modified) {
    std::string text = parser.GetText();
    part->SetContent(eCurrent, text.data(), static_cast<uint32_t>(text.size()));
  }
}

enum class TIFrameAction { Keep, Comment, Virus, Remove };

TIFrameAction IFrameAction(TIFrameBlockMode mode, bool isHttp) {
  switch (mode) {
    case ibmNone:
      return TIFrameAction::Keep;
    case ibmMarkAsVirus:
      return TIFrameAction::Virus;
    case ibmAllowHttp:
      return isHttp ? TIFrameAction::Keep : TIFrameAction::Virus;
    case ibmCommentAll:
      return TIFrameAction::Comment;
    case ibmCommentHttp:
      return isHttp ? TIFrameAction::Comment : TIFrameAction::Virus;
    case ibmRemove:
      return TIFrameAction::Remove;
  }
  return TIFrameAction::Keep;
}

}  // namespace

TPluginTextHtml::TPluginTextHtml() : TPlugin("text/html", 1, 0) {}

bool TPluginTextHtml::CheckIFrames(IVarnoKestraneInstance* Instance) {
  if (Instance->GetFileType() == ftAttachment) return true;
  TRef<IConfig> config(Instance->GetConfig());
  const TIFrameBlockMode mode = config->GetBlockIFrames();
  if (mode == ibmNone) return true;
  TRef<IMail> mail(Instance->GetMail());
  if (!mail) return true;

  const int32_t count = mail->GetTextCount();
  for (int32_t i = 0; i < count; ++i) {
    try {
      TRef<IMailText> part(mail->GetTexts(i));
      if (!part || !IsSubType(part.Get(), "html")) continue;
      bool modified = false;
      THtmlParser parser;
      parser.SetText(part->GetText());
      while (parser.Next()) {
        TRef<IAttrListGuard> tag = parser.Get();
        if (tag->GetUpperTagName() != "IFRAME") continue;
        const std::string src = DelQuotes(tag->GetAttrList()->GetValue("src"));
        const bool isHttp = ksrtl::AnsiSameText(std::string_view(src).substr(0, 7), "http://");
        switch (IFrameAction(mode, isHttp)) {
          case TIFrameAction::Keep:
            Instance->LogExtra(this, "Http-iframe found and ignored.");
            break;
          case TIFrameAction::Comment:
            if (parser.GotoClosingTag()) parser.ReplaceTag("</block_iframe>");
            parser.GotoTag(tag.Get());
            tag->SetTagName("block_iframe");
            parser.ReplaceTag(tag.Get());
            Instance->LogWarn(this, "iframe found and changed to a comment.");
            modified = true;
            break;
          case TIFrameAction::Virus:
            Instance->LogWarn(this, "iframe found and marked as virus.");
            Instance->SetGlobalData("VirusReason", "iframe-Tag found");
            return false;
          case TIFrameAction::Remove:
            Instance->LogWarn(this, "iframe found and removed.");
            parser.SetTagOuterHTML(std::string());
            modified = true;
            break;
        }
      }
      if (modified) part->SetText(parser.GetText());
    } catch (...) {
      LogCaughtException(Instance, this);
    }
  }
  return true;
}

bool TPluginTextHtml::DoExecute(IVarnoKestraneInstance* Instance) {
  if (Instance->GetFileType() == ftAttachment) return true;
  TRef<IConfig> config(Instance->GetConfig());
  TRef<IMail> mail(Instance->GetMail());

  if (mail && config->GetMakePlainText()) {
    bool plainSeen = false;
    const int32_t count = mail->GetTextCount();
    for (int32_t i = 0; i < count; ++i) {
      try {
        TRef<IMailText> part(mail->GetTexts(i));
        if (!part) continue;
        if (IsSubType(part.Get(), "plain")) {
          plainSeen = true;
          continue;
        }
        // The HTML half of an alternative pair after its plain half keeps its text.
        if (!plainSeen && IsSubType(part.Get(), "html")) part->SetText(RemoveHtmlTags(part->GetText()));
        part->SetContentTypeSubType("plain");
        Instance->LogExtra(this, "Converted to text/plain");
      } catch (...) {
        LogCaughtException(Instance, this);
      }
    }
  }

  if (mail && (config->GetDisableActiveX() || config->GetDisableScripts())) {
    const int32_t textCount = mail->GetTextCount();
    for (int32_t i = 0; i < textCount; ++i) {
      try {
        TRef<IMailText> part(mail->GetTexts(i));
        if (part && IsSubType(part.Get(), "html"))
          NeutralizeActiveContent(Instance, this, config.Get(), part.Get(), true);
      } catch (...) {
        LogCaughtException(Instance, this);
      }
    }
    if (config->GetCheckHtmlAttachments()) {
      const int32_t attachmentCount = mail->GetAttachmentCount();
      for (int32_t i = 0; i < attachmentCount; ++i) {
        // One attachment that cannot be treated must not leave the others or the frame verdict undone.
        try {
          TRef<IMailAttachment> part(mail->GetAttachments(i));
          if (part && IsHtmlFileName(part->GetFileName()))
            NeutralizeActiveContent(Instance, this, config.Get(), part.Get(), false);
        } catch (...) {
          LogCaughtException(Instance, this);
        }
      }
    }
  }

  const bool result = CheckIFrames(Instance);
  if (result) Instance->LogOK(this, "passed");
  return result;
}
