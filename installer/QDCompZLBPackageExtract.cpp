// Extracting entries into files. The stored name is outside input: the folders below the target are
// opened one by one without following links, so that neither a name nor a link in the target leads out.
#include <cerrno>
#include <cmath>
#include <optional>
#include <vector>

#include "KSClock.h"
#include "KSFiles.h"
#include "KSFolderTree.h"
#include "KSProcess.h"
#include "QDCompZLBPackage.h"
#include "QDCompZLBPackageInternal.h"

using namespace ksrtl;
using namespace zlppackage;

namespace {

bool IsSeparator(char c) noexcept { return c == '\\' || c == '/'; }

std::string ErrorText(int error) { return SysErrorMessage(error); }

[[noreturn]] void RaiseOutside(const std::string& entryName) {
  throw EZLibPackage(FormatText(SOutsideTarget, entryName));
}

// Splits a stored folder ("\" or "/" separated) into names. A leading single separator means the target;
// an absolute or UNC form, a ".." or a drive leads outside and is refused.
void AppendStoredFolders(const std::string& text, std::vector<std::string>& parts, const std::string& entryName) {
  if (!text.empty() && (text[0] == '/' || (text.size() >= 2 && IsSeparator(text[0]) && IsSeparator(text[1]))))
    RaiseOutside(entryName);
  size_t i = 0;
  while (i < text.size()) {
    size_t j = i;
    while (j < text.size() && !IsSeparator(text[j])) ++j;
    const std::string part = text.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == ".." || part.find(':') != std::string::npos) RaiseOutside(entryName);
    if (part.find('\0') != std::string::npos) throw EZLibPackage(FormatText(SBadName, entryName));
    parts.push_back(part);
  }
}

// A stored time as a file time, to the millisecond; one outside the years 1 to 9999 (or not a number) is
// not set, and the file keeps the time of its extraction.
std::optional<timespec> StoredTime(TDateTime value) {
  if (!std::isfinite(value) || value < -693593.0 || value >= 2958466.0) return std::nullopt;
  const int32_t ms = DecodeDateTime(value).MSec;
  timespec t{};
  // Without its milliseconds the value lies on a whole second, which the conversion rounds to.
  t.tv_sec = static_cast<time_t>(DateTimeToUnix(value - static_cast<double>(ms) / MSecsPerDay));
  t.tv_nsec = static_cast<long>(ms) * 1000000;
  return t;
}

}  // namespace

void TZLibPackage::ExtractFile(const std::string& name, const std::string& targetFolder) {
  ExtractFile(name, targetFolder, std::string());
}

// The folders below the target and the file name that an entry is extracted to; refuses a name that leads
// outside the target or that no file can have.
std::vector<std::string> TZLibPackage::TargetName(const TFileInfo& entry, const std::string& subFolder,
                                                  std::string& fileName) const {
  const std::string entryName = entry.GetStoredName();
  std::vector<std::string> folders;
  AppendStoredFolders(subFolder, folders, entryName);
  if (FExtractWithPaths) AppendStoredFolders(entry.FPath, folders, entryName);
  fileName = entry.FFileName;
  if (!fileName.empty() && IsSeparator(fileName[0])) RaiseOutside(entryName);
  const size_t cut = fileName.find_last_of("\\/");
  if (cut != std::string::npos) {
    AppendStoredFolders(fileName.substr(0, cut), folders, entryName);
    fileName.erase(0, cut + 1);
  }
  if (fileName == ".." || fileName.find(':') != std::string::npos) RaiseOutside(entryName);
  if (fileName.empty() || fileName == "." || fileName.find('\0') != std::string::npos)
    throw EZLibPackage(FormatText(SBadName, entryName));
  return folders;
}

void TZLibPackage::CheckExtractName(const std::string& name, const std::string& subFolder) const {
  CheckOpen();
  std::string fileName;
  TargetName(FileByName(name), subFolder, fileName);
}

void TZLibPackage::ExtractFile(const std::string& name, const std::string& targetFolder, const std::string& subFolder) {
  CheckOpen();
  if (FAction != 0) throw EZLibPackage(SLocked);
  const TFileInfo& entry = FileByName(name);
  const std::string entryName = entry.GetStoredName();
  const uint32_t attributes = entry.FAttributes;
  const TDateTime lastAccess = entry.FLastAccessTime;
  const TDateTime lastWrite = entry.FLastWriteTime;
  std::string fileName;
  const std::vector<std::string> folders = TargetName(entry, subFolder, fileName);

  std::string root = targetFolder;
  for (char& c : root)
    if (c == '\\') c = '/';
  TFolderTree folder;
  if (folder.OpenRoot(root, true) != TFolderOutcome::Opened)
    throw EInOutError("Cannot create folder \"" + root + "\". " + ErrorText(folder.Error()));
  for (const std::string& part : folders) {
    switch (folder.Descend(part, true)) {
      case TFolderOutcome::Opened:
        continue;
      case TFolderOutcome::Link:
        RaiseOutside(entryName);
      default:
        throw EInOutError("Cannot open folder \"" + folder.Path() + "/" + part + "\". " + ErrorText(folder.Error()));
    }
  }
  const std::string shown = folder.Path() + "/" + fileName;
  const auto cannotCreate = [&](int error) {
    return EFCreateError("Cannot create file \"" + shown + "\". " + ErrorText(error));
  };

  bool replacing = false;
  switch (folder.Entry(fileName)) {
    case TTreeEntry::Missing:
      break;
    case TTreeEntry::Link:
      RaiseOutside(entryName);
    case TTreeEntry::Folder:
      throw cannotCreate(EISDIR);
    case TTreeEntry::Failed:
      throw cannotCreate(folder.Error());
    default:
      replacing = true;
  }

  // The entry goes into a new file that gets the target's name only when complete.
  TTreeFile file;
  if (!file.Create(folder, fileName, (attributes & faExecutable) != 0 ? 0777 : 0666)) throw cannotCreate(file.Error());
  {
    THandleStream out(file.Handle(), false);
    ExtractToStream(name, out);
  }
  // Linux has no settable creation time.
  if (!file.SetTimes(StoredTime(lastAccess), StoredTime(lastWrite)))
    throw EInOutError("Cannot set the times of \"" + shown + "\". " + ErrorText(file.Error()));
  if ((attributes & faReadOnly) != 0 && !file.ClearWriteBits())
    throw EInOutError("Cannot set the attributes of \"" + shown + "\". " + ErrorText(file.Error()));
  if (replacing && !file.Sync()) throw EWriteError("Stream write error (" + ErrorText(file.Error()) + ")");
  if (!file.Commit()) throw cannotCreate(file.Error());
}
