#include "core/safe_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

namespace quillora {

namespace {

namespace fs = std::filesystem;

// Room left in a file name for the prefix and the random suffix.
constexpr size_t kMaxStemBytes = 200;
constexpr int kNameAttempts = 16;
constexpr size_t kSuffixDigits = 12;

std::string Reason(int Errno) { return std::generic_category().message(Errno); }

// The file a save must replace: a link is followed to what it names.
fs::path ResolveTarget(const std::string& Target) {
  std::error_code Ec;
  const fs::path Path(Target);
  // Renaming over a link would replace the link itself, so its destination becomes the target.
  if (fs::is_symlink(fs::symlink_status(Path, Ec))) {
    const fs::path Resolved = fs::weakly_canonical(Path, Ec);
    if (!Ec) return Resolved;
  }
  return Path;
}

std::string RandomSuffix(std::mt19937& Generator) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string Suffix;
  std::uniform_int_distribution<int> Digit(0, 15);
  for (size_t i = 0; i < kSuffixDigits; ++i) Suffix.push_back(kHex[Digit(Generator)]);
  return Suffix;
}

// ".NAME.<12 hex digits>.tmp", as Open names its temporaries.
bool IsOurTemporaryName(const std::string& Name) {
  constexpr size_t Tail = 1 + kSuffixDigits + 4;
  if (Name.size() < 2 + Tail || Name[0] != '.' || Name.compare(Name.size() - 4, 4, ".tmp") != 0) return false;
  const size_t Dot = Name.size() - Tail;
  if (Name[Dot] != '.') return false;
  for (size_t i = Dot + 1; i < Dot + 1 + kSuffixDigits; ++i)
    if (!((Name[i] >= '0' && Name[i] <= '9') || (Name[i] >= 'a' && Name[i] <= 'f'))) return false;
  return true;
}

// Temporaries of earlier saves into Folder whose writer is gone (a kill
// during the save): a live writer holds its temporary locked.
void RemoveStaleTemporaries(const fs::path& Folder) {
  std::error_code Ec;
  for (fs::directory_iterator It(Folder, Ec), End; !Ec && It != End; It.increment(Ec)) {
    const std::string Name = It->path().filename().string();
    if (!IsOurTemporaryName(Name)) continue;
    const int Fd = ::open(It->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (Fd < 0) continue;
    struct stat Info {};
    if (::fstat(Fd, &Info) == 0 && S_ISREG(Info.st_mode) && Info.st_uid == ::geteuid() &&
        ::flock(Fd, LOCK_EX | LOCK_NB) == 0)
      ::unlink(It->path().c_str());
    ::close(Fd);
  }
}

// Only clean pages are dropped; dirty ones are written back first, so no data is lost.
void DropCachedPages(const std::string& File) {
  const int Fd = ::open(File.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return;
  (void)::posix_fadvise(Fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(Fd);
}

void SyncFolder(const fs::path& Folder) {
  // The new name is an entry in the folder, so the folder needs its own flush for the rename to
  // survive a power loss.
  const int Fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Fd < 0) return;
  // Best effort: the rename has happened whatever the folder flush says.
  (void)::fsync(Fd);
  ::close(Fd);
}

}  // namespace

TSafeFile::~TSafeFile() { Discard(); }

void TSafeFile::SetError(const std::string& What, int Errno) {
  if (!Error_.empty()) return;
  Error_ = Errno != 0 ? What + ": " + Reason(Errno) : What;
}

// An empty reason gets a default text, because an empty Error_ means success.
void TSafeFile::Fail(const std::string& Why) { SetError(Why.empty() ? "The file could not be written" : Why, 0); }

bool TSafeFile::Open(const std::string& Target) {
  Discard();
  Error_.clear();
  if (Target.empty()) {
    SetError("No file name was given", 0);
    return false;
  }
  const fs::path Path = ResolveTarget(Target);
  Target_ = Path.string();

  struct stat Existing {};
  const bool Exists = ::stat(Target_.c_str(), &Existing) == 0;
  if (Exists && S_ISDIR(Existing.st_mode)) {
    SetError(Target_ + " is a folder", 0);
    return false;
  }

  const fs::path Folder = Path.has_parent_path() ? Path.parent_path() : fs::path(".");
  std::string Stem = Path.filename().string();
  if (Stem.size() > kMaxStemBytes) Stem.resize(kMaxStemBytes);

  // The old file stays whole on the device until the rename; its cached
  // pages need not stay too. Letting them go first lets the new file's
  // pages reuse that memory instead of finding as much again, which on a
  // busy machine costs more than the write itself.
  if (Exists && S_ISREG(Existing.st_mode)) DropCachedPages(Target_);
  RemoveStaleTemporaries(Folder);

  std::random_device Seed;
  std::mt19937 Generator(Seed());
  int LastErrno = 0;
  for (int Attempt = 0; Attempt < kNameAttempts; ++Attempt) {
    const std::string Name = (Folder / ("." + Stem + "." + RandomSuffix(Generator) + ".tmp")).string();
    const int Fd = ::open(Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (Fd >= 0) {
      // Held until the handle closes, so a later save knows this one lives.
      (void)::flock(Fd, LOCK_EX | LOCK_NB);
      Handle_ = Fd;
      TemporaryName_ = Name;
      // A replaced file keeps who may read it.
      if (Exists) (void)::fchmod(Fd, Existing.st_mode & 07777);
      return true;
    }
    LastErrno = errno;
    if (LastErrno != EEXIST) break;
  }
  SetError("Cannot create a temporary file in " + Folder.string(), LastErrno);
  return false;
}

bool TSafeFile::Write(const void* Data, size_t Size) {
  if (Failed()) return false;
  if (Handle_ < 0) {
    SetError("The file is not open", 0);
    return false;
  }
  const char* Bytes = static_cast<const char*>(Data);
  size_t Done = 0;
  while (Done < Size) {
    // A write may accept fewer bytes than asked, so the loop continues from what was taken.
    const ssize_t N = ::write(Handle_, Bytes + Done, Size - Done);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) {
      // A zero count sets no errno, so it is reported as a full device.
      SetError("Cannot write " + TemporaryName_, N < 0 ? errno : ENOSPC);
      return false;
    }
    Done += size_t(N);
  }
  return true;
}

bool TSafeFile::WriteInt(uint32_t Value) {
  // Least significant byte first on any host: 0x01020304 is written as 04 03 02 01.
  const uint8_t Bytes[4] = {uint8_t(Value), uint8_t(Value >> 8), uint8_t(Value >> 16), uint8_t(Value >> 24)};
  return Write(Bytes, 4);
}

bool TSafeFile::Commit() {
  if (Handle_ < 0 && !Failed()) SetError("The file is not open", 0);
  // Flushed before the rename; otherwise a crash could leave the target's name on data that never
  // reached the device.
  if (!Failed() && ::fsync(Handle_) != 0) SetError("Cannot flush " + TemporaryName_, errno);
  if (Handle_ >= 0) {
    const int Fd = Handle_;
    // Cleared before closing, so Discard cannot close the same descriptor again if close reports
    // an error.
    Handle_ = -1;
    if (::close(Fd) != 0) SetError("Cannot close " + TemporaryName_, errno);
  }
  if (!Failed() && std::rename(TemporaryName_.c_str(), Target_.c_str()) != 0)
    SetError("Cannot replace " + Target_, errno);
  if (Failed()) {
    Discard();
    return false;
  }
  // The temporary has become the target; forgetting its name keeps the destructor from unlinking
  // it.
  TemporaryName_.clear();
  const fs::path Path(Target_);
  SyncFolder(Path.has_parent_path() ? Path.parent_path() : fs::path("."));
  return true;
}

void TSafeFile::CloseHandle() {
  if (Handle_ < 0) return;
  ::close(Handle_);
  Handle_ = -1;
}

void TSafeFile::Discard() {
  CloseHandle();
  if (!TemporaryName_.empty()) {
    ::unlink(TemporaryName_.c_str());
    TemporaryName_.clear();
  }
}

bool WriteFileSafely(const std::string& Target, const void* Data, size_t Size, std::string* Error) {
  TSafeFile File;
  const bool Ok = File.Open(Target) && File.Write(Data, Size) && File.Commit();
  if (!Ok && Error != nullptr) *Error = File.Error();
  return Ok;
}

bool WriteFileSafelyWith(const std::string& Target, const std::function<bool(const std::string&)>& Writer,
                         std::string* Error) {
  TSafeFile File;
  bool Ok = File.Open(Target);
  // The descriptor from Open stays open meanwhile and Commit flushes through it, so Writer should
  // fill this file and not put another in its place.
  if (Ok && !Writer(File.TemporaryName())) File.Fail("Cannot write " + File.TemporaryName());
  Ok = Ok && File.Commit();
  if (!Ok && Error != nullptr) *Error = File.Error();
  return Ok;
}

}  // namespace quillora
