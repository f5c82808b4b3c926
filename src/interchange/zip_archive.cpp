/*
 * Reads and writes zip archives through libzip, reporting failure as text and success as an empty
 * string. The reader checks the entry count and names once, on opening, and Read then unpacks one
 * entry in steps under size limits. The writer only queues entries in Add and AddMade; the archive
 * is written in Commit, when libzip pulls the bytes from Held_ or, through the MadeSource
 * callback, from Made_. Both containers therefore have to stay untouched until libzip has closed
 * or discarded the archive.
 */
#include "interchange/zip_archive.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

namespace quillora {

namespace {

std::string ErrorText(int Code) {
  zip_error_t Error;
  zip_error_init_with_code(&Error, Code);
  // Copied into a std::string before zip_error_fini, as the text may belong to Error.
  std::string Text = zip_error_strerror(&Error);
  zip_error_fini(&Error);
  return Text;
}

// A name whose parts, split at either slash, include "..", or that starts
// at a root or a drive.
bool ClimbsOut(const std::string& Name) {
  // A colon in second place counts as a drive, whatever the first character is.
  if (Name.empty() || Name[0] == '/' || Name[0] == '\\' || (Name.size() > 1 && Name[1] == ':')) return true;
  size_t Start = 0;
  // Parts are compared whole: "a/../b" is caught at its second part, while "a..b" passes. Start
  // may equal the size, as after the slash that ends "a/"; that last part is empty and harmless to
  // compare.
  while (Start <= Name.size()) {
    size_t End = Name.find_first_of("/\\", Start);
    if (End == std::string::npos) End = Name.size();
    if (Name.compare(Start, End - Start, "..") == 0) return true;
    Start = End + 1;
  }
  return false;
}

// Unpacked data grow by at most this much at a time.
constexpr size_t kReadPiece = size_t(1) << 20;

struct TZipFileCloser {
  void operator()(zip_file_t* File) const { zip_fclose(File); }
};

}  // namespace

TZipReader::~TZipReader() {
  if (Archive_ != nullptr) zip_discard(Archive_);
}

std::string TZipReader::OpenFile(const std::string& FileName) {
  int Code = 0;
  Archive_ = zip_open(FileName.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &Code);
  if (Archive_ == nullptr) return "not a readable zip archive (" + ErrorText(Code) + ")";
  return Finish();
}

std::string TZipReader::OpenMemory(const uint8_t* Data, size_t Size) {
  zip_error_t Error;
  zip_error_init(&Error);
  zip_source_t* Source = zip_source_buffer_create(Data, Size, 0, &Error);
  if (Source != nullptr) {
    Archive_ = zip_open_from_source(Source, ZIP_RDONLY | ZIP_CHECKCONS, &Error);
    // A successful open takes over Source, which zip_discard later releases; after a failed one it
    // is still ours to free.
    if (Archive_ == nullptr) zip_source_free(Source);
  }
  std::string Why = Archive_ == nullptr ? "not a readable zip archive (" + std::string(zip_error_strerror(&Error)) + ")"
                                        : std::string();
  zip_error_fini(&Error);
  if (!Why.empty()) return Why;
  return Finish();
}

// The last step of both ways to open. Names are fetched raw, as Has and Read look them up, so the
// bytes checked here are the bytes matched there. 10000 entries pass and 10001 do not.
std::string TZipReader::Finish() {
  const zip_int64_t Count = zip_get_num_entries(Archive_, 0);
  if (Count < 0 || Count > kMaxZipEntries)
    return "the archive has " + std::to_string(Count) + " entries, more than the " + std::to_string(kMaxZipEntries) +
           " it may have";
  for (zip_int64_t i = 0; i < Count; ++i) {
    const char* Name = zip_get_name(Archive_, zip_uint64_t(i), ZIP_FL_ENC_RAW);
    if (Name == nullptr) return "entry " + std::to_string(i) + " of the archive has no readable name";
    if (ClimbsOut(Name)) return "the archive entry \"" + std::string(Name) + "\" points outside the archive";
  }
  return {};
}

bool TZipReader::Has(const std::string& Name) const {
  return Archive_ != nullptr && zip_name_locate(Archive_, Name.c_str(), ZIP_FL_ENC_RAW) >= 0;
}

// A result of 0 can also mean an empty entry, or one whose size is not known; Has tells a missing
// entry apart.
uint64_t TZipReader::DeclaredSize(const std::string& Name) const {
  if (Archive_ == nullptr) return 0;
  zip_stat_t Stat;
  zip_stat_init(&Stat);
  if (zip_stat(Archive_, Name.c_str(), ZIP_FL_ENC_RAW, &Stat) != 0 || (Stat.valid & ZIP_STAT_SIZE) == 0) return 0;
  return Stat.size;
}

std::string TZipReader::Read(const std::string& Name, size_t MaxBytes, std::vector<uint8_t>& Out, size_t HeadBytes,
                             const THeadCheck& CheckHead) const {
  const std::string Which = "\"" + Name + "\"";
  if (Archive_ == nullptr) return "no archive is open";
  const zip_int64_t Index = zip_name_locate(Archive_, Name.c_str(), ZIP_FL_ENC_RAW);
  if (Index < 0) return "the archive has no entry " + Which;
  zip_stat_t Stat;
  zip_stat_init(&Stat);
  if (zip_stat_index(Archive_, zip_uint64_t(Index), 0, &Stat) != 0 || (Stat.valid & ZIP_STAT_SIZE) == 0)
    return "the size of " + Which + " cannot be read";
  if (Stat.size > MaxBytes)
    return Which + " declares " + std::to_string(Stat.size) + " bytes unpacked, more than the " +
           std::to_string(MaxBytes) + " such an entry may have";
  const size_t Declared = size_t(Stat.size);
  // The division rounds down, which favours the entry: 1,000,000 bytes declared give 968, so 968
  // packed bytes pass and 967 are refused. Entries of up to 4096 bytes skip the test, and dividing
  // rather than multiplying the packed size cannot overflow.
  if ((Stat.valid & ZIP_STAT_COMP_SIZE) != 0 && Declared > 4096 && Declared / kMaxDeflateRatio > Stat.comp_size)
    return Which + " declares " + std::to_string(Declared) + " bytes unpacked from " + std::to_string(Stat.comp_size) +
           " packed, more than any honest archive packs (a zip bomb)";

  const std::unique_ptr<zip_file_t, TZipFileCloser> File(zip_fopen_index(Archive_, zip_uint64_t(Index), 0));
  if (!File) return Which + " cannot be unpacked (" + std::string(zip_strerror(Archive_)) + ")";
  std::vector<uint8_t> Bytes;
  // Want is a total, not an amount to add, so a second call goes on where the first stopped: with
  // 64 head bytes of 5000, the later call reads the other 4936. Bytes grows by a piece before each
  // read and is cut back to what arrived, so its size is the count of bytes unpacked.
  auto ReadUpTo = [&](size_t Want) -> std::string {
    while (Bytes.size() < Want) {
      const size_t Have = Bytes.size();
      try {
        Bytes.resize(Have + std::min(Want - Have, kReadPiece));
      } catch (const std::bad_alloc&) {
        return "there is not enough memory to unpack " + Which;
      }
      const zip_int64_t Got = zip_fread(File.get(), Bytes.data() + Have, Bytes.size() - Have);
      if (Got < 0) return Which + " is damaged (" + std::string(zip_file_strerror(File.get())) + ")";
      Bytes.resize(Have + size_t(Got));
      // No data before Want is reached means the entry ends early; without this return the loop
      // would not end.
      if (Got == 0)
        return Which + " ends after " + std::to_string(Have) + " of the " + std::to_string(Declared) +
               " bytes it declares";
    }
    return {};
  };
  if (CheckHead) {
    if (std::string Why = ReadUpTo(std::min(HeadBytes, Declared)); !Why.empty()) return Why;
    // Starts at the caller's limit, so a CheckHead that leaves it alone changes nothing. A lowered
    // limit is applied before the rest of the entry is unpacked.
    size_t Limit = MaxBytes;
    if (std::string Why = CheckHead(Bytes.data(), Bytes.size(), Declared, Limit); !Why.empty())
      return Which + ": " + Why;
    if (Declared > Limit)
      return Which + " declares " + std::to_string(Declared) + " bytes unpacked, more than the " +
             std::to_string(Limit) + " its image can take";
  }
  if (std::string Why = ReadUpTo(Declared); !Why.empty()) return Why;
  uint8_t Extra = 0;
  // Asks for one byte past the declared size. It should get none, and reaching the end of the data
  // is also what lets libzip compare the checksum, so this read is needed even when the sizes
  // agree.
  const zip_int64_t More = zip_fread(File.get(), &Extra, 1);
  if (More > 0) return Which + " holds more data than the " + std::to_string(Declared) + " bytes it declares";
  if (More < 0) return Which + " is damaged (" + std::string(zip_file_strerror(File.get())) + ")";
  // Out is replaced only here, so after a failure it still has its old contents.
  Out = std::move(Bytes);
  return {};
}

TZipWriter::~TZipWriter() {
  if (Archive_ != nullptr) zip_discard(Archive_);
}

std::string TZipWriter::Open(const std::string& FileName) {
  int Code = 0;
  Archive_ = zip_open(FileName.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &Code);
  if (Archive_ == nullptr) return "cannot create " + FileName + " (" + ErrorText(Code) + ")";
  FileName_ = FileName;
  return {};
}

std::string TZipWriter::Add(const std::string& Name, std::vector<uint8_t> Bytes, bool Compress) {
  if (Archive_ == nullptr) return "no archive is open";
  // libzip gets a pointer to these bytes and not a copy; the 0 in the next call tells it not to
  // free them. A deque leaves earlier elements in place as it grows.
  const std::vector<uint8_t>& Held = Held_.emplace_back(std::move(Bytes));
  zip_source_t* Source = zip_source_buffer(Archive_, Held.data(), Held.size(), 0);
  if (Source == nullptr) return "cannot add " + Name + " (" + std::string(zip_strerror(Archive_)) + ")";
  const zip_int64_t Index = zip_file_add(Archive_, Name.c_str(), Source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
  if (Index < 0) {
    // zip_file_add takes over Source only on success.
    zip_source_free(Source);
    return "cannot add " + Name + " (" + std::string(zip_strerror(Archive_)) + ")";
  }
  if (zip_set_file_compression(Archive_, zip_uint64_t(Index), Compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) != 0)
    return "cannot set the compression of " + Name + " (" + std::string(zip_strerror(Archive_)) + ")";
  return {};
}

// Runs Make on the first call and records the size; after a success, later calls return at once.
// On failure the text is kept in MadeError_, since libzip can carry only an error code back to
// Commit.
bool TZipWriter::MakeOnce(TMadeEntry& E) {
  if (E.Sized) return true;
  const std::string Why = E.Make(E.Bytes);
  // Lets go of whatever the callable captured, rather than holding it until Made_ is cleared.
  E.Make = nullptr;
  if (!Why.empty()) {
    if (MadeError_.empty()) MadeError_ = Why;
    E.ErrorCode = ZIP_ER_INTERNAL;
    return false;
  }
  E.Size = E.Bytes.size();
  E.Sized = true;
  return true;
}

// libzip drives an entry through this callback, with State as its TMadeEntry. Whichever of STAT
// and OPEN comes first makes the bytes, READ hands them out in order and CLOSE frees them. After a
// -1, libzip asks for the reason with ZIP_SOURCE_ERROR.
int64_t TZipWriter::MadeSource(void* State, void* Data, uint64_t Length, int Command) {
  TMadeEntry& E = *static_cast<TMadeEntry*>(State);
  switch (zip_source_cmd_t(Command)) {
    case ZIP_SOURCE_OPEN:
      // The bytes are dropped once written; a second reading finds none.
      if (E.Dropped || !E.Writer->MakeOnce(E)) return -1;
      E.Pos = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      // Cut to what is left: with 10 bytes made and reads of 8, the results are 8, 2 and then 0,
      // which libzip takes as the end.
      const size_t N = std::min<size_t>(size_t(Length), E.Bytes.size() - E.Pos);
      std::memcpy(Data, E.Bytes.data() + E.Pos, N);
      E.Pos += N;
      return int64_t(N);
    }
    case ZIP_SOURCE_CLOSE:
      // Written: the bytes go at once, before the next entry is made.
      std::vector<uint8_t>().swap(E.Bytes);
      E.Dropped = true;
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* St = static_cast<zip_stat_t*>(Data);
      zip_stat_init(St);
      St->mtime = std::time(nullptr);  // as an entry added from memory has
      St->valid |= ZIP_STAT_MTIME;
      // Made here already: an entry of known size is written as one of
      // memory is, without the fields for sizes beyond 4 GB.
      if (!E.Dropped && !E.Writer->MakeOnce(E)) return -1;
      // Taken from Size and not from Bytes.size(), which is 0 once the bytes are dropped. Both
      // sizes are equal because the source itself hands out unpacked data; any deflating is done
      // by libzip afterwards.
      St->size = E.Size;
      St->comp_size = E.Size;
      St->comp_method = ZIP_CM_STORE;
      St->encryption_method = ZIP_EM_NONE;
      St->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: {
      zip_error_t Error;
      zip_error_init_with_code(&Error, E.ErrorCode);
      const zip_int64_t N = zip_error_to_data(&Error, Data, Length);
      zip_error_fini(&Error);
      return N;
    }
    case ZIP_SOURCE_FREE:
      // Nothing to free: the entry belongs to Made_.
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      // The -1 ends the argument list. Seeking is not offered, so libzip reads the entry from
      // front to back.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      E.ErrorCode = ZIP_ER_OPNOTSUPP;
      return -1;
  }
}

std::string TZipWriter::AddMade(const std::string& Name, TMake Make, bool Compress) {
  if (Archive_ == nullptr) return "no archive is open";
  // The address of E is handed to libzip below, so entries must not move while more are added; a
  // deque keeps them in place where a vector would not.
  TMadeEntry& E = Made_.emplace_back();
  E.Writer = this;
  E.Name = Name;
  E.Make = std::move(Make);
  // The lambda converts between libzip's types and the plain ones of MadeSource, which lets the
  // header do without zip.h.
  zip_source_t* Source = zip_source_function(
      Archive_, [](void* State, void* Data, zip_uint64_t Length, zip_source_cmd_t Command) -> zip_int64_t {
        return MadeSource(State, Data, Length, int(Command));
      },
      &E);
  if (Source == nullptr) return "cannot add " + Name + " (" + std::string(zip_strerror(Archive_)) + ")";
  const zip_int64_t Index = zip_file_add(Archive_, Name.c_str(), Source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
  if (Index < 0) {
    zip_source_free(Source);
    return "cannot add " + Name + " (" + std::string(zip_strerror(Archive_)) + ")";
  }
  if (zip_set_file_compression(Archive_, zip_uint64_t(Index), Compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) != 0)
    return "cannot set the compression of " + Name + " (" + std::string(zip_strerror(Archive_)) + ")";
  return {};
}

std::string TZipWriter::Commit() {
  if (Archive_ == nullptr) return "no archive is open";
  // Here the queued entries are made, packed and written. A failed zip_close leaves the archive
  // open, so it has to be discarded, and its message is copied first because it goes with the
  // archive.
  if (zip_close(Archive_) != 0) {
    const std::string Why = zip_strerror(Archive_);
    zip_discard(Archive_);
    Archive_ = nullptr;
    Held_.clear();
    Made_.clear();
    // The reason Make gave says more than the internal error libzip saw.
    if (!MadeError_.empty()) return MadeError_;
    return "the archive could not be written (" + Why + ")";
  }
  Archive_ = nullptr;
  Held_.clear();
  Made_.clear();
  // Opened anew by name, as the finished file is the one renamed into place.
  const int Fd = ::open(FileName_.c_str(), O_RDONLY | O_CLOEXEC);
  const bool Flushed = Fd >= 0 && ::fsync(Fd) == 0;
  // Saved before close, which may change errno; it holds the error of open or of fsync, whichever
  // failed.
  const int Errno = errno;
  if (Fd >= 0) ::close(Fd);
  if (!Flushed) return "the archive could not be flushed (" + std::string(std::strerror(Errno)) + ")";
  return {};
}

}  // namespace quillora
