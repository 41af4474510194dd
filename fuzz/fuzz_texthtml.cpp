// The text/html filter on any HTML, as a text part and as an HTML attachment, with every treatment on and
// the frame mode taken from the first byte. The filter must end on every input (each of its loops has to
// advance over rewritten tags) and leave a mail that can still be written.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  const std::string html(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string mailText =
      "From: a@x.example\r\nSubject: t\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"XX\"\r\n"
      "\r\n--XX\r\nContent-Type: text/html\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
      Base64Body(html) +
      "--XX\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
      "Content-Disposition: attachment; filename=\"a.htm\"\r\n\r\n" +
      Base64Body(html) + "--XX--\r\n";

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

  auto mail = std::make_unique<TMail>();
  ksrtl::TMemoryStream stream(mailText);
  mail->LoadFromStream(stream);
  TMail& tree = *mail;
  TRef<IMail> mailIntf = MailPartAdapterOwned(std::move(mail));
  auto instance = MakeRef<kstest::TFakeInstance>(config, mailIntf, Folder());
  auto plugin = MakeRef<TPluginTextHtml>();
  plugin->Execute(instance.Get());

  ksrtl::TMemoryStream out;
  tree.SaveToStream(out);
  return 0;
}
