// The text/html filter on any HTML, as a text part (in a charset taken from the second byte), as an
// HTML attachment and as a text part named as a document, with every treatment on and the frame mode taken from the
// first byte. The filter must end on every input (each of its loops has to advance over rewritten tags) and leave a
// mail that can still be written and that a second run finds nothing left to change in.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "KSConfig.h"
#include "KSFakeCheck.h"
#include "KSFiles.h"
#include "KSInternals.h"
#include "KSMailAdapters.h"
#include "KSStreams.h"
#include "MailRead.h"

namespace {

std::string Base64Body(const std::string& bytes) {
  std::string body;
  const std::string encoded = TextEncode(bytes, meBase64);
  for (char c : encoded)
    if (c != '\r' && c != '\n') {
      body += c;
      if (body.size() % 78 == 76) body += "\r\n";
    }
  return body + "\r\n";
}

// Outlives every static object, so that the removal at exit can still name it.
char FolderName[] = "/tmp/ks-fuzz-texthtml-XXXXXX";

const std::string& Folder() {
  static const std::string folder = [] {
    const char* made = mkdtemp(FolderName);
    if (!made) abort();
    // A fragment that the scripts of the corpus hold, so both ways of keeping and removing run.
    ksrtl::WriteWholeFile(std::string(made) + "/BlockedScripts.dat", "write\r\nEVAL\r\n");
    std::atexit([] { std::filesystem::remove_all(FolderName); });
    return std::string(made);
  }();
  return folder;
}

// The mail with the HTML as a text part in charset, as an HTML attachment and as a text part named as
// the recipient's system saves an HTML file.
std::string MailOf(const std::string& html, const std::string& charset) {
  const std::string type = "text/html" + (charset.empty() ? std::string() : "; charset=" + charset);
  return "From: a@x.example\r\nSubject: t\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"XX\"\r\n"
         "\r\n--XX\r\nContent-Type: " +
         type + "\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64Body(html) +
         "--XX\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
         "Content-Disposition: attachment; filename=\"a.htm\"\r\n\r\n" +
         Base64Body(html) +
         "--XX\r\nContent-Type: text/plain; name=\"a.html.\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
         Base64Body(html) + "--XX--\r\n";
}

struct TRun {
  bool Verdict = false;
  bool Modified = false;
  std::string Saved;
};

TRun Filter(const std::string& mailText, const TRef<IConfig>& config) {
  auto mail = std::make_unique<TMail>();
  ksrtl::TMemoryStream stream(mailText);
  mail->LoadFromStream(stream);
  TMail& tree = *mail;
  TRef<IMail> mailIntf = MailPartAdapterOwned(std::move(mail));
  auto instance = MakeRef<kstest::TFakeInstance>(config, mailIntf, Folder());
  auto plugin = MakeRef<TPluginTextHtml>();
  TRun run;
  run.Verdict = plugin->Execute(instance.Get());
  run.Modified = tree.GetModified();
  ksrtl::TMemoryStream out;
  tree.SaveToStream(out);
  run.Saved = out.GetBytes();
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 65536) return 0;
  static const char* const Charsets[] = {"", "utf-16", "utf-7", "iso-2022-jp"};
  const std::string html(reinterpret_cast<const char*>(data) + 2, size - 2);

  // One configuration serves every input: read once, only the two settings of the input set each time.
  static const TRef<IConfig> config = [] {
    TRef<IConfig> made = TConfig::Create(Folder() + "/VarnoKestrane.ini", nullptr);
    made->SetDisableActiveX(true);
    made->SetDisableScripts(true);
    made->SetCheckHtmlAttachments(true);
    return made;
  }();
  config->SetMakePlainText(data[0] & 0x80);
  config->SetBlockIFrames(static_cast<TIFrameBlockMode>((data[0] & 0x7F) % (ibmRemove + 1)));

  const TRun first = Filter(MailOf(html, Charsets[data[1] % 4]), config);
  // What the filter leaves is clean: a second run finds nothing to change and gives the same verdict.
  const TRun second = Filter(first.Saved, config);
  if (second.Modified || second.Verdict != first.Verdict) abort();
  return 0;
}
