#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "events/drawing_engine.h"
#include "events/recovery_journal.h"

namespace quillora {

class TPaperView;

// A crash journal for every open document, each in a file of its own in
// one folder. A converted picture (opened from an image or a layered file),
// whose recording cannot rebuild it, starts its journal with a picture file
// saved beside it; every other document's journal holds its recording from
// the first event.
class TJournalSet {
 public:
  static constexpr const char* kJournalExtension = ".wpj";
  static constexpr const char* kBaseExtension = ".wpb";

  // Folder: where the journals live (made when missing); empty: none kept.
  explicit TJournalSet(std::string Folder);
  ~TJournalSet();
  TJournalSet(const TJournalSet&) = delete;
  TJournalSet& operator=(const TJournalSet&) = delete;

  // Starts (or starts over) the journal of Engine's document.
  void Start(TDrawingEngine& Engine, const std::string& Name);
  // After a recorded edit: takes the new whole events, starting over when
  // the recording no longer continues what was journalled.
  void Append(TDrawingEngine& Engine);
  // The document closed: its files go.
  void Forget(const TDrawingEngine& Engine);
  // A logout: the document's journal closes with its files kept, so the
  // next start brings the document back.
  void Keep(const TDrawingEngine& Engine);
  // A normal end: every journal goes.
  void RemoveAll();

  bool Journalled(const TDrawingEngine& Engine) const { return journals_.count(&Engine) != 0; }
  // The first failure to write a journal, once: crash protection is off
  // for that document until it can be written again.
  std::optional<std::string> TakeTrouble();

  // What a start finds: every journal of the folder, oldest first.
  struct TFound {
    std::string JournalPath;
    std::string BasePath;  // the saved picture a saved-picture journal continues
  };
  std::vector<TFound> Find() const;
  // Files of a journal already dealt with.
  static void Discard(const TFound& Found);

  // Rebuilds one journal's document into Engine (without a document):
  // loads its base picture where it has one, then replays its events.
  struct TRecovered {
    bool Ok = false;
    std::string Name;             // as the journal names the document
    bool Partial = false;         // a damaged or cut part was left out
    std::string Why;              // when not Ok, or what was left out
    std::vector<uint8_t> Recording;  // the live recording the journal stood for
  };
  static TRecovered Recover(const TFound& Found, TDrawingEngine& Engine, TPaperView& View);

 private:
  struct TEntry {
    std::unique_ptr<TRecoveryJournal> Journal;
    std::string Base;  // the base picture's path, when there is one
    std::string Name;
  };
  std::string NextStem();
  void Trouble(const std::string& Why);
  static void RemoveFiles(TEntry& Entry);

  std::string folder_;
  std::map<const TDrawingEngine*, TEntry> journals_;
  uint64_t serial_ = 0;
  std::optional<std::string> trouble_;
  bool told_ = false;
};

}  // namespace quillora
