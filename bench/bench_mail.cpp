// The mail object against GMime on the same corpus: load each mail file, walk every part, decode each
// leaf, save. Prints the throughput of both, their ratio, and the peak memory of one large mail relative
// to its size (measured in a child process as the growth of the resident high-water mark). Then the same
// work through the contract, by a plug-in library built against KSIntf.h alone, on the corpus and on
// single mails from 100 KB to 20 MB: time ratios to GMime, time per MB, and peak memory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <gmime/gmime.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "KSDynLib.h"
#include "KSMailAdapters.h"
#include "KSProductFolder.h"
#include "MailRead.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string Base64Lines(std::size_t bytes, std::mt19937& random) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string raw(bytes, '\0');
  for (char& c : raw) c = static_cast<char>(random());
  std::string out;
  std::string line;
  for (std::size_t i = 0; i < raw.size(); i += 3) {
    uint32_t v = static_cast<uint8_t>(raw[i]) << 16;
    if (i + 1 < raw.size()) v |= static_cast<uint8_t>(raw[i + 1]) << 8;
    if (i + 2 < raw.size()) v |= static_cast<uint8_t>(raw[i + 2]);
    line += alphabet[(v >> 18) & 63];
    line += alphabet[(v >> 12) & 63];
    line += i + 1 < raw.size() ? alphabet[(v >> 6) & 63] : '=';
    line += i + 2 < raw.size() ? alphabet[v & 63] : '=';
    if (line.size() >= 76) {
      out += line + "\r\n";
      line.clear();
    }
  }
  if (!line.empty()) out += line + "\r\n";
  return out;
}

std::string QuotedText(std::size_t bytes) {
  std::string out;
  while (out.size() < bytes)
    out += "Sch=F6ne Gr=FC=DFe, this is a line of quoted-printable text in a mail body=\r\n and more.\r\n";
  return out;
}

std::string MakeMail(int index, std::size_t attachment, std::mt19937& random) {
  std::string m =
      "From: a@x.test\r\nTo: b@y.test, c@z.test\r\nSubject: mail " + std::to_string(index) +
      "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
      "This is a multi-part message in MIME format.\r\n--outer\r\n"
      "Content-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n--alt\r\n"
      "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
      QuotedText(2000) + "--alt\r\nContent-Type: text/html; charset=iso-8859-1\r\n\r\n<html><body>" +
      std::string(3000, 'h') + "</body></html>\r\n--alt--\r\n\r\n";
  for (int a = 0; a < 2; ++a) {
    m += "--outer\r\nContent-Type: application/octet-stream; name=\"file" + std::to_string(a) +
         ".bin\"\r\nContent-Disposition: attachment; filename=\"file" + std::to_string(a) +
         ".bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64Lines(attachment / 2, random);
  }
  m += "--outer--\r\n";
  return m;
}

struct TCorpus {
  fs::path Dir;
  std::vector<fs::path> Files;
  int64_t Bytes = 0;
  fs::path Large;
  fs::path Medium;
};

// Memory-backed when the machine has it: a flush to disk costs what the disk costs whoever writes, and
// GMime's write here has none, so the figures compare the work itself. KS_BENCH_DIR chooses another.
fs::path BenchFolder() {
  if (const char* dir = std::getenv("KS_BENCH_DIR")) return dir;
  std::error_code error;
  if (fs::is_directory("/dev/shm", error)) return "/dev/shm";
  return fs::temp_directory_path();
}

const TCorpus& Corpus() {
  static TCorpus corpus = [] {
    TCorpus c;
    c.Dir = BenchFolder() / ("bench_mail-" + std::to_string(::getpid()));
    fs::create_directories(c.Dir / "out");
    std::mt19937 random(7);
    const std::size_t sizes[] = {1000, 20000, 100000, 500000, 2000000};
    for (int i = 0; i < 60; ++i) {
      const fs::path file = c.Dir / ("m" + std::to_string(i) + ".eml");
      std::ofstream(file, std::ios::binary) << MakeMail(i, sizes[i % 5], random);
      c.Files.push_back(file);
      c.Bytes += static_cast<int64_t>(fs::file_size(file));
    }
    c.Medium = c.Dir / "medium.eml";
    std::ofstream(c.Medium, std::ios::binary) << MakeMail(998, 7000000, random);
    c.Large = c.Dir / "large.eml";
    std::ofstream(c.Large, std::ios::binary) << MakeMail(999, 12000000, random);
    return c;
  }();
  return corpus;
}

// ---------------------------------------------------------------------------------------------------

std::size_t WalkKS(TMailPart& part) {
  std::size_t n = 0;
  if (part.GetCount() == 0) {
    try {
      n += part.DecodedContent().size();
    } catch (const EMailDecodeError&) {
    }
  }
  for (int32_t i = 0; i < part.GetCount(); ++i) n += WalkKS(part.GetParts(i));
  return n;
}

std::size_t ProcessKS(const fs::path& file, const fs::path& out) {
  TMail mail;
  mail.LoadFromFile(file.string());
  const std::size_t n = WalkKS(mail);
  mail.SaveToFile(out.string());
  return n;
}

// The same work with the save written straight to the file, without the atomic replace and its flush to
// disk, which is how GMime writes here.
std::size_t ProcessKSStream(const fs::path& file, const fs::path& out) {
  TMail mail;
  mail.LoadFromFile(file.string());
  const std::size_t n = WalkKS(mail);
  ksrtl::TFileStream target(out.string(), ksrtl::fmCreate);
  mail.SaveToStream(target);
  return n;
}

// The plug-in's two entries, loaded once.
struct TContractPlugin {
  std::size_t (*Work)(IMail*, const char*) = nullptr;
  std::size_t (*Names)(IMail*) = nullptr;
};

const TContractPlugin& ContractPlugin() {
  static const TContractPlugin plugin = [] {
    TContractPlugin p;
    ksrtl::TLibHandle library = ksrtl::LoadLibrary(KS_BENCH_PLUGIN);
    if (!library) {
      std::fprintf(stderr, "cannot load %s: %s\n", KS_BENCH_PLUGIN, ksrtl::DynLibError().c_str());
      std::exit(1);
    }
    p.Work =
        reinterpret_cast<std::size_t (*)(IMail*, const char*)>(ksrtl::GetProcAddress(library, "BenchContractWork"));
    p.Names = reinterpret_cast<std::size_t (*)(IMail*)>(ksrtl::GetProcAddress(library, "BenchContractNames"));
    if (!p.Work || !p.Names) std::exit(1);
    return p;
  }();
  return plugin;
}

std::size_t ProcessContract(const fs::path& file, const fs::path& out) {
  TMail mail;
  mail.LoadFromFile(file.string());
  TRef<IMail> intf = MailPartAdapter(mail);
  return ContractPlugin().Work(intf.Get(), out.c_str());
}

std::size_t ProcessContractNames(const fs::path& file, const fs::path&) {
  TMail mail;
  mail.LoadFromFile(file.string());
  TRef<IMail> intf = MailPartAdapter(mail);
  return ContractPlugin().Names(intf.Get());
}

void DecodeGMime(GMimeObject*, GMimeObject* part, gpointer data) {
  if (!GMIME_IS_PART(part)) return;
  GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
  if (!content) return;
  GMimeStream* sink = g_mime_stream_mem_new();
  g_mime_data_wrapper_write_to_stream(content, sink);
  *static_cast<std::size_t*>(data) += static_cast<std::size_t>(g_mime_stream_length(sink));
  g_object_unref(sink);
}

std::size_t ProcessGMime(const fs::path& file, const fs::path& out) {
  GMimeStream* in = g_mime_stream_fs_open(file.c_str(), O_RDONLY, 0, nullptr);
  GMimeParser* parser = g_mime_parser_new_with_stream(in);
  g_object_unref(in);
  GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
  g_object_unref(parser);
  std::size_t n = 0;
  if (message) {
    g_mime_message_foreach(message, DecodeGMime, &n);
    GMimeStream* target = g_mime_stream_fs_open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644, nullptr);
    g_mime_object_write_to_stream(GMIME_OBJECT(message), nullptr, target);
    g_mime_stream_flush(target);
    g_object_unref(target);
    g_object_unref(message);
  }
  return n;
}

// GMime reading a file whole: as a mail, every part decoded, or, where it finds no mail in it (random
// bytes end its header parse at once), its stream read to the end, so that every byte is read.
std::size_t ReadGMimeWhole(const fs::path& file, const fs::path& out) {
  if (const std::size_t n = ProcessGMime(file, out)) return n;
  GMimeStream* in = g_mime_stream_fs_open(file.c_str(), O_RDONLY, 0, nullptr);
  GMimeStream* sink = g_mime_stream_mem_new();
  const auto n = static_cast<std::size_t>(std::max<gint64>(g_mime_stream_write_to_stream(in, sink), 0));
  g_object_unref(sink);
  g_object_unref(in);
  return n;
}

template <std::size_t (*Process)(const fs::path&, const fs::path&)>
void BM_Corpus(benchmark::State& state) {
  const TCorpus& c = Corpus();
  const fs::path out = c.Dir / "out" / "x.eml";
  for (auto _ : state) {
    for (const fs::path& file : c.Files) benchmark::DoNotOptimize(Process(file, out));
  }
  state.SetBytesProcessed(state.iterations() * c.Bytes);
}

BENCHMARK(BM_Corpus<ProcessKS>)->Name("KSMail/corpus")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Corpus<ProcessKSStream>)->Name("KSMailStream/corpus")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Corpus<ProcessContract>)->Name("KSContract/corpus")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Corpus<ProcessGMime>)->Name("GMime/corpus")->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------------

int64_t StatusKiB(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::stoll(line.substr(std::string(key).size()));
  return 0;
}

// The growth of the resident high-water mark while one mail is processed, in a fresh child.
double PeakRatio(std::size_t (*process)(const fs::path&, const fs::path&), const fs::path& file) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    // Once to fault in the code (a fork maps it lazily), then measured; free memory the heap still holds
    // would hide the growth, and the high-water mark starts from the parent's.
    process(file, file.parent_path() / "out" / "peak.eml");
    malloc_trim(0);
    // The first reading in a child faults in the stream code and the symbol tables its lazy binding looks
    // up (libc, libstdc++; up to 130 KiB), partly after the kernel has taken the figure, so that memory
    // would count as the work's: one reading beforehand.
    StatusKiB("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";
    const int64_t before = StatusKiB("VmRSS:");
    process(file, file.parent_path() / "out" / "peak.eml");
    const double grown = static_cast<double>(StatusKiB("VmHWM:") - before) * 1024.0;
    const double ratio = grown / static_cast<double>(fs::file_size(file));
    (void)!write(fds[1], &ratio, sizeof ratio);
    _exit(0);
  }
  close(fds[1]);
  double ratio = -1;
  if (read(fds[0], &ratio, sizeof ratio) != sizeof ratio) ratio = -1;
  close(fds[0]);
  waitpid(child, nullptr, 0);
  return ratio;
}

using TProcess = std::size_t (*)(const fs::path&, const fs::path&);

double SecondsFor(TProcess process, const std::vector<fs::path>& files, int rounds) {
  const fs::path out = Corpus().Dir / "out" / "r.eml";
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r)
    for (const fs::path& file : files) process(file, out);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The best of a few tries, since other work on the machine only ever adds time.
double BestSecondsFor(TProcess process, const std::vector<fs::path>& files, int rounds) {
  double best = SecondsFor(process, files, rounds);
  for (int i = 0; i < 2; ++i) best = std::min(best, SecondsFor(process, files, rounds));
  return best;
}

// One mail of about the given size shaped like an office mail: a plain text part, an HTML part and a
// Base64 attachment that holds the rest.
fs::path SingleMail(std::size_t size, std::mt19937& random) {
  const std::size_t text = size * 13 / 100;
  const std::size_t html = size * 14 / 100;
  const std::size_t attachment = (size - text - html) * 3 / 4;
  std::string line = "A line of plain text as people write it, neither short nor long enough to wrap.\r\n";
  std::string m =
      "From: a@x.test\r\nTo: b@y.test\r\nSubject: single\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n--outer\r\n"
      "Content-Type: text/plain; charset=us-ascii\r\n\r\n";
  for (std::size_t n = 0; n < text; n += line.size()) m += line;
  m += "--outer\r\nContent-Type: text/html; charset=us-ascii\r\n\r\n<html><body>\r\n";
  for (std::size_t n = 0; n < html; n += line.size() + 7) m += "<p>" + line.substr(0, line.size() - 2) + "</p>\r\n";
  m += "</body></html>\r\n--outer\r\nContent-Type: application/octet-stream; name=\"data.bin\"\r\n"
       "Content-Disposition: attachment; filename=\"data.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
       Base64Lines(attachment, random) + "--outer--\r\n";
  const fs::path file = Corpus().Dir / ("single-" + std::to_string(size) + ".eml");
  std::ofstream(file, std::ios::binary) << m;
  return file;
}

std::size_t ProcessNothing(const fs::path&, const fs::path&) { return 0; }

void PrintProduct(const fs::path& file);

void PrintSingles() {
  std::mt19937 random(11);
  const std::size_t sizes[] = {100 * 1000, 1000 * 1000, 10 * 1000 * 1000, 20 * 1000 * 1000};
  // What the measure counts of its own: anything above a page or two here is in every figure below.
  const fs::path any = Corpus().Files.front();
  std::printf("peak memory of no work, as the measure sees it: %.0f KiB\n",
              PeakRatio(ProcessNothing, any) * static_cast<double>(fs::file_size(any)) / 1024.0);
  double fastest = 0;
  double slowest = 0;
  for (const std::size_t size : sizes) {
    const fs::path file = SingleMail(size, random);
    const double mb = static_cast<double>(fs::file_size(file)) / 1e6;
    // About 40 MB of mail per try, whatever the size.
    const int rounds = std::max(1, static_cast<int>(40.0 / mb));
    const std::vector<fs::path> one{file};
    const double contract = BestSecondsFor(ProcessContract, one, rounds) / rounds;
    const double gmime = BestSecondsFor(ProcessGMime, one, rounds) / rounds;
    const double perMB = contract / mb * 1000.0;
    fastest = fastest == 0 ? perMB : std::min(fastest, perMB);
    slowest = std::max(slowest, perMB);
    std::printf(
        "single %5.1f MB: through the contract %.2f ms/MB, GMime %.2f ms/MB, speed ratio contract/GMime %.2f; "
        "peak memory as a multiple of the mail: contract %.2f, GMime %.2f\n",
        mb, perMB, gmime / mb * 1000.0, gmime / contract, PeakRatio(ProcessContract, file),
        PeakRatio(ProcessGMime, file));
    if (size == sizes[std::size(sizes) - 1]) {
      std::printf("single %5.1f MB scanned by names only through the contract: peak memory %.2f of the mail\n", mb,
                  PeakRatio(ProcessContractNames, file));
      PrintProduct(file);
    }
  }
  std::printf("time per MB through the contract, slowest/fastest size: %.2f\n", slowest / fastest);
}

std::size_t LoadKS(const fs::path& file, const fs::path&) {
  TMail mail;
  mail.LoadFromFile(file.string());
  return static_cast<std::size_t>(mail.GetAttachmentCount() + mail.GetTextCount());
}

// Mails of many tiny parts: reading stops making parts at the part limit, so the peak stays bounded
// however many more the mail holds.
void PrintTinyParts() {
  for (const int count : {100000, 1000000, 4000000}) {
    std::string m = "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n";
    m.reserve(m.size() + static_cast<std::size_t>(count) * 8 + 16);
    for (int i = 0; i < count; ++i) m += "--b\r\n\r\nx\r\n";
    m += "--b--\r\n";
    const fs::path file = Corpus().Dir / ("tiny-" + std::to_string(count) + ".eml");
    std::ofstream(file, std::ios::binary) << m;
    const double bytes = static_cast<double>(fs::file_size(file));
    std::printf("%d tiny parts (%.1f MB): peak memory of reading %.0f MB\n", count, bytes / 1e6,
                PeakRatio(LoadKS, file) * bytes / 1e6);
    fs::remove(file);
  }
}

// KSFastStart checking one mail in its own process, with extra environment; its time and peak resident
// memory (the whole process: loader, engine and the mail). The peak is taken by the system's time
// program: a direct child of this large process would count this process's pages from before its exec.
struct TProductRun {
  double Seconds = 0;
  int64_t PeakKiB = 0;
  int ExitCode = -1;
};

TProductRun RunProduct(const std::string& program, const std::string& mail, const std::vector<std::string>& extra) {
  const std::string peakFile = (Corpus().Dir / "out" / "peak.txt").string();
  std::vector<std::string> args{"/usr/bin/time", "-f", "%M", "-o", peakFile, program, mail};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.insert(env.end(), extra.begin(), extra.end());
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  TProductRun run;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0].c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return run;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::ifstream(peakFile) >> run.PeakKiB;
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The whole product on one large mail: KSFastStart checks it in its own process with the default chain
// and a plug-in library that decodes every part, reads every text and saves the mail (to the memory file
// system), beside GMime parsing, decoding and writing the same file. Both in turns, the best of five.
void PrintProduct(const fs::path& file) {
  TProductFolder product(BenchFolder());
  fs::copy_file(KS_BENCH_PLUGIN, product.Path("Plugins/bench_work.so"), fs::copy_options::overwrite_existing);
  product.WriteIni({"[Plugins]", "Plugins/bench_work.so"});
  fs::create_directories(product.Path("mails"));
  fs::create_directories(product.Path("run"));
  fs::permissions(product.Path("run"), fs::perms::owner_all);
  const std::string mail = product.Path("mails/in_00001.inp");
  fs::copy_file(file, mail, fs::copy_options::overwrite_existing);
  const std::vector<std::string> env{"KS_BENCH_SAVE_TO=" + (Corpus().Dir / "out" / "product.eml").string(),
                                     "XDG_RUNTIME_DIR=" + product.Path("run")};
  double ks = 1e9, gm = 1e9;
  int64_t peakKiB = 0;
  bool passed = true;
  for (int i = 0; i < 5; ++i) {
    const TProductRun run = RunProduct(product.Path("KSFastStart"), mail, env);
    passed = passed && run.ExitCode == 0;
    ks = std::min(ks, run.Seconds);
    peakKiB = std::max(peakKiB, run.PeakKiB);
    gm = std::min(gm, SecondsFor(ProcessGMime, {file}, 1));
  }
  const double bytes = static_cast<double>(fs::file_size(file));
  std::printf(
      "whole product, %.1f MB mail, KSFastStart with a plug-in that decodes, reads and saves: %.1f ms, GMime %.1f "
      "ms, speed ratio KSFastStart/GMime %.2f (goal at least 1.50)%s\n",
      bytes / 1e6, ks * 1000.0, gm * 1000.0, gm / ks, passed ? "" : "; THE CHECK DID NOT PASS THE MAIL");
  std::printf(
      "peak memory of that check: %.1f MB, %.2f of the mail (goal at most 1.50), the whole process; GMime's growth "
      "%.2f of the mail\n",
      static_cast<double>(peakKiB) * 1024.0 / 1e6, static_cast<double>(peakKiB) * 1024.0 / bytes,
      PeakRatio(ProcessGMime, file));
}

// A mail of 10 MB of random bytes as the host hands it over (an incoming mail, the default chain, no
// plug-in): every reading a mail program may give it is tried, which must not cost much beside GMime
// reading, decoding and writing the same file. Both in turns, the best of five; the mail is put back
// before each check, since the check may write it back.
void PrintRandomMail() {
  std::mt19937 random(13);
  std::string bytes(10 * 1000 * 1000, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  // A bare CR in its first line, as most such files have: it is read at bare CRs too.
  bytes[10] = '\r';
  const fs::path file = Corpus().Dir / "random.eml";
  std::ofstream(file, std::ios::binary) << bytes;
  TProductFolder product(BenchFolder());
  product.WriteIni({"[Common]", "MailCheckMode=All"});
  fs::create_directories(product.Path("mails"));
  fs::create_directories(product.Path("run"));
  fs::permissions(product.Path("run"), fs::perms::owner_all);
  const std::string mail = product.Path("mails/in_00001.inp");
  double ks = 1e9, gm = 1e9;
  int64_t peakKiB = 0;
  bool ran = true;
  for (int i = 0; i < 5; ++i) {
    fs::copy_file(file, mail, fs::copy_options::overwrite_existing);
    const TProductRun run = RunProduct(product.Path("KSFastStart"), mail, {"XDG_RUNTIME_DIR=" + product.Path("run")});
    ran = ran && run.ExitCode >= 0;
    ks = std::min(ks, run.Seconds);
    peakKiB = std::max(peakKiB, run.PeakKiB);
    gm = std::min(gm, SecondsFor(ReadGMimeWhole, {file}, 1));
  }
  const double size = static_cast<double>(bytes.size());
  std::printf(
      "random bytes, %.1f MB incoming mail, KSFastStart: %.1f ms, GMime %.1f ms, time ratio KSFastStart/GMime %.2f "
      "(goal at most 4.00); peak memory %.1f MB, %.2f of the mail (goal at most 1.50), the whole process%s\n",
      size / 1e6, ks * 1000.0, gm * 1000.0, ks / gm, static_cast<double>(peakKiB) * 1024.0 / 1e6,
      static_cast<double>(peakKiB) * 1024.0 / size, ran ? "" : "; THE CHECK DID NOT END");
  fs::remove(file);
}

// A sparse mail of about size bytes: a short text part and a text/html part that is one HTML line holding a
// hole, with a script and an event handler for the text/html checks to remove.
void WriteSparseHtmlMail(const fs::path& file, std::uintmax_t size) {
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "From: a@x.test\r\nTo: b@y.test\r\nSubject: sparse\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/alternative; boundary=\"b\"\r\n\r\n--b\r\n"
           "Content-Type: text/plain; charset=us-ascii\r\n\r\nHello.\r\n--b\r\n"
           "Content-Type: text/html; charset=us-ascii\r\n\r\n"
           "<html><body onload=\"x()\"><script>evil()</script><p>";
  }
  fs::resize_file(file, size);
  std::ofstream(file, std::ios::binary | std::ios::app) << "</p></html>\r\n--b--\r\n";
}

// The rule for memory: no check needs more than about twice the mail plus a constant. KSFastStart checks a
// sparse 128 MB mail whose HTML part is one line, with the default settings and with every text/html check
// on; the peak of the whole process as a multiple of the mail, and its growth beyond the check of a small
// mail (the constant: loader, engine, configuration) as one.
void PrintSparseHtml() {
  const std::uintmax_t size = 128u << 20;
  TProductFolder product(BenchFolder());
  fs::create_directories(product.Path("mails"));
  fs::create_directories(product.Path("run"));
  fs::permissions(product.Path("run"), fs::perms::owner_all);
  const std::vector<std::string> env{"XDG_RUNTIME_DIR=" + product.Path("run")};
  const std::string mail = product.Path("mails/in_00001.inp");
  const TProductRun small = RunProduct(product.Path("KSFastStart"), product.WriteMail("in_00001.inp"), env);
  const struct {
    const char* Name;
    std::vector<std::string> Ini;
  } configurations[] = {
      {"default settings", {}},
      {"every text/html check on",
       {"[text/html Checks]", "MakePlainText=0", "IFrameBlockMode=Remove", "DisableActiveX=1", "DisableScripts=1",
        "CheckHtmlAttachments=1"}},
  };
  for (const auto& c : configurations) {
    product.WriteIni(c.Ini);
    // Written anew before each check: a filter's change replaces it with a file of the whole size.
    WriteSparseHtmlMail(mail, size);
    const TProductRun run = RunProduct(product.Path("KSFastStart"), mail, env);
    const double bytes = static_cast<double>(size);
    std::printf(
        "sparse %ju MB mail with one HTML line, %s: %.1f s, peak memory %.1f MB, %.2f of the mail, %.2f beyond the "
        "%.1f MB of a small mail's check (goal at most 2.00)%s\n",
        size >> 20, c.Name, run.Seconds, static_cast<double>(run.PeakKiB) * 1024.0 / 1e6,
        static_cast<double>(run.PeakKiB) * 1024.0 / bytes,
        static_cast<double>(run.PeakKiB - small.PeakKiB) * 1024.0 / bytes,
        static_cast<double>(small.PeakKiB) * 1024.0 / 1e6,
        run.ExitCode == 0 ? "" : "; THE CHECK DID NOT PASS THE MAIL");
  }
  fs::remove(mail);
}

}  // namespace

int main(int argc, char** argv) {
  g_mime_init();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();

  const TCorpus& c = Corpus();
  const int rounds = 5;
  const double ks = BestSecondsFor(ProcessKS, c.Files, rounds);
  const double gm = BestSecondsFor(ProcessGMime, c.Files, rounds);
  const double kss = BestSecondsFor(ProcessKSStream, c.Files, rounds);
  const double kc = BestSecondsFor(ProcessContract, c.Files, rounds);
  const double mib = static_cast<double>(c.Bytes) * rounds / (1024.0 * 1024.0);
  std::printf("corpus: %zu mails, %.1f MiB\n", c.Files.size(), static_cast<double>(c.Bytes) / (1024.0 * 1024.0));
  std::printf("throughput: KSMail %.1f MiB/s, GMime %.1f MiB/s, ratio KSMail/GMime %.2f\n", mib / ks, mib / gm,
              gm / ks);
  std::printf("without the flush to disk of the atomic save: KSMail %.1f MiB/s, ratio KSMail/GMime %.2f\n", mib / kss,
              gm / kss);
  std::printf("through the contract: %.1f MiB/s, ratio contract/GMime %.2f\n", mib / kc, gm / kc);
  std::printf("peak memory of a %.1f MiB mail (read whole), as a multiple of its size: KSMail %.2f, GMime %.2f\n",
              static_cast<double>(fs::file_size(c.Medium)) / (1024.0 * 1024.0), PeakRatio(ProcessKS, c.Medium),
              PeakRatio(ProcessGMime, c.Medium));
  std::printf(
      "peak memory of a %.1f MiB mail (read from the file), as a multiple of its size: KSMail %.2f, GMime %.2f\n",
      static_cast<double>(fs::file_size(c.Large)) / (1024.0 * 1024.0), PeakRatio(ProcessKS, c.Large),
      PeakRatio(ProcessGMime, c.Large));
  PrintSingles();
  PrintRandomMail();
  PrintTinyParts();
  PrintSparseHtml();
  fs::remove_all(c.Dir);
  g_mime_shutdown();
  benchmark::Shutdown();
  return 0;
}
