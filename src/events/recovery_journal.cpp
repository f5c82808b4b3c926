/*
 * Keeps a checksummed journal of the local event stream on disk and plays it back later. On the
 * writing side Start puts down a header describing the recording the journal builds on, then a
 * name record, and Append adds the whole events that lie beyond end_, the stream offset already
 * covered. The file stays locked while it is open, which is what JournalInUse tests. On the
 * reading side ReadJournal keeps what is intact up to the first bad record, JournalMatches tells
 * whether the engine stands where the journal begins, and ReplayJournal adds the events to the
 * local stream and interprets them.
 */
#include "events/recovery_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>

#include "events/event_packet.h"
#include "events/event_table.h"
#include "events/paper.h"
#include "events/paper_view.h"

namespace quillora {

namespace {

// Journals beyond this cannot be taken into an event stream.
constexpr int64_t kMaxJournalBytes = std::numeric_limits<int32_t>::max() / 2;

// Low byte first whatever the machine's own order, so GetInt reads back the same value: 258 is
// stored as 2, 1, 0, 0.
void PutInt(uint8_t* At, uint32_t Value) {
  for (int i = 0; i < 4; ++i) At[i] = uint8_t(Value >> (8 * i));
}

uint32_t GetInt(const uint8_t* At) {
  return uint32_t(At[0]) | uint32_t(At[1]) << 8 | uint32_t(At[2]) << 16 | uint32_t(At[3]) << 24;
}

// 32-bit FNV-1a. Hash is the running value, so a call can carry on from an earlier one: hashing A
// and then B gives the same as hashing them joined. With Size 0 the hash comes back unchanged and
// Bytes is not read.
uint32_t Fnv(uint32_t Hash, const uint8_t* Bytes, size_t Size) {
  for (size_t i = 0; i < Size; ++i) {
    Hash ^= Bytes[i];
    Hash *= 16777619u;
  }
  return Hash;
}

constexpr uint32_t kFnvStart = 2166136261u;

// Byte 0 is the kind, bytes 1 to 4 the payload length, bytes 5 to 8 the checksum. The checksum
// runs over the first five bytes as well as the payload, so a changed kind or length is noticed
// too. ReadJournal calls this again to verify a record, so both sides share one definition.
std::array<uint8_t, kJournalRecordHeadBytes> RecordHead(TJournalRecord Kind, const uint8_t* Data, size_t Size) {
  std::array<uint8_t, kJournalRecordHeadBytes> Head{};
  Head[0] = uint8_t(Kind);
  PutInt(&Head[1], uint32_t(Size));
  PutInt(&Head[5], Fnv(Fnv(kFnvStart, Head.data(), 5), Data, Size));
  return Head;
}

// Bytes 6 and 7 stay zero but are under the checksum, which covers bytes 0 to 23 and sits at 24.
// DecodeHeader relies on the same offsets.
std::array<uint8_t, kJournalHeaderBytes> EncodeHeader(const TJournalHeader& Header) {
  std::array<uint8_t, kJournalHeaderBytes> Bytes{};
  std::memcpy(Bytes.data(), kJournalMagic, 4);
  Bytes[4] = kJournalFormat;
  Bytes[5] = uint8_t(Header.Origin);
  PutInt(&Bytes[8], uint32_t(Header.Width));
  PutInt(&Bytes[12], uint32_t(Header.Height));
  PutInt(&Bytes[16], uint32_t(Header.BaseLength));
  PutInt(&Bytes[20], Header.BaseChecksum);
  PutInt(&Bytes[24], Fnv(kFnvStart, Bytes.data(), 24));
  return Bytes;
}

// Bytes must hold a full header. Magic and format are looked at before the checksum, so a foreign
// file or another format is named as such and not reported as damage.
std::optional<TJournalHeader> DecodeHeader(const uint8_t* Bytes, std::string& Reason) {
  if (std::memcmp(Bytes, kJournalMagic, 4) != 0) {
    Reason = "not a journal";
    return std::nullopt;
  }
  if (Bytes[4] != kJournalFormat) {
    Reason = "unknown journal format " + std::to_string(Bytes[4]);
    return std::nullopt;
  }
  if (GetInt(Bytes + 24) != Fnv(kFnvStart, Bytes, 24)) {
    Reason = "the journal header is damaged";
    return std::nullopt;
  }
  // Checked before the cast below, so the enum holds a known origin.
  if (Bytes[5] > uint8_t(TJournalOrigin::SavedPicture)) {
    Reason = "unknown journal origin " + std::to_string(Bytes[5]);
    return std::nullopt;
  }
  TJournalHeader Header;
  Header.Origin = TJournalOrigin(Bytes[5]);
  Header.Width = int32_t(GetInt(Bytes + 8));
  Header.Height = int32_t(GetInt(Bytes + 12));
  Header.BaseLength = int32_t(GetInt(Bytes + 16));
  Header.BaseChecksum = GetInt(Bytes + 20);
  const bool Fresh = Header.Origin == TJournalOrigin::FreshDocument;
  // The sizes were stored unsigned; a length of 2^31 or more comes back negative and is refused
  // here. A fresh document has no base, so its length must be 0.
  if (!CanvasSizeFits(Header.Width, Header.Height) || Header.BaseLength < 0 || (Fresh && Header.BaseLength != 0)) {
    Reason = "journal header out of range";
    return std::nullopt;
  }
  return Header;
}

struct TWholeEvents {
  int32_t Length = 0;  // bytes of whole events from the start
  bool Complete = false;  // every byte was taken
};

// The whole events at the start of Data, up to the first one that is cut
// short, the first word that is no event, or an evEnd (which is left out).
TWholeEvents MeasureWholeEvents(const uint8_t* Data, int64_t Size) {
  TWholeEvents Result;
  int64_t At = 0;
  while (At < Size) {
    const TEventMeasure M = MeasureEvent(Data + At, Size - At);
    // evNewCanvas2 ends the run just as evEnd does, so Append stops in front of it and
    // ReplayJournal refuses events that contain it. If events of 2 and 6 bytes are followed by a
    // cut one in 11 bytes, the result is Length 8 and Complete false.
    if (M.Extent != TEventExtent::Whole || M.Opcode == evEnd || M.Opcode == evNewCanvas2) break;
    At += M.Length;
  }
  Result.Length = int32_t(At);
  Result.Complete = At == Size;
  return Result;
}

}  // namespace

uint32_t JournalChecksum(std::span<const uint8_t> Bytes) { return Fnv(kFnvStart, Bytes.data(), Bytes.size()); }

// Closing the file also gives up the lock taken in Start.
void TRecoveryJournal::TFileCloser::operator()(std::FILE* File) const { std::fclose(File); }

TRecoveryJournal::TRecoveryJournal() = default;
TRecoveryJournal::~TRecoveryJournal() = default;

// Callers clear errno before the file calls, so a stale code is not reported. The message is built
// before the file is closed, as closing may change errno. With file_ empty later appends return
// false, while path_ remains for Restart.
bool TRecoveryJournal::Fail(const std::string& What) {
  error_ = What + " " + path_ + (errno != 0 ? ": " + std::generic_category().message(errno) : std::string());
  file_.reset();
  return false;
}

// The flush hands the record to the system, so it outlives a crash of the program. A write that
// fails halfway leaves a torn record; Fail closes the file, so nothing is added behind it, and
// ReadJournal drops it.
bool TRecoveryJournal::WriteRecord(TJournalRecord Kind, const uint8_t* Data, size_t Size) {
  const auto Head = RecordHead(Kind, Data, Size);
  errno = 0;
  if (std::fwrite(Head.data(), 1, Head.size(), file_.get()) != Head.size() ||
      (Size > 0 && std::fwrite(Data, 1, Size, file_.get()) != Size) || std::fflush(file_.get()) != 0)
    return Fail("Cannot write");
  return true;
}

bool TRecoveryJournal::Start(const std::string& Path, const TEventPacket& Local, TJournalOrigin Origin,
                             int32_t Width, int32_t Height, const std::string& Name) {
  // The old file goes first: when Path is the same, its lock would keep the new one from being
  // taken.
  file_.reset();
  path_ = Path;
  name_ = Name;
  error_.clear();
  end_ = 0;
  const bool Fresh = Origin == TJournalOrigin::FreshDocument;
  // A base inside a stroke would hold a head without its count.
  if (!Fresh && Local.InStroke()) {
    error_ = "A stroke is open";
    return false;
  }

  const TMyMemory& Memory = Local.Memory();
  TJournalHeader Header;
  Header.Origin = Origin;
  Header.Width = Width;
  Header.Height = Height;
  // The base is recorded by length and checksum, not copied. With a recording of 500 bytes,
  // BaseLength and end_ are both 500 and the first append begins at byte 500.
  if (!Fresh) {
    Header.BaseLength = Memory.Size();
    Header.BaseChecksum = JournalChecksum({Memory.Memory(), size_t(Memory.Size())});
    end_ = Memory.Size();
  } else {
    Header.BaseChecksum = JournalChecksum({});
  }

  errno = 0;
  file_.reset(std::fopen(Path.c_str(), "wb"));
  if (!file_) return Fail("Cannot create");
  // Held while the journal is open: whoever looks for journals to recover
  // leaves this one to its program.
  (void)::flock(::fileno(file_.get()), LOCK_EX | LOCK_NB);
  const auto Bytes = EncodeHeader(Header);
  if (std::fwrite(Bytes.data(), 1, Bytes.size(), file_.get()) != Bytes.size() || std::fflush(file_.get()) != 0)
    return Fail("Cannot write");
  if (!WriteRecord(TJournalRecord::Name, reinterpret_cast<const uint8_t*>(Name.data()), Name.size())) return false;
  // A fresh journal takes what the document has recorded so far; inside a
  // stroke that waits for the next append.
  if (Fresh && !Local.InStroke()) return Append(Local);
  return true;
}

// Writes the whole events after end_ as one record; having none is a success. An unfinished event
// is left for a later call: with end_ at 500, 520 bytes in the stream and 16 of them whole, end_
// becomes 516 and the last 4 are measured again next time.
bool TRecoveryJournal::Append(const TEventPacket& Local) {
  if (!file_ || Local.InStroke()) return false;
  const TMyMemory& Memory = Local.Memory();
  // A stream shorter than what was journalled no longer continues the journal.
  if (Memory.Size() < end_) return false;
  const TWholeEvents Whole = MeasureWholeEvents(Memory.Memory() + end_, Memory.Size() - end_);
  if (Whole.Length == 0) return true;
  if (!WriteRecord(TJournalRecord::Events, Memory.Memory() + end_, size_t(Whole.Length))) return false;
  // Moved on after the write has succeeded, so end_ never counts bytes that failed to go out.
  end_ += Whole.Length;
  return true;
}

// Begins the journal anew at the same path with the present recording as its base; Start empties
// the file, so the earlier event records are gone from it.
bool TRecoveryJournal::Restart(const TEventPacket& Local, int32_t Width, int32_t Height) {
  if (path_.empty()) return false;
  const std::string Name = name_;
  return Start(path_, Local, TJournalOrigin::SavedPicture, Width, Height, Name);
}

// The path is kept, so Restart can create the journal again. A file that cannot be removed is not
// reported.
void TRecoveryJournal::Remove() {
  file_.reset();
  end_ = 0;
  if (path_.empty()) return;
  std::error_code Error;
  std::filesystem::remove(path_, Error);
}

// Tries for the lock Start holds; if it is granted, nobody has the journal open, and closing gives
// it back at once. The lock belongs to the open file, not the process, so a journal open in this
// very program counts as in use too. A file that cannot be opened counts as free.
bool JournalInUse(const std::string& Path) {
  const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return false;
  const bool Held = ::flock(Fd, LOCK_EX | LOCK_NB) != 0;
  ::close(Fd);
  return Held;
}

std::optional<TJournalContents> ReadJournal(const std::string& Path, std::string* Reason) {
  std::string Why;
  auto Refuse = [&](std::string Text) -> std::optional<TJournalContents> {
    if (Reason) *Reason = std::move(Text);
    return std::nullopt;
  };
  std::ifstream In(Path, std::ios::binary);
  if (!In) return Refuse(Path + ": cannot be opened");
  In.seekg(0, std::ios::end);
  const std::streamoff Size = In.tellg();
  if (Size < 0) return Refuse(Path + ": cannot be read");
  if (Size < kJournalHeaderBytes) return Refuse(Path + ": shorter than a journal header");
  if (Size > kMaxJournalBytes) return Refuse(Path + ": too large");
  In.seekg(0);
  std::vector<uint8_t> Bytes(static_cast<size_t>(Size));
  if (!In.read(reinterpret_cast<char*>(Bytes.data()), Size)) return Refuse(Path + ": cannot be read");

  const std::optional<TJournalHeader> Header = DecodeHeader(Bytes.data(), Why);
  if (!Header) return Refuse(Path + ": " + Why);
  TJournalContents Contents;
  Contents.Header = *Header;
  const uint8_t* At = Bytes.data() + kJournalHeaderBytes;
  const uint8_t* const End = Bytes.data() + Bytes.size();
  while (At < End) {
    if (End - At < kJournalRecordHeadBytes) {
      Contents.TornTail = true;
      break;
    }
    const size_t Length = GetInt(At + 1);
    // Compared with the bytes left, so no pointer is formed past the buffer. With 100 bytes left
    // and a 9-byte head, a length of 95 is more than the remaining 91: the record was cut short.
    if (size_t(End - At - kJournalRecordHeadBytes) < Length) {
      Contents.TornTail = true;
      break;
    }
    const uint8_t* Payload = At + kJournalRecordHeadBytes;
    // The kind and length were just read from these bytes, so a difference can lie only in the
    // checksum. Reading ends here because the next record is found through this one's length.
    if (RecordHead(TJournalRecord(At[0]), Payload, Length) != std::to_array<uint8_t>({At[0], At[1], At[2], At[3], At[4],
                                                                                       At[5], At[6], At[7], At[8]})) {
      Contents.TornTail = Contents.Damaged = true;
      break;
    }
    // A later name replaces an earlier one, events are joined in file order, and a record of
    // another kind is passed over.
    if (At[0] == uint8_t(TJournalRecord::Name)) {
      Contents.Name.assign(reinterpret_cast<const char*>(Payload), Length);
    } else if (At[0] == uint8_t(TJournalRecord::Events)) {
      Contents.Events.insert(Contents.Events.end(), Payload, Payload + Length);
    }
    At = Payload + Length;
  }
  // An event may look ahead into the next record: whole events are told
  // apart over all of them at once.
  const TWholeEvents Whole = MeasureWholeEvents(Contents.Events.data(), int64_t(Contents.Events.size()));
  if (!Whole.Complete) {
    Contents.Events.resize(size_t(Whole.Length));
    Contents.TornTail = true;
  }
  return Contents;
}

bool JournalMatches(const TDrawingEngine& Engine, const TJournalHeader& Header) {
  if (Header.Origin == TJournalOrigin::FreshDocument) return !Engine.Paper.HasDocument();
  if (!Engine.Paper.HasDocument()) return false;
  if (Engine.Paper.Width() != Header.Width || Engine.Paper.Height() != Header.Height) return false;
  const TMyMemory& Memory = Engine.Streams[size_t(Engine.LocalSlot())].Memory();
  // Must come before the checksum, which reads BaseLength bytes.
  if (Memory.Size() < Header.BaseLength) return false;
  if (JournalChecksum({Memory.Memory(), size_t(Header.BaseLength)}) != Header.BaseChecksum) return false;
  // Opening the recovery file appends evResetUndo to its recording.
  const int32_t Rest = Memory.Size() - Header.BaseLength;
  // After a base of 500 bytes, a stream of 500 matches, and so does one of 502 ending in
  // evResetUndo; with anything else there, the journal's events would no longer follow directly on
  // their base.
  return Rest == 0 || (Rest == 2 && uint16_t(Memory.Memory()[Header.BaseLength] |
                                              Memory.Memory()[Header.BaseLength + 1] << 8) == evResetUndo);
}

// Everything that can be refused is tested before the stream is touched, so a refusal leaves the
// recording as it was.
TEngineResult ReplayJournal(TDrawingEngine& Engine, std::span<const uint8_t> Events, TPaperView& View) {
  if (Engine.Replaying) return {false, {}, "the window is replaying a recording"};
  if (Engine.LocalStrokeOpen()) return {false, {}, "a local stroke is open"};
  if (Events.size() > size_t(kMaxJournalBytes)) return {false, {}, "the journal is too large"};
  const int32_t Size = int32_t(Events.size());
  // Also keeps the first-word test below from reading an empty span.
  if (Size == 0) return {true, {}, {}};
  if (MeasureWholeEvents(Events.data(), Size).Length != Size)
    return {false, {}, "the journal holds a damaged or unfinished event"};

  const int32_t Slot = Engine.LocalSlot();
  TEventPacket& Packet = Engine.Streams[size_t(Slot)];
  if (!RecordingCanvasFits(Events.data(), Size, Packet.Scale()))
    return {false, {}, "a canvas event of the journal names a side outside 1..5000 pixels"};
  if (!Engine.Paper.HasDocument() && uint16_t(Events[0] | Events[1] << 8) != evNewCanvas)
    return {false, {}, "the journal does not start with a canvas and there is no document"};

  TMyMemory& Memory = Packet.Memory();
  // Reading starts here, so events already in the stream are not interpreted a second time.
  const int32_t From = Memory.Size();
  Memory.WriteBlock(Events.data(), Size);
  // The end marker gives the last event the look-ahead the whole-event rule
  // asks of canvas and layer-selection events; it is dropped afterwards.
  Packet.WriteEnd();
  Memory.Rewind();
  Memory.Skip(From);
  uint16_t Opcode = 0;
  bool RefreshAll = false;
  // Every call on whole events reads bytes; the guard only keeps a fault in
  // the interpreter from turning into an endless loop.
  for (int32_t Before = -1; Memory.ReadPosition() != Before;) {
    Before = Memory.ReadPosition();
    if (!Engine.Paper.Interpret(Packet, Engine.Strokes[size_t(Slot)], View, Opcode, RefreshAll)) break;
  }
  Packet.DropEndMarker();
  return {true, {}, {}};
}

}  // namespace quillora
