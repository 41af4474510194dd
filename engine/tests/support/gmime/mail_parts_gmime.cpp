// Prints the parts of mails as GMime 3 shows them, in the form of mail_parts.py (see there):
//
//   mail_parts_gmime OUT MAIL...
//
// An attached mail is opened as a mail program built on GMime opens it: message/* parts GMime parses as
// a message, and a message/partial that is the whole message (number 1 of 1) put together again. A
// multipart that GMime reads without sub-parts (it keeps the body as a prologue) is the kind "empty".
#include <fcntl.h>
#include <gmime/gmime.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct TShown {
  std::string Kind;
  std::vector<std::string> Names;
  std::string Bytes;
  bool Binary = false;
  std::string Type;
  // The text as a program renders it (UTF-8), for text parts only.
  bool IsText = false;
  std::string Text;
};

std::string Hexed(const std::string& bytes) {
  if (bytes.empty()) return "-";
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string Text(const char* text) { return text ? std::string(text) : std::string(); }

// The file name a GMime program shows first (Content-Disposition "filename", else Content-Type "name"),
// then the other of the two where it differs.
std::vector<std::string> Names(GMimeObject* object) {
  std::vector<std::string> names;
  const char* shown = GMIME_IS_PART(object) ? g_mime_part_get_filename(GMIME_PART(object)) : nullptr;
  for (const char* name : {shown, g_mime_object_get_content_disposition_parameter(object, "filename"),
                           g_mime_object_get_content_type_parameter(object, "name")}) {
    if (!name) continue;
    bool known = false;
    for (const std::string& n : names) known = known || n == name;
    if (!known) names.emplace_back(name);
  }
  return names;
}

std::string MimeType(GMimeObject* object) {
  GMimeContentType* type = g_mime_object_get_content_type(object);
  if (!type) return std::string();
  char* text = g_mime_content_type_get_mime_type(type);
  std::string out = Text(text);
  g_free(text);
  for (char& c : out) c = static_cast<char>(g_ascii_tolower(c));
  return out;
}

std::string Decoded(GMimePart* part) {
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (!content) return std::string();
  GMimeStream* sink = g_mime_stream_mem_new();
  g_mime_data_wrapper_write_to_stream(content, sink);
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(sink));
  std::string out(reinterpret_cast<const char*>(bytes->data), bytes->len);
  g_object_unref(sink);
  return out;
}

TShown Shown(const char* kind, GMimeObject* object) {
  TShown shown;
  shown.Kind = kind;
  shown.Names = Names(object);
  shown.Type = MimeType(object);
  return shown;
}

void Walk(GMimeObject* object, bool nested, std::vector<TShown>& out);

void WalkMessage(GMimeMessage* message, std::vector<TShown>& out) {
  if (GMimeObject* root = g_mime_message_get_mime_part(message)) Walk(root, false, out);
}

void Walk(GMimeObject* object, bool nested, std::vector<TShown>& out) {
  if (GMIME_IS_MULTIPART(object)) {
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    const int count = g_mime_multipart_get_count(multipart);
    if (count == 0) {
      out.push_back(Shown("empty", object));
      return;
    }
    for (int i = 0; i < count; ++i) Walk(g_mime_multipart_get_part(multipart, i), true, out);
    const std::string epilogue = Text(g_mime_multipart_get_epilogue(multipart));
    if (nested && epilogue.find_first_not_of(" \t\r\n") != std::string::npos) {
      TShown shown = Shown("epilogue", object);
      shown.Names.clear();
      shown.Bytes = epilogue;
      out.push_back(shown);
    }
    return;
  }
  if (GMIME_IS_MESSAGE_PART(object)) {
    out.push_back(Shown("message", object));
    if (GMimeMessage* message = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object))) WalkMessage(message, out);
    return;
  }
  if (GMIME_IS_MESSAGE_PARTIAL(object)) {
    GMimeMessagePartial* partial = GMIME_MESSAGE_PARTIAL(object);
    if (g_mime_message_partial_get_number(partial) == 1 && g_mime_message_partial_get_total(partial) == 1) {
      if (GMimeMessage* message = g_mime_message_partial_reconstruct_message(&partial, 1)) {
        out.push_back(Shown("message", object));
        WalkMessage(message, out);
        g_object_unref(message);
        return;
      }
    }
  }
  if (!GMIME_IS_PART(object)) return;
  GMimePart* part = GMIME_PART(object);
  const GMimeContentEncoding encoding = g_mime_part_get_content_encoding(part);
  TShown shown = Shown("part", object);
  shown.Bytes = Decoded(part);
  shown.Binary = encoding == GMIME_CONTENT_ENCODING_BASE64 || encoding == GMIME_CONTENT_ENCODING_UUENCODE;
  if (GMIME_IS_TEXT_PART(object)) {
    char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(object));
    shown.IsText = true;
    shown.Text = Text(text);
    g_free(text);
  }
  out.push_back(shown);
}

std::vector<TShown> Parts(const char* path) {
  std::vector<TShown> out;
  GMimeStream* in = g_mime_stream_fs_open(path, O_RDONLY, 0, nullptr);
  if (!in) return out;
  GMimeParser* parser = g_mime_parser_new_with_stream(in);
  g_mime_parser_set_format(parser, GMIME_FORMAT_MESSAGE);
  if (GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr)) {
    WalkMessage(message, out);
    g_object_unref(message);
  }
  g_object_unref(parser);
  g_object_unref(in);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT MAIL...\n", argv[0]);
    return 2;
  }
  FILE* out = std::fopen(argv[1], "w");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  g_mime_init();
  for (int i = 2; i < argc; ++i) {
    std::fputs("mail\n", out);
    for (const TShown& p : Parts(argv[i])) {
      std::string names;
      for (const std::string& n : p.Names) names += (names.empty() ? "" : ",") + Hexed(n);
      std::fprintf(out, "%s %s %s %s %s %s\n", p.Kind.c_str(), names.empty() ? "-" : names.c_str(),
                   Hexed(p.Bytes).c_str(), p.Binary ? "binary" : "text", Hexed(p.Type).c_str(),
                   p.IsText ? Hexed(p.Text).c_str() : "-");
    }
  }
  g_mime_shutdown();
  return std::fclose(out) == 0 ? 0 : 1;
}
