/*
 * Drives a recovery journal over a real drawing engine and checks what can be rebuilt from the
 * file. The fixture applies edits to the paper and to local stream 0 side by side, and appends
 * that stream to the journal between edits. Tests then read the file back as a header plus event
 * bytes, check that the header fits a second engine, replay the events into it and compare the two
 * documents. Others cut or alter the file, or misuse the calls, and expect a refusal or a shorter
 * run of events. The order is start, append after completed events, and restart once a recovery
 * file has been saved.
 */
#include "events/recovery_journal.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "event_test_util.h"
#include "events/paper.h"
#include "events/stroke_recording.h"
#include "temp_folder.h"

namespace quillora {
namespace {

using test::Bytes;
using test::ReadAll;
using test::TempFolder;
using test::WriteAll;
using TBytes = std::vector<uint8_t>;

// The points of all three strokes lie inside the 64 by 48 canvas that NewDocument makes.
const TPointList kStrokeA = {{10, 10, 0.5f}, {20, 12, 1}, {30, 20, 1}, {36, 30, 0.75f}, {40, 32, 0}};
const TPointList kStrokeB = {{50, 8, 1}, {44, 16, 1}, {40, 24, 0.5f}, {38, 30, 0}};
const TPointList kStrokeC = {{5, 40, 1}, {25, 30, 0.8f}, {45, 42, 0.6f}};

class Journal : public ::testing::Test {
 protected:
  // A new document as the new-document command makes it: the paper and the
  // canvas event that starts its recording.
  void NewDocument(TDrawingEngine& E) {
    // The paper and the canvas event must agree on 64 by 48, the size the tests also pass to
    // Start; a replay builds its canvas from the event alone. A failed ASSERT here returns from
    // this helper only, not from the calling test.
    ASSERT_TRUE(E.Paper.NewDocument("NONAME", 64, 48));
    E.Streams[0].WriteNewCanvas(64, 48);
  }

  // A local stroke as the drawing window makes it: applied to the paper and
  // written to the local stream at the same time.
  void DrawStroke(TDrawingEngine& E, const TStroke& Brush, const TPointList& Points) {
    // One copy of the brush serves both the paper and the stream, so the recorded settings are the
    // ones drawn with. Points needs at least one entry, because the first one begins the stroke.
    TStroke B = Brush;
    TEventPacket& P = E.Streams[0];
    ASSERT_TRUE(E.Paper.BeginStroke(B, Points[0][0], Points[0][1], Points[0][2]));
    P.WriteStrokeBegin(B, Points[0][0], Points[0][1], Points[0][2]);
    for (size_t i = 1; i < Points.size(); ++i) {
      E.Paper.StrokeTo(B, View, Points[i][0], Points[i][1], Points[i][2]);
      P.WriteStrokePoint(B, Points[i][0], Points[i][1], Points[i][2]);
    }
    // The stroke must be closed before returning: Append refuses a stream that is inside a stroke.
    P.WriteStrokeEnd();
    int32_t X, Y, W, H;
    E.Paper.EndStroke(B, View, X, Y, W, H);
    ++E.ChangeCount;
  }

  // Any other local edit: applied to the paper and written to the stream.
  void Edit(TDrawingEngine& E, const std::function<void(TEventPacket&)>& Write) {
    // The event is built in a packet of its own so that Interpret can run it without moving the
    // read position of the live stream.
    TEventPacket Event;
    Write(Event);
    Event.WriteEnd();
    uint16_t Opcode = 0;
    bool RefreshAll = false;
    TStroke Brush;
    ASSERT_TRUE(E.Paper.Interpret(Event, Brush, View, Opcode, RefreshAll));
    // Drops the two-byte end marker written above. Left in, it would stand in the middle of the
    // recording once more events follow.
    test::Append(E.Streams[0], TBytes(Event.Memory().Memory(), Event.Memory().Memory() + Event.Memory().Size() - 2));
  }

  // A short session of drawing, journalled after every completed edit; the
  // journal's length after each append is kept in Ends.
  void DrawAndJournal(TDrawingEngine& E, TRecoveryJournal& J, std::vector<int32_t>* Ends = nullptr) {
    const TStroke Pen = ExactBrush(btPen, 0, 0xC02020);
    // Water targets layer 1, which exists only after the new-layer step, so that step has to come
    // before the kStrokeB one.
    const TStroke Water = ExactBrush(btWatercolour, 1, 0x2040C0);
    const std::vector<std::function<void()>> Steps = {
        [&] { DrawStroke(E, Pen, kStrokeA); },
        [&] { Edit(E, [](TEventPacket& P) { P.WriteNewLayer(bmMultiply); }); },
        [&] { Edit(E, [](TEventPacket& P) { P.WriteSelectLayer(1); }); },
        [&] { DrawStroke(E, Water, kStrokeB); },
        [&] { Edit(E, [](TEventPacket& P) { P.WriteLayerOpacity(1, 180); }); },
        [&] { DrawStroke(E, Pen, kStrokeC); },
        [&] { Edit(E, [](TEventPacket& P) { P.WriteSelectLayer(0); }); },
    };
    for (const auto& Step : Steps) {
      Step();
      ASSERT_TRUE(J.Append(E.Streams[0]));
      if (Ends) Ends->push_back(J.JournalledEnd());
    }
  }

  // Gives the first line of the document's description, or all of it if there is no line break.
  // Recompositing first keeps a stale composite out of the comparison.
  static std::string Composite(TPaper& Paper) {
    Paper.RecompositeAll();
    const std::string All = DescribeDocument(Paper);
    return All.substr(0, All.find('\n'));
  }

  TempFolder Folder;
  TNullPaperView View;
  // Initialised from Folder, so it must stay declared after it.
  const std::string Path = Folder / "$$$tmp.wpj";
};

TEST_F(Journal, AFreshJournalRebuildsTheLiveDocument) {
  TDrawingEngine Live;
  NewDocument(Live);
  TRecoveryJournal J;
  ASSERT_TRUE(J.Start(Path, Live.Streams[0], TJournalOrigin::FreshDocument, 64, 48));
  DrawAndJournal(Live, J);

  std::string Reason;
  const auto Read = ReadJournal(Path, &Reason);
  ASSERT_TRUE(Read) << Reason;
  EXPECT_FALSE(Read->TornTail);
  EXPECT_EQ(Read->Header.Origin, TJournalOrigin::FreshDocument);
  EXPECT_EQ(Read->Header.Width, 64);
  EXPECT_EQ(Read->Header.Height, 48);
  EXPECT_EQ(Read->Events, Bytes(Live.Streams[0])) << "the whole recording from its first event";

  // A fresh journal matches only an engine without a document, so the match is checked before the
  // replay and expected to fail after it.
  TDrawingEngine Restored;
  ASSERT_TRUE(JournalMatches(Restored, Read->Header));
  const TEngineResult R = ReplayJournal(Restored, Read->Events, View);
  ASSERT_TRUE(R.Ok) << R.Detail;
  Live.Paper.RecompositeAll();
  Restored.Paper.RecompositeAll();
  EXPECT_EQ(DescribeDocument(Restored.Paper), DescribeDocument(Live.Paper));
  // The session selects layer 1 and later layer 0, so index 0 shows that the final event was
  // replayed, not just the strokes.
  EXPECT_EQ(Restored.Paper.Layers()->ActiveIndex(), 0) << "the last selection is applied too";
  EXPECT_EQ(Bytes(Restored.Streams[0]), Bytes(Live.Streams[0])) << "drawing goes on after the replayed events";
  EXPECT_EQ(Restored.Streams[0].Memory().ReadPosition(), Restored.Streams[0].Memory().Size());
  EXPECT_FALSE(JournalMatches(Restored, Read->Header)) << "a fresh journal belongs to an empty window";
}

TEST_F(Journal, ATornTailIsDroppedAtTheLastWholeRecord) {
  TDrawingEngine Live;
  NewDocument(Live);
  TRecoveryJournal J;
  ASSERT_TRUE(J.Start(Path, Live.Streams[0], TJournalOrigin::FreshDocument, 64, 48, "picture.png"));
  // Entry 0 is what Start itself journalled, so Ends[i] is the journalled length after the i-th
  // append.
  std::vector<int32_t> Ends = {J.JournalledEnd()};
  DrawAndJournal(Live, J, &Ends);
  const TBytes Full = ReadAll(Path);
  // Where each append's record ends in the file: the header, the name, then
  // one record per append that took bytes.
  std::vector<size_t> FileEnds = {size_t(kJournalHeaderBytes + kJournalRecordHeadBytes) + 11};
  // Start may already have written the canvas event as a record. With its 6 bytes and the 11 of
  // "picture.png", FileEnds[0] is then the header, two record heads and 17 bytes.
  if (Ends[0] > 0) FileEnds[0] += size_t(kJournalRecordHeadBytes + Ends[0]);
  for (size_t i = 1; i < Ends.size(); ++i)
    FileEnds.push_back(FileEnds.back() +
                       (Ends[i] > Ends[i - 1] ? size_t(kJournalRecordHeadBytes + Ends[i] - Ends[i - 1]) : 0));
  // Proves the computed record ends against the real file; the cuts and flipped bytes below rely
  // on them.
  ASSERT_EQ(Full.size(), FileEnds.back());
  const TBytes All = Bytes(Live.Streams[0]);

  // A crash can cut the file anywhere.
  for (size_t Cut = 0; Cut <= Full.size(); ++Cut) {
    SCOPED_TRACE(Cut);
    WriteAll(Path, TBytes(Full.begin(), Full.begin() + ptrdiff_t(Cut)));
    const auto Read = ReadJournal(Path);
    if (Cut < size_t(kJournalHeaderBytes)) {
      EXPECT_FALSE(Read);
      continue;
    }
    ASSERT_TRUE(Read);
    int32_t Kept = 0;
    // The name has a record of its own right after the header. A cut inside it still gives a
    // readable journal, but with no events and a torn tail.
    const size_t NameEnd = size_t(kJournalHeaderBytes + kJournalRecordHeadBytes) + 11;
    bool Whole = Cut == size_t(kJournalHeaderBytes) || Cut == NameEnd;
    // FileEnds never decreases, so the last end that fits the cut decides Kept. For a cut at
    // FileEnds[2] + 1, Kept is Ends[2] and Whole stays false, so a torn tail is expected.
    for (size_t i = 0; i < Ends.size(); ++i)
      if (FileEnds[i] <= Cut) Kept = Ends[i], Whole = Whole || FileEnds[i] == Cut;
    EXPECT_EQ(Read->Events, TBytes(All.begin(), All.begin() + Kept));
    EXPECT_EQ(Read->TornTail, !Whole);
    // A file that merely stops early counts as torn, not damaged; Damaged is expected below, where
    // the bytes are present but altered.
    EXPECT_FALSE(Read->Damaged);
  }

  // A flipped byte anywhere in a record ends the events before that record,
  // and says so: no garbled stroke is replayed.
  for (const size_t Record : {size_t(2), size_t(4)}) {
    // Record 2 holds the new-layer event and record 4 the kStrokeB stroke. The last offset falls
    // past the record head, in the event bytes.
    for (const size_t Offset : {size_t(1), size_t(5), size_t(kJournalRecordHeadBytes) + 1}) {
      SCOPED_TRACE(testing::Message() << "record " << Record << ", byte " << Offset);
      TBytes Damaged = Full;
      // Record n starts where record n - 1 ends. The exclusive or changes one bit whatever the
      // byte held, so the damage is real in each case.
      Damaged[FileEnds[Record - 1] + Offset] ^= 0x10;
      WriteAll(Path, Damaged);
      const auto Read = ReadJournal(Path);
      ASSERT_TRUE(Read);
      EXPECT_EQ(Read->Events, TBytes(All.begin(), All.begin() + Ends[Record - 1]));
      EXPECT_TRUE(Read->Damaged);
      EXPECT_EQ(Read->Name, "picture.png");
    }
  }
}

TEST_F(Journal, HeadersThatAreNoJournalsAreRefused) {
  TDrawingEngine Live;
  NewDocument(Live);
  TRecoveryJournal J;
  ASSERT_TRUE(J.Start(Path, Live.Streams[0], TJournalOrigin::FreshDocument, 64, 48));
  const TBytes Good = ReadAll(Path);
  struct TCase {
    const char* Name;
    size_t At;
    uint8_t Value;
  };
  // Offsets into the header. For the height, 0x20 in byte 13 above the low byte 0x30 (48) makes
  // 0x2030, or 8240, which is over 5000.
  const TCase Cases[] = {
      {"magic", 0, 'X'},        {"format", 4, 9},          {"origin", 5, 7},
      {"width 0", 8, 0},        {"height above 5000", 13, 0x20}, {"fresh with a base", 16, 9},
  };
  // The checksum is left as it was, so this header is refused for the mismatch.
  TBytes Flipped = Good;
  Flipped[9] ^= 1;
  WriteAll(Path, Flipped);
  EXPECT_FALSE(ReadJournal(Path)) << "a damaged header";
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TBytes Bad = Good;
    // The width fills bytes 8 to 11; clearing all four makes it 0 whatever the canvas size.
    if (C.At == 8) std::fill(Bad.begin() + 8, Bad.begin() + 12, 0);
    else Bad[C.At] = C.Value;
    // Past the header's checksum, so each field's own check is reached.
    const uint32_t Sum = JournalChecksum({Bad.data(), 24});
    // The checksum covers the first 24 bytes and is stored after them, lowest byte first.
    for (int i = 0; i < 4; ++i) Bad[size_t(24 + i)] = uint8_t(Sum >> (8 * i));
    WriteAll(Path, Bad);
    std::string Reason;
    EXPECT_FALSE(ReadJournal(Path, &Reason));
    EXPECT_FALSE(Reason.empty());
  }
  EXPECT_FALSE(ReadJournal(Folder / "missing.wpj"));
}

TEST_F(Journal, AppendTakesOnlyWholeEventsAndNoticesACutRecording) {
  TDrawingEngine Live;
  NewDocument(Live);
  TRecoveryJournal J;
  ASSERT_TRUE(J.Start(Path, Live.Streams[0], TJournalOrigin::FreshDocument, 64, 48));
  TEventPacket& Local = Live.Streams[0];
  const size_t Started = ReadAll(Path).size();

  const TStroke Pen = ExactBrush(btPen, 0, 0x101010);
  // Written to the stream only; the paper plays no part in what Append accepts.
  Local.WriteStrokeBegin(Pen, 1, 1, 1);
  EXPECT_FALSE(J.Append(Local)) << "inside a stroke";
  Local.WriteStrokeEnd();
  EXPECT_TRUE(J.Append(Local));
  const size_t WithStroke = ReadAll(Path).size();
  EXPECT_GT(WithStroke, Started);

  // The end marker an export writes for a moment is never journalled.
  Local.WriteEnd();
  EXPECT_TRUE(J.Append(Local));
  EXPECT_EQ(ReadAll(Path).size(), WithStroke);
  // The marker must go before drawing continues, or the next stroke would be recorded behind it.
  Local.DropEndMarker();
  DrawStroke(Live, Pen, kStrokeA);
  EXPECT_TRUE(J.Append(Local));
  EXPECT_EQ(ReadJournal(Path)->Events, Bytes(Local));

  // The journal has taken the whole stream by now, so losing 10 bytes leaves it shorter than the
  // journalled end. Restart takes the shortened stream as its new base, and an Append with nothing
  // new then succeeds.
  Local.Memory().Truncate(Local.Memory().Size() - 10);
  EXPECT_FALSE(J.Append(Local)) << "the recording no longer holds what was journalled";
  EXPECT_TRUE(J.Restart(Local, 64, 48));
  EXPECT_TRUE(J.Append(Local));

  TRecoveryJournal Closed;
  EXPECT_FALSE(Closed.Append(Local));
  EXPECT_FALSE(Closed.Start(Folder / "no-such-folder/j.wpj", Local, TJournalOrigin::FreshDocument, 64, 48));
  EXPECT_FALSE(Closed.IsOpen());
}

TEST_F(Journal, ARestartAfterTheRecoverySaveContinuesTheRecoveryFile) {
  TDrawingEngine Live;
  NewDocument(Live);
  TRecoveryJournal J;
  ASSERT_TRUE(J.Start(Path, Live.Streams[0], TJournalOrigin::FreshDocument, 64, 48));
  const TStroke Pen = ExactBrush(btPen, 0, 0x2080C0);
  DrawStroke(Live, Pen, kStrokeB);
  ASSERT_TRUE(J.Append(Live.Streams[0]));

  const std::string Recovery = Folder / "$$$tmp.wpb";
  ASSERT_TRUE(Live.SaveRecovery(Recovery).Ok);
  // Must follow the save: from here the journal holds only later events, and its header ties them
  // to the saved recording.
  ASSERT_TRUE(J.Restart(Live.Streams[0], Live.Paper.Width(), Live.Paper.Height()));
  // Taken before further drawing, so its size is the offset at which the journal's events begin.
  const TBytes Saved = Bytes(Live.Streams[0]);
  DrawAndJournal(Live, J);

  const auto Read = ReadJournal(Path);
  ASSERT_TRUE(Read);
  EXPECT_EQ(Read->Header.Origin, TJournalOrigin::SavedPicture);
  const TBytes Now = Bytes(Live.Streams[0]);
  EXPECT_EQ(Read->Events, TBytes(Now.begin() + ptrdiff_t(Saved.size()), Now.end())) << "only what the recovery file lacks";

  TDrawingEngine Restored;
  // The recovery file has to be loaded first; the journal alone has no canvas event to start from.
  ASSERT_TRUE(Restored.OpenToEnd(Recovery, 1.0f, View).Ok);
  ASSERT_TRUE(JournalMatches(Restored, Read->Header));
  const TEngineResult R = ReplayJournal(Restored, Read->Events, View);
  ASSERT_TRUE(R.Ok) << R.Detail;
  EXPECT_EQ(Composite(Restored.Paper), Composite(Live.Paper));

  // Another document's recovery file, or a window that has a different one.
  TDrawingEngine Other;
  NewDocument(Other);
  DrawStroke(Other, Pen, kStrokeA);
  EXPECT_FALSE(JournalMatches(Other, Read->Header));
  TDrawingEngine Empty;
  EXPECT_FALSE(JournalMatches(Empty, Read->Header));
}

TEST_F(Journal, ReplayRefusesWhatItCannotApply) {
  TDrawingEngine Source;
  NewDocument(Source);
  const TStroke Pen = ExactBrush(btPen, 0, 0x000000);
  DrawStroke(Source, Pen, kStrokeA);
  const TBytes All = Bytes(Source.Streams[0]);
  // Skips the 6-byte canvas event, leaving a stroke that needs an existing document.
  const TBytes StrokeOnly(All.begin() + 6, All.end());

  struct TCase {
    const char* Name;
    std::function<void(TDrawingEngine&)> Prepare;
    TBytes Events;
  };
  // The cut case keeps the canvas event, so its missing last 3 bytes are the only reason to refuse
  // it.
  const std::vector<TCase> Cases = {
      {"no document and no canvas", [](TDrawingEngine&) {}, StrokeOnly},
      {"cut short", [&](TDrawingEngine&) {}, TBytes(All.begin(), All.end() - 3)},
      {"replaying", [&](TDrawingEngine& E) { NewDocument(E); E.Replaying = true; }, StrokeOnly},
      {"stroke open", [&](TDrawingEngine& E) { NewDocument(E); E.Streams[0].WriteStrokeBegin(Pen, 1, 1, 1); },
       StrokeOnly},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TDrawingEngine E;
    C.Prepare(E);
    // Taken after Prepare, since some cases write to the stream themselves. A refused replay must
    // leave both the stream and the presence of a document as they were.
    const TBytes Before = Bytes(E.Streams[0]);
    const bool HadDocument = E.Paper.HasDocument();
    EXPECT_FALSE(ReplayJournal(E, C.Events, View).Ok);
    EXPECT_EQ(Bytes(E.Streams[0]), Before);
    EXPECT_EQ(E.Paper.HasDocument(), HadDocument);
  }
}

TEST_F(Journal, AnOpenJournalIsInUseUntilItCloses) {
  TDrawingEngine Live;
  NewDocument(Live);
  EXPECT_FALSE(JournalInUse(Path)) << "no file";
  {
    // The inner scope ends the journal's life without calling Remove, so the file stays behind,
    // readable and no longer in use.
    TRecoveryJournal J;
    ASSERT_TRUE(J.Start(Path, Live.Streams[0], TJournalOrigin::FreshDocument, 64, 48));
    EXPECT_TRUE(JournalInUse(Path));
  }
  // Left by a program that ended without removing it, as a killed one does.
  EXPECT_TRUE(ReadJournal(Path));
  EXPECT_FALSE(JournalInUse(Path));
}

TEST_F(Journal, RemoveDeletesTheFile) {
  TDrawingEngine Live;
  NewDocument(Live);
  TRecoveryJournal J;
  ASSERT_TRUE(J.Start(Path, Live.Streams[0], TJournalOrigin::FreshDocument, 64, 48));
  ASSERT_TRUE(std::filesystem::exists(Path));
  // Remove also closes the journal, unlike plain destruction, which leaves the file on disk.
  J.Remove();
  EXPECT_FALSE(J.IsOpen());
  EXPECT_FALSE(std::filesystem::exists(Path));
}

}  // namespace
}  // namespace quillora
