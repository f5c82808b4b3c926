/*
 * Keeps one crash journal per drawing engine, so a document can be rebuilt after the program ends
 * abruptly. Start opens a journal and Append adds to it after edits. Forget and RemoveAll delete
 * files, while Keep only lets go of them. At the next start Find lists leftovers, Recover replays
 * one into an empty engine, and Discard removes its files. Entries are keyed by engine address, so
 * an engine must be forgotten or kept before it is destroyed.
 */
#include "app/frame/journal_set.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "events/event_packet.h"
#include "events/paper.h"
#include "events/picture_file.h"

namespace quillora {

namespace fs = std::filesystem;

TJournalSet::TJournalSet(std::string Folder) : folder_(std::move(Folder)) {
  if (folder_.empty()) return;
  std::error_code Ec;
  fs::create_directories(folder_, Ec);
}

TJournalSet::~TJournalSet() = default;

// The serial is raised before use, so process 4120 names its first two stems doc-4120-1 and
// doc-4120-2. The process id keeps programs running side by side out of each other's files.
std::string TJournalSet::NextStem() {
  return (fs::path(folder_) / ("doc-" + std::to_string(::getpid()) + "-" + std::to_string(++serial_))).string();
}

// The first reason waits until TakeTrouble fetches it. After that told_ stays set and later
// failures are dropped, so a failing disk does not bring a message with every edit.
void TJournalSet::Trouble(const std::string& Why) {
  if (!trouble_ && !told_) trouble_ = Why;
}

std::optional<std::string> TJournalSet::TakeTrouble() {
  std::optional<std::string> Taken;
  if (trouble_) told_ = true;
  std::swap(Taken, trouble_);
  return Taken;
}

void TJournalSet::RemoveFiles(TEntry& Entry) {
  if (Entry.Journal) Entry.Journal->Remove();
  if (!Entry.Base.empty()) {
    std::error_code Ec;
    fs::remove(Entry.Base, Ec);
  }
}

void TJournalSet::Start(TDrawingEngine& Engine, const std::string& Name) {
  // The old journal goes first, even where a new one then cannot be started; the engine is left
  // without an entry in that case and Append passes it by.
  Forget(Engine);
  if (folder_.empty()) {
    Trouble("There is no folder for the crash journal");
    return;
  }
  const std::string Stem = NextStem();
  TEntry Entry;
  Entry.Journal = std::make_unique<TRecoveryJournal>();
  TEventPacket& Local = Engine.Streams[size_t(Engine.LocalSlot())];
  TJournalOrigin Origin = TJournalOrigin::FreshDocument;
  if (Engine.Paper.Converted()) {
    // Nothing but the pixels themselves can bring this picture back.
    Entry.Base = Stem + kBaseExtension;
    const TPictureResult Saved = SavePicture(Engine.Paper, Entry.Base, Local);
    if (!Saved.Ok) {
      Trouble(Saved.Detail.empty() ? Saved.Message : Saved.Detail);
      RemoveFiles(Entry);
      return;
    }
    Origin = TJournalOrigin::SavedPicture;
  }
  if (!Entry.Journal->Start(Stem + kJournalExtension, Local, Origin, Engine.Paper.Width(), Engine.Paper.Height(),
                            Name)) {
    Trouble(Entry.Journal->Error());
    RemoveFiles(Entry);
    return;
  }
  Entry.Name = Name;
  // The entry is stored only once its journal has started, so whatever is in the map has a Journal
  // to dereference.
  journals_[&Engine] = std::move(Entry);
}

void TJournalSet::Append(TDrawingEngine& Engine) {
  const auto Found = journals_.find(&Engine);
  // An open stroke or a running replay is not journalled now; a later call catches up with the
  // stream.
  if (Found == journals_.end() || Engine.Replaying || Engine.LocalStrokeOpen()) return;
  TRecoveryJournal& J = *Found->second.Journal;
  if (J.Append(Engine.Streams[size_t(Engine.LocalSlot())])) return;
  if (J.IsOpen()) {
    // The recording was cut or cleared: what was journalled no longer leads
    // to this document.
    const std::string Name = Found->second.Name;
    // The name was copied above because Start calls Forget, which erases the entry that held it.
    Start(Engine, Name);
    return;
  }
  // The error is read before Forget destroys the journal that J refers to.
  Trouble(J.Error());
  Forget(Engine);
}

void TJournalSet::Forget(const TDrawingEngine& Engine) {
  const auto Found = journals_.find(&Engine);
  if (Found == journals_.end()) return;
  RemoveFiles(Found->second);
  journals_.erase(Found);
}

void TJournalSet::Keep(const TDrawingEngine& Engine) { journals_.erase(&Engine); }

void TJournalSet::RemoveAll() {
  for (auto& [Engine, Entry] : journals_) RemoveFiles(Entry);
  journals_.clear();
}

std::vector<TJournalSet::TFound> TJournalSet::Find() const {
  std::vector<std::pair<fs::file_time_type, TFound>> Listed;
  std::error_code Ec;
  if (folder_.empty()) return {};
  for (fs::directory_iterator It(folder_, Ec), End; !Ec && It != End; It.increment(Ec)) {
    const fs::path Path = It->path();
    if (Path.extension() != kJournalExtension || !It->is_regular_file(Ec)) continue;
    const bool Ours = std::any_of(journals_.begin(), journals_.end(),
                                  [&](const auto& Entry) { return Entry.second.Journal->Path() == Path.string(); });
    // Ours, or another running program's.
    if (Ours || JournalInUse(Path.string())) continue;
    // The two files share a stem: doc-4120-1.wpj looks for doc-4120-1.wpb, and an absent one
    // leaves BasePath empty.
    fs::path Base = Path;
    Base.replace_extension(kBaseExtension);
    Listed.push_back({It->last_write_time(Ec), {Path.string(), fs::exists(Base, Ec) ? Base.string() : std::string()}});
  }
  std::sort(Listed.begin(), Listed.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
  std::vector<TFound> Result;
  for (auto& Item : Listed) Result.push_back(std::move(Item.second));
  return Result;
}

void TJournalSet::Discard(const TFound& Found) {
  std::error_code Ec;
  fs::remove(Found.JournalPath, Ec);
  if (!Found.BasePath.empty()) fs::remove(Found.BasePath, Ec);
}

TJournalSet::TRecovered TJournalSet::Recover(const TFound& Found, TDrawingEngine& Engine, TPaperView& View) {
  TRecovered Result;
  std::string Reason;
  const std::optional<TJournalContents> Contents = ReadJournal(Found.JournalPath, &Reason);
  if (!Contents) {
    Result.Why = Reason;
    return Result;
  }
  Result.Name = Contents->Name;
  if (Contents->Header.Origin == TJournalOrigin::SavedPicture) {
    if (Found.BasePath.empty()) {
      Result.Why = "the picture its journal continues is missing";
      return Result;
    }
    const TPictureResult Loaded = LoadPicture(Engine.Paper, Found.BasePath, Engine.Streams[0]);
    if (!Loaded.Ok) {
      Result.Why = Loaded.Detail.empty() ? Loaded.Message : Loaded.Detail;
      return Result;
    }
  }
  if (!JournalMatches(Engine, Contents->Header)) {
    Result.Why = "the journal does not continue its saved picture";
    return Result;
  }
  const TEngineResult Replayed = ReplayJournal(Engine, Contents->Events, View);
  if (!Replayed.Ok) {
    Result.Why = Replayed.Detail.empty() ? Replayed.Message : Replayed.Detail;
    return Result;
  }
  const TMyMemory& Memory = Engine.Streams[0].Memory();
  // The recording is the first BaseLength bytes of the stream followed by the journal's events: a
  // base of 100 bytes and 40 bytes of events give 140. Recover in the frame compares it with the
  // recovery file's recording.
  Result.Recording.assign(Memory.Memory(), Memory.Memory() + Contents->Header.BaseLength);
  Result.Recording.insert(Result.Recording.end(), Contents->Events.begin(), Contents->Events.end());
  Result.Ok = Engine.Paper.HasDocument();
  if (!Result.Ok) Result.Why = "the journal holds no picture";
  Result.Partial = Contents->TornTail;
  if (Contents->Damaged)
    Result.Why = "a damaged part of its journal was left out";
  else if (Contents->TornTail)
    Result.Why = "the last edit, cut off when the program ended, was left out";
  return Result;
}

}  // namespace quillora
