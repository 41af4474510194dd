// Free functions the filters, the logging and the configuration program share: the wildcard matcher of
// every pattern list, the C-escaped text form, file moves and backups, the executable probe, command-line
// splitting, HTML text helpers and small string helpers. They hold no state and report failure by their
// result, never by an error of their own. Programs and plug-in libraries may call those marked KS_EXPORT
// only: the engine exports nothing else of them (engine/core/KSEngine.map).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KSException.h"
#include "KSIntf.h"

// ===================================================================================================
// Text and patterns (Utils.cpp)

// '*' any run, '?' one character; never backtracks: a '*' stops at the first occurrence of the character
// after it (taken literally, also '?' or '*').
bool MatchStr(std::string_view Text, std::string_view Mask);
// MatchStr after Windows-1252 lower-casing of both.
bool MatchText(std::string_view Text, std::string_view Mask);
// MatchText of both reversed: a star is satisfied from the end of the text.
bool MatchTextInvert(std::string_view Text, std::string_view Mask);

// Index of the first string that equals S ignoring ASCII case; -1 when none.
KS_EXPORT int32_t CaseStringOf(std::string_view S, const std::vector<std::string>& Strings);
// S without any byte that occurs in Chars.
std::string DelChars(std::string_view S, std::string_view Chars);
// The full path of the engine library itself.
std::string EngineLibraryFileName();
// The exception being handled (call inside a catch block) as the error line "Exception class %s: %s" of
// Plugin in Instance's check; an error while logging is swallowed.
void LogCaughtException(IVarnoKestraneInstance* Instance, IPlugin* Plugin) noexcept;
// A part of the mail that could not be read or treated (call inside a catch block): no reading of it was
// judged, so it blocks the mail rather than passing unjudged. The exception as the error line above, then
// the check's "VirusReason" "Unreadable mail part: "<name>"" as a warning; answers False, the verdict.
bool BlockUnreadablePart(IVarnoKestraneInstance* Instance, IPlugin* Plugin, const std::string& Name) noexcept;
// A text taken from a mail as one line for log lines and reasons: each line break (CR LF, CR or LF) one blank.
KS_EXPORT std::string MailTextOneLine(const std::string& Text);
// A field of a one-line log record (the log's single-line form, the in/out logs, any name in a log line):
// MailTextOneLine, and a TAB or NUL one blank too, so that no text can add a line, split a field or end
// the line early for a reader that takes it as a C string. Every log writer passes each field through it.
std::string LogLineField(const std::string& Text);
// Digits of |Value| padded with '0' to at least Digits characters; the sign is not counted.
std::string IntToNullStr(int32_t Value, uint8_t Digits);
// Hexadecimal digits, either case, at most eight significant ones; "" gives 0. Anything else (a blank, a
// sign, a prefix, a ninth significant digit) is not a hexadecimal number and gives 0.
int32_t HexToInt(std::string_view S) noexcept;
// How often C occurs in S before its first NUL byte.
int32_t CountChar(char C, std::string_view S) noexcept;
std::string RepeatChar(char C, int32_t N);
std::string InvertString(std::string_view S);
// 1-based position of the last C in S, 0 when none.
int32_t PosLastChar(char C, std::string_view S) noexcept;
// One pair of enclosing double or single quotes removed; a lone quote character becomes empty.
std::string DelQuotes(std::string_view S);

// The stored form of multi-line settings and option texts: quoted, '"' and '\' escaped, a CR LF or LF CR
// pair written "\n", any other CR or LF "\m"; a lone CR or LF at the very end is dropped, a final pair kept.
KS_EXPORT std::string TextToCText(std::string_view S);
// Reads it back: one pair of enclosing quotes removed, "\n" CR LF, "\m" LF, '\' + x gives x, a final lone
// '\' stays.
KS_EXPORT std::string CTextToText(std::string_view S);

// Whether a text (a file's content) looks like a mail: a header line holding "subject:", "to:" or "from:"
// before the first empty line. A line ends at CR LF, LF CR, or a lone CR or LF.
bool IsEmailFile(std::string_view Text);

// ===================================================================================================
// Files and command lines (Utils.cpp)

// Attribute bits of TSearchRec.Attr.
constexpr int32_t faReadOnly = 0x01;
constexpr int32_t faHidden = 0x02;
constexpr int32_t faDirectory = 0x10;

// What a directory search reports of one entry.
struct TSearchRec {
  int64_t Time = 0;  // modification time, seconds since 1970 (UTC)
  int64_t Size = 0;  // 0 for a folder
  int32_t Attr = 0;
  std::string Name;  // without its folder
};

// Size of the file or folder (a folder counts 0); 0 when there is none.
int64_t FileGetSize(const std::string& FileName);
// All zero when there is no such entry.
TSearchRec FileGetInfo(const std::string& FileName);

// Moves Source to Target, creating Target's folder. An existing Target is replaced only once the new file
// is complete (rename, or a copy renamed into place across file systems); a failed move loses nothing.
bool MoveFile(const std::string& Source, const std::string& Target);
// The file becomes its ".bak" file (replacing an older one); the file itself is gone afterwards.
void BackupFile(const std::string& FileName);
// The ".bak" file, when there is one, is put back under FileName (replacing it).
void RestoreBackupFile(const std::string& FileName);

// Executable kind by the file's first bytes: -1 not executable, 0 DOS program or ".pif", 1 console
// program (a PE console program, or an executable ELF program or "#!" script), 2 Windows program.
// ".inp" (mail files of the host) is probed like ".exe". The file is only read.
KS_EXPORT int32_t GetFileInfo(const std::string& FileName);

// The program part of a command line: the text between a leading '"' and the next '"' (the rest of the
// line when none closes it), otherwise up to the first blank.
std::string ExtractCmdFileName(std::string_view CommandLine);
// The rest after the program part (its quotes and the one character after it), trimmed.
std::string ExtractCmdArguments(std::string_view CommandLine);

// The system's private folder for its own temporary files, with a trailing '/'. Raises EInOutError when
// it cannot be made private (it is never the shared folder itself).
std::string GetTempDir();

// ===================================================================================================
// HTML text (UtilsHtml.cpp)

// Plain text of HTML: "<br>" and "<br />" (any case) become CR LF, every other tag is deleted, then
// ConvHtmlToUml.
std::string RemoveHtmlTags(std::string_view S);
// The umlaut entities and a few named ones become their Latin-1 byte; everything else stays.
std::string ConvHtmlToUml(std::string_view S);
// Raw value of the attribute AttrName (any case) in a tag text, quotes kept; the attribute's name for an
// empty value; empty when it is missing or has no '='.
std::string GetHtmlTagAttr(std::string_view Tag, std::string_view AttrName);
// " <br>" after every line feed, "<br><hr><br>" at the end.
void LineBreakToBR(std::string& S);

// ===================================================================================================
// What runs script in HTML, read as browsers read it (UtilsHtmlScript.cpp)

// An attribute's raw value as a browser reads it: one pair of enclosing quotes off, character references
// decoded (decimal, hexadecimal and the named ones that give ASCII, with or without ';' as browsers
// allow in attributes); a numeric reference's character as UTF-8, &#0; as NUL (older browsers skip it).
std::string HtmlAttributeText(std::string_view RawValue);
// A URL that runs script when it is followed: "javascript:", "vbscript:" or "livescript:" in any letter
// case, after leading blanks and every control character (which browsers, old ones included, skip) are
// dropped.
bool IsScriptUrl(std::string_view Url);
// A data: URL whose content a frame, object or embed shows as a document or runs: its type names HTML,
// XML, SVG or a script, or it has none.
bool IsDocumentDataUrl(std::string_view Url);
// The address a refresh value ("5; url=x") sends the reader to, as browsers read it; empty for none.
std::string RefreshUrl(std::string_view Content);
// Style text that runs script: expression(...) or a script URL, once comments (joining what stands
// around them), escapes, control characters, letter case and full-width letters are undone.
bool StyleRunsScript(std::string_view Css);
// An event-handler attribute: its name, after any namespace prefix, begins with "on".
bool IsEventHandlerName(std::string_view Name);

// Where a text declares its charset, in the order readers trust them.
enum class THtmlCharsetSource : uint8_t {
  ByteOrderMark,   // Offset 0, Length the mark's
  XmlStart,        // an XML text in UTF-16 or UTF-32 without a mark, told by its first '<'; Length 0
  XmlDeclaration,  // <?xml ... encoding="x"?>
  Meta             // <meta charset=x>, <meta http-equiv=content-type content="...; charset=x">
};
struct THtmlCharset {
  THtmlCharsetSource Source = THtmlCharsetSource::Meta;
  std::string Name;  // as written (a meta's in lower case)
  std::size_t Offset = 0;
  std::size_t Length = 0;  // the name's bytes in the text
};
// Every charset the text declares: its byte order mark or XML start, its XML declaration, and each meta
// element a browser's encoding prescan finds anywhere in the text.
std::vector<THtmlCharset> DeclaredHtmlCharsets(std::string_view Text);

// ===================================================================================================
// Processes, command macros, exit-code lists (UtilsProcess.cpp)

#include "KSProcess.h"

// A configured command line is a template: it is split into the program part and its arguments before
// any macro is replaced, and a macro's value becomes part of the argument it stands in, never split,
// unquoted or scanned again. No shell is used.

// Exit codes of a number list, ranges expanded.
using TWordList = std::vector<uint16_t>;

// Asked for each span from a '$' to the next '$', both included, in the letter case as written. True
// replaces the span by Macro as the callback left it. Data is handed through unchanged.
using TMacroCallback = bool (*)(std::string& Macro, void* Data);

// S with every macro the callback accepts replaced; a '$' without a closing one ends the scan.
std::string ReplaceMacrosEx(const std::string& S, void* Data, TMacroCallback Callback);
// The callback of the file macros "$FILE$", "$FILE-SP$", "$NAME$" and "$NAME-SP$" (any case); Data
// points to the std::string with the file's path.
bool StartAppMacroValue(std::string& Macro, void* Data);
// Removes every occurrence of a control token such as "$noexit$" (any case) from a configured line;
// true when there was one.
bool RemoveCmdToken(std::string& CommandLine, std::string_view Token);
// The file of a running check as the file macros name it (a name without a folder gets the current
// folder); none without a check. The process helpers take it as a parameter, so that they need nothing
// of the check but its file.
KS_EXPORT std::optional<std::string> CheckFileOf(IVarnoKestraneInstance* Instance);
// The file macros of the running check's file; S unchanged when no check runs.
KS_EXPORT std::string ReplaceStartAppMacros(const std::string& S, const std::optional<std::string>& CheckFile);

// A configured line's argument text cut into the administrator's text and the values of its macros.
struct TCmdPart {
  std::string Text;
  bool IsValue = false;
};
using TCmdParts = std::vector<TCmdPart>;
// The macros that the callback accepts (the '$' pairs of ReplaceMacrosEx) become values.
TCmdParts ScanCmdMacros(const std::string& Text, void* Data, TMacroCallback Callback);
// Whether Macro (any case) stands in the administrator's text; values are never searched.
bool HasCmdMacro(const TCmdParts& Parts, std::string_view Macro);
// Every occurrence of Macro (any case) in the administrator's text, or the first only, becomes Value;
// values already in place are never searched. The number replaced.
int32_t ReplaceCmdMacro(TCmdParts& Parts, std::string_view Macro, const std::string& Value, bool All);
// The arguments: blanks and tabs outside double quotes separate, a double quote groups and is removed, no
// escapes; "" is an empty argument. A value stays whole inside the argument where it stands (an empty
// one outside quotes leaves no argument). NUL bytes, which no argument can carry, are dropped.
std::vector<std::string> SplitCmdParts(const TCmdParts& Parts);
// SplitCmdParts of the text with its macros (none without a callback).
std::vector<std::string> SplitCommandArgs(const std::string& Text, void* Data, TMacroCallback Callback);
// The program part (ExtractCmdFileName, macros not replaced) followed by the split argument part.
std::vector<std::string> CommandLineToArgs(const std::string& CommandLine, void* Data, TMacroCallback Callback);
// A scanner's or spam filter's line as the log shows it: the program part, quoted when it holds a blank,
// and the argument part with the file macros of the running check.
KS_EXPORT std::string CmdMacrosToCmd(const std::string& CommandLine, const std::optional<std::string>& CheckFile);

// One run of a scanner or spam filter. A program that cannot be started, runs past its time or ends by a
// signal has no exit code to judge: every caller counts that as a finding.
struct TExecuteResult {
  ksrtl::TProcessResult Process;
  int32_t TimeOut = 0;
  // "$noexit$" was in the configured line: a code the program ended with is reported as 0.
  bool NoExit = false;
  uint32_t ExitCode = 0;
  std::string Program;                 // the file started; empty when none was found
  std::vector<std::string> Arguments;  // as the program received them, program first

  // The program ran to its end with an exit code of its own.
  bool Completed() const noexcept { return Process.Outcome == ksrtl::TProcessOutcome::Exited; }
  // Why there is no exit code: the system's text for a failed start, or the time-out or signal.
  std::string ErrorText() const;
};

// Starts an argument vector whose first entry is a program part: read with the path rule, without '/'
// looked up in the product folder, then in PATH; a relative one with '/' lies in the product folder.
// Fills Program, Arguments and Process.
TExecuteResult StartProgram(std::vector<std::string> Arguments, const ksrtl::TSpawnOptions& Options);
// Starts the configured line with the file macros of the running check, waits TimeOut seconds
// (<= 0: no limit) and ends the program's process group past that. "$noexit$" is read from the line
// itself, never from a value. A program part without '/' is looked up in the product folder, then in
// PATH; a relative one with '/' lies in the product folder. WorkDir empty: the current folder.
TExecuteResult ExecuteProcessEx(const std::string& CommandLine, int32_t TimeOut, const std::string& WorkDir,
                                const std::optional<std::string>& CheckFile);
// The same with a result of True only when the program ran to its end (ExitCode set). False leaves errno
// telling why: the start's error, ETIME after the time limit, ECANCELED after a signal, ECHILD when the
// status was lost. Show has no meaning here.
KS_EXPORT bool ExecuteProcess(const std::string& CommandLine, uint32_t& ExitCode, int32_t TimeOut, bool Show,
                              const std::string& WorkDir, const std::optional<std::string>& CheckFile);

// The forms a plug-in library calls, with the file of the newest running check of the current application
// object (none: no file macros replaced), as ReplaceStartAppMacros, CmdMacrosToCmd and ExecuteProcess above.
// The engine's core defines them: only it knows the running checks; the engine's own code passes the file.
KS_EXPORT std::string ReplaceStartAppMacros(const std::string& S);
KS_EXPORT std::string CmdMacrosToCmd(const std::string& CommandLine);
KS_EXPORT bool ExecuteProcess(const std::string& CommandLine, uint32_t& ExitCode, int32_t TimeOut, bool Show,
                              const std::string& WorkDir);

// Writes a program information file for the DOS program FileName beside it (".pif") and sets FileName to
// it; Title is not used. Raises when the file cannot be written. Nothing on this platform starts one.
void CreatePIFFile(std::string& FileName, const std::string& Title);

// Number lists: items "N" or "A-B" (0 to 65535) separated by ',' or ';'. An invalid item raises
// Exception("Ungültige Nummernliste"); IsInNumberList stops at the first item that holds N.
TWordList ParseNumberList(const std::string& S);
bool IsInNumberList(int32_t N, const std::string& S);
