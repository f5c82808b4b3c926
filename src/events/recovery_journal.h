#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "events/drawing_engine.h"

namespace quillora {

class TEventPacket;
class TPaperView;

// The crash journal of one open document: its local recording's bytes
// since the journal began, appended and flushed after each completed stroke
// or event, so a crash loses at most the stroke in hand.
//
// File layout, little-endian: a 28-byte header, then records.
//   0  magic "QJNL"
//   4  format (2)
//   5  origin (TJournalOrigin)
//   6  reserved, 0
//   8  canvas width, 32-bit
//  12  canvas height, 32-bit
//  16  base length: bytes of the local recording the journal continues
//  20  base checksum: 32-bit FNV-1a of those bytes
//  24  header checksum: FNV-1a of bytes 0..23
// Each record: kind (1 byte), payload length (32-bit), checksum (FNV-1a of
// the kind, the length and the payload), payload. Kinds: the document's
// name (UTF-8), and whole events. Reading stops at the first record that is
// cut short or fails its checksum.
// A fresh document's journal has base length 0 and holds the recording from
// its first event, so it rebuilds the document by itself; a saved-picture
// journal continues a picture file saved beside it (a converted picture,
// whose recording cannot rebuild it) or the recovery file.
inline constexpr char kJournalMagic[4] = {'Q', 'J', 'N', 'L'};
inline constexpr uint8_t kJournalFormat = 2;
inline constexpr int32_t kJournalHeaderBytes = 28;
inline constexpr int32_t kJournalRecordHeadBytes = 9;

enum class TJournalRecord : uint8_t {
  Name = 1,
  Events = 2,
};

enum class TJournalOrigin : uint8_t {
  FreshDocument = 0,  // the recording from its first event
  SavedPicture = 1,   // continues the recording saved in a picture file
};

struct TJournalHeader {
  TJournalOrigin Origin = TJournalOrigin::FreshDocument;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BaseLength = 0;
  uint32_t BaseChecksum = 0;
};

// The checksum of the header's base: FNV-1a over Bytes.
uint32_t JournalChecksum(std::span<const uint8_t> Bytes);

class TRecoveryJournal {
 public:
  TRecoveryJournal();
  ~TRecoveryJournal();
  TRecoveryJournal(const TRecoveryJournal&) = delete;
  TRecoveryJournal& operator=(const TRecoveryJournal&) = delete;

  // Truncates Path and writes the header and Name. FreshDocument journals
  // take Local from its start (its bytes so far are written at once);
  // SavedPicture journals take its current write end as the base. Width x
  // Height is the canvas at this moment. False when the file cannot be
  // written (Error says why); the journal is then closed.
  bool Start(const std::string& Path, const TEventPacket& Local, TJournalOrigin Origin, int32_t Width,
             int32_t Height, const std::string& Name = {});
  // Appends the whole events Local has gained since the last append and
  // flushes them. Refused (false, nothing written) while Local is inside a
  // stroke, when Local no longer holds what was journalled (it was cut or
  // cleared: call Restart or Start), or when no journal is open. An evEnd is
  // never journalled.
  bool Append(const TEventPacket& Local);
  // Starts over at the same path as a SavedPicture journal of Local, keeping
  // the name.
  bool Restart(const TEventPacket& Local, int32_t Width, int32_t Height);
  // Closes and deletes the file (a normal close, or the document closed).
  void Remove();

  bool IsOpen() const { return file_ != nullptr; }
  const std::string& Path() const { return path_; }
  // Bytes of Local journalled so far (its write position at the last append).
  int32_t JournalledEnd() const { return end_; }
  // Why the last Start, Restart or Append failed.
  const std::string& Error() const { return error_; }

 private:
  struct TFileCloser {
    void operator()(std::FILE* File) const;
  };
  bool Fail(const std::string& What);
  bool WriteRecord(TJournalRecord Kind, const uint8_t* Data, size_t Size);

  std::unique_ptr<std::FILE, TFileCloser> file_;
  std::string path_;
  std::string name_;
  std::string error_;
  int32_t end_ = 0;
};

struct TJournalContents {
  TJournalHeader Header;
  std::string Name;             // the document's name when it was journalled
  std::vector<uint8_t> Events;  // whole events only
  bool TornTail = false;        // bytes after the last good record were dropped
  bool Damaged = false;         // a record failed its checksum (not just cut short)
};

// Reads a journal: nothing (and Reason) for a missing file or a header that
// is not a journal's or fails its checksum; the events of the records up to
// the first that is cut short or damaged, and of those up to the first
// event that is not whole, the first word that is no event, or an evEnd.
std::optional<TJournalContents> ReadJournal(const std::string& Path, std::string* Reason = nullptr);

// Whether a program holds the journal at Path open now.
bool JournalInUse(const std::string& Path);

// Whether Journal continues the document Engine holds now: a fresh journal
// belongs to an engine without a document; a recovery-file journal to the
// local recording of exactly its base length and checksum.
bool JournalMatches(const TDrawingEngine& Engine, const TJournalHeader& Header);

// Appends Events to the local slot's stream and interprets them with the
// slot's brush to their end, on top of what the document holds (a fresh
// journal builds it from its first event). Refused without a change while
// the engine replays or the local stroke is open, and for events that are
// not whole or do not build a document where there is none.
TEngineResult ReplayJournal(TDrawingEngine& Engine, std::span<const uint8_t> Events, TPaperView& View);

}  // namespace quillora
