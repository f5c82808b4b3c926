#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

struct zip;

namespace quillora {

// Archives from anyone: at most this many entries, and no entry whose name
// climbs out of the archive ("..") or starts at the root.
inline constexpr int64_t kMaxZipEntries = 10000;
// Deflate packs at most 258 bytes into two bits; an entry claiming more
// (with a little room for the smallest ones) lies about its sizes.
inline constexpr uint64_t kMaxDeflateRatio = 1032;

// Reads a zip archive. Every read is held to the entry's declared size and
// to a limit the caller gives, and an entry that holds more data than it
// declares is refused, so a small archive cannot unpack into a large one.
class TZipReader {
 public:
  TZipReader() = default;
  TZipReader(const TZipReader&) = delete;
  TZipReader& operator=(const TZipReader&) = delete;
  ~TZipReader();

  // Empty on success, else why the archive is refused. Data must outlive
  // the reader.
  std::string OpenFile(const std::string& FileName);
  std::string OpenMemory(const uint8_t* Data, size_t Size);

  bool Has(const std::string& Name) const;
  // The unpacked size the entry declares; 0 when there is no such entry.
  uint64_t DeclaredSize(const std::string& Name) const;

  // Checks the first HeadBytes bytes (fewer when the entry is shorter) of
  // an entry that declares Declared bytes, and may lower Limit, the bytes
  // the whole entry may have; empty to go on, else why it is refused.
  using THeadCheck = std::function<std::string(const uint8_t* Head, size_t Size, uint64_t Declared, size_t& Limit)>;

  // The whole entry into Out. Refused (with why, naming the entry): no such
  // entry, a declared size over MaxBytes (or the limit CheckHead set), a
  // declared size deflate cannot reach from the packed size (no honest
  // archive claims more than kMaxDeflateRatio), a head that CheckHead
  // refuses (read before anything else is), data that end early, run past
  // the declared size or fail their checksum. Memory grows with the data
  // actually unpacked, not with the declared size.
  std::string Read(const std::string& Name, size_t MaxBytes, std::vector<uint8_t>& Out, size_t HeadBytes = 0,
                   const THeadCheck& CheckHead = {}) const;

 private:
  std::string Finish();

  zip* Archive_ = nullptr;
};

// Writes a zip archive into a file; entries go in the order they are added.
class TZipWriter {
 public:
  TZipWriter() = default;
  TZipWriter(const TZipWriter&) = delete;
  TZipWriter& operator=(const TZipWriter&) = delete;
  // Discards an archive that was not committed.
  ~TZipWriter();

  // Empty on success, else why not.
  std::string Open(const std::string& FileName);
  // Stored as they are, or deflated; the bytes are kept until Commit.
  std::string Add(const std::string& Name, std::vector<uint8_t> Bytes, bool Compress);
  // An entry whose bytes Make gives (empty, or why not) only when Commit
  // writes it, and which are dropped once written: entries are made and
  // written one after the other, never all held at once.
  using TMake = std::function<std::string(std::vector<uint8_t>& Bytes)>;
  std::string AddMade(const std::string& Name, TMake Make, bool Compress);
  // Writes the file and flushes it to the device; empty on success. The
  // library writes a new file and renames it into place, so a handle the
  // caller holds on the name never sees these bytes and cannot flush them.
  std::string Commit();

 private:
  std::string FileName_;
  zip* Archive_ = nullptr;
  std::deque<std::vector<uint8_t>> Held_;
  struct TMadeEntry {
    TZipWriter* Writer = nullptr;
    std::string Name;
    TMake Make;
    std::vector<uint8_t> Bytes;
    size_t Pos = 0;
    uint64_t Size = 0;
    bool Sized = false, Dropped = false;
    int ErrorCode = 0;
  };
  static int64_t MadeSource(void* State, void* Data, uint64_t Length, int Command);
  bool MakeOnce(TMadeEntry& E);
  std::deque<TMadeEntry> Made_;
  std::string MadeError_;  // the first entry that could not be made
};

}  // namespace quillora
