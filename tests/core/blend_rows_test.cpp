#include "core/blend_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/blend_tables.h"

namespace quillora {
namespace {

int Expected(TBlendOp Op, int Alpha, int d, int s) {
  if (Alpha == 0) return d;
  switch (Op) {
    case TBlendOp::Add:
      return std::min(255, d + (Alpha == 255 ? s : ScaleTable[size_t(Alpha)][size_t(s)]));
    case TBlendOp::Subtract:
      return std::max(0, d - (Alpha == 255 ? s : ScaleTable[size_t(Alpha)][size_t(s)]));
    case TBlendOp::Multiply:
      return d * (Alpha == 255 ? s : WhitenTable[size_t(Alpha)][size_t(s)]) / 255;
    case TBlendOp::Blend:  // no shortcut at 255
      return d + BlendStepTable[size_t(Alpha)][uint8_t((s >> 1) - (d >> 1))];
  }
  return -1;
}

uint32_t Byte(uint32_t v, int k) { return (v >> (8 * k)) & 0xFF; }

// Every (destination, source) byte pair once in each colour byte (byte 0
// takes pair i as it is, bytes 1 and 2 through two other bijections), cut
// into rows of assorted lengths, so every block width and every leftover
// count of every kernel set is taken at assorted alignments. One pixel
// between rows belongs to no row and must come through untouched.
struct TRowFixture {
  struct TSpan {
    size_t Start;
    int32_t N;
  };
  std::vector<uint32_t> D, S;  // S[p + 1] is the source of D[p]
  std::vector<bool> InRow;
  std::vector<TSpan> Spans;

  TRowFixture() {
    const int32_t Lengths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 0, 24, 31, 32, 33, 47, 63, 64, 65, 100, 255};
    // The source one pixel further on in its buffer, so the two rows of a
    // pair never share an alignment.
    S.push_back(0xFFFFFFFFu);
    uint32_t Pair = 0;
    for (size_t k = 0; Pair < 65536; ++k) {
      const int32_t N = std::min<int32_t>(Lengths[k % std::size(Lengths)], int32_t(65536 - Pair));
      Spans.push_back({D.size(), N});
      for (int32_t j = 0; j < N; ++j, ++Pair) {
        const uint32_t d0 = Pair & 0xFF, s0 = Pair >> 8;
        const uint32_t d1 = s0, s1 = d0;
        const uint32_t d2 = (d0 + s0) & 0xFF, s2 = (d0 + 2 * s0) & 0xFF;
        D.push_back(((Pair * 13) & 0xFF) << 24 | d2 << 16 | d1 << 8 | d0);
        S.push_back(((Pair * 29 + 7) & 0xFF) << 24 | s2 << 16 | s1 << 8 | s0);
        InRow.push_back(true);
      }
      D.push_back(0x5A5A5A5Au + Pair);  // the gap
      S.push_back(0xFFFFFFFFu);
      InRow.push_back(false);
    }
  }

  // The rows, blending onto Dst (a copy of D).
  std::vector<TBlendRow> RowsOnto(std::vector<uint32_t>& Dst) const {
    std::vector<TBlendRow> Out;
    for (const TSpan& Sp : Spans) Out.push_back({Dst.data() + Sp.Start, S.data() + 1 + Sp.Start, Sp.N});
    return Out;
  }
};

std::string Check(const TRowFixture& F, const std::vector<uint32_t>& Got, TBlendOp Op, int Alpha) {
  for (size_t p = 0; p < Got.size(); ++p) {
    const uint32_t d = F.D[p], s = F.S[p + 1];
    uint32_t Want = d;
    if (F.InRow[p]) {
      Want = d & 0xFF000000u;
      for (int k = 0; k < 3; ++k) Want |= uint32_t(Expected(Op, Alpha, int(Byte(d, k)), int(Byte(s, k)))) << (8 * k);
    }
    if (Got[p] != Want)
      return "alpha " + std::to_string(Alpha) + " at " + std::to_string(p) + ": got " + std::to_string(Got[p]) +
             " want " + std::to_string(Want);
  }
  return {};
}

TEST(BlendRows, EveryKernelSetMatchesTheTablesForEveryPairAndAlpha) {
  const TRowFixture F;
  const TBlendOp Ops[] = {TBlendOp::Add, TBlendOp::Subtract, TBlendOp::Multiply, TBlendOp::Blend};
  const char* OpNames[] = {"add", "subtract", "multiply", "blend"};
  for (const TBlendKernels* K : AvailableBlendKernels())
    for (int o = 0; o < 4; ++o)
      for (int Alpha = 0; Alpha < 256; ++Alpha) {
        std::vector<uint32_t> Dst = F.D;
        const std::vector<TBlendRow> Rows = F.RowsOnto(Dst);
        K->Of(Ops[o])(Rows.data(), Rows.size(), uint8_t(Alpha));
        ASSERT_EQ(Check(F, Dst, Ops[o], Alpha), "") << K->Name << " " << OpNames[o];
      }
}

// A stack of sources blended in one call gives the bytes of blending them
// one after another with the rows kernel, which the test above holds to the
// tables: for every set, operation, a few Alphas, source counts (with and
// without next sources to request) and lengths that leave every leftover.
TEST(BlendRows, EveryStackMatchesItsSourcesBlendedInTurn) {
  constexpr int32_t kLongest = 4096 + 37;
  uint32_t Seed = 0x2545F491u;
  const auto Next = [&Seed] {
    Seed ^= Seed << 13;
    Seed ^= Seed >> 17;
    Seed ^= Seed << 5;
    return Seed;
  };
  std::vector<std::vector<uint32_t>> Sources(6, std::vector<uint32_t>(kLongest + 1));
  for (std::vector<uint32_t>& Source : Sources)
    for (uint32_t& V : Source) V = Next();
  std::vector<uint32_t> Start(kLongest + 1);
  for (uint32_t& V : Start) V = Next();
  // One pixel on, so sources and destination do not share an alignment.
  std::vector<const uint32_t*> From;
  for (const std::vector<uint32_t>& Source : Sources) From.push_back(Source.data() + 1);

  const TBlendOp Ops[] = {TBlendOp::Add, TBlendOp::Subtract, TBlendOp::Multiply, TBlendOp::Blend};
  for (const TBlendKernels* K : AvailableBlendKernels())
    for (const TBlendOp Op : Ops)
      for (const int Alpha : {0, 1, 128, 254, 255})
        for (const size_t Count : {size_t(0), size_t(1), size_t(3), size_t(4)})
          for (const int32_t N : {0, 1, 31, 33, 64 * 64, kLongest}) {
            std::vector<uint32_t> Want(Start.begin(), Start.begin() + N + 1);
            for (size_t s = 0; s < Count; ++s) {
              const TBlendRow Row{Want.data(), From[s], N};
              K->Of(Op)(&Row, 1, uint8_t(Alpha));
            }
            std::vector<uint32_t> Got(Start.begin(), Start.begin() + N + 1);
            const TBlendStack Stack{From.data(), Count, From.data() + 4, 2};
            K->StackOf(Op)(Got.data(), Stack, N, uint8_t(Alpha));
            ASSERT_EQ(Got, Want) << K->Name << " op " << int(Op) << " alpha " << Alpha << " sources " << Count
                                 << " pixels " << N;
          }
}

TEST(BlendRows, EmptyListsAndRowsWriteNothing) {
  for (const TBlendKernels* K : AvailableBlendKernels()) {
    for (TBlendOp Op : {TBlendOp::Add, TBlendOp::Subtract, TBlendOp::Multiply, TBlendOp::Blend}) {
      uint32_t D[4] = {1, 2, 3, 4};
      const uint32_t S[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
      const TBlendRow Rows[] = {{D, S, 0}, {D + 1, S + 1, 0}};
      K->Of(Op)(Rows, 0, 255);
      K->Of(Op)(Rows, 2, 128);
      EXPECT_EQ(std::vector<uint32_t>(D, D + 4), (std::vector<uint32_t>{1, 2, 3, 4})) << K->Name;
    }
    uint32_t D[4] = {1, 2, 3, 4};
    const uint8_t A[4] = {255, 255, 255, 255};
    const TTintRow Rows[] = {{D, A, 0}, {D + 1, A + 1, 0}};
    K->Tint(Rows, 0, 0x00FFFFFF);
    K->Tint(Rows, 2, 0x00FFFFFF);
    EXPECT_EQ(std::vector<uint32_t>(D, D + 4), (std::vector<uint32_t>{1, 2, 3, 4})) << K->Name << " tint";
  }
}

// The tint for one colour: every (old byte, Alpha) pair once in each colour
// byte, cut into rows of assorted lengths like TRowFixture. Half the colours
// take the pairs Alpha-major (long runs of Alpha 0 and 255, so whole blocks
// of zeros are met), half old-byte-major (Alpha changes every pixel). The
// pixel between rows has Alpha 255 in its mask byte, so a kernel that runs
// past a row's end changes it.
struct TTintFixture {
  std::vector<uint32_t> D;
  std::vector<uint8_t> A;  // A[p + 3] is the Alpha of D[p]
  std::vector<bool> InRow;
  std::vector<TTintRow> Spans;  // D pointing into D, A into A
  uint32_t Colour;

  explicit TTintFixture(uint32_t t) {
    const int32_t Lengths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 0, 24, 31, 32, 33, 47, 63, 64, 65, 100, 255};
    Colour = (t * 0x9Du & 0xFF) << 24 | (255 - t) << 16 | (t ^ 0xA5) << 8 | t;
    A.assign(3, 0xFF);
    std::vector<std::pair<size_t, int32_t>> Rows;
    uint32_t Pair = 0;
    for (size_t k = 0; Pair < 65536; ++k) {
      const int32_t N = std::min<int32_t>(Lengths[(k + t) % std::size(Lengths)], int32_t(65536 - Pair));
      Rows.push_back({D.size(), N});
      for (int32_t j = 0; j < N; ++j, ++Pair) {
        const uint32_t a = t & 1 ? Pair & 0xFF : Pair >> 8, o = t & 1 ? Pair >> 8 : Pair & 0xFF;
        const uint32_t o1 = (o + a) & 0xFF, o2 = o ^ ((a * 3) & 0xFF);
        D.push_back(((Pair * 13) & 0xFF) << 24 | o2 << 16 | o1 << 8 | o);
        A.push_back(uint8_t(a));
        InRow.push_back(true);
      }
      D.push_back(0x5A5A5A5Au + Pair);
      A.push_back(0xFF);
      InRow.push_back(false);
    }
    for (const auto& [Start, N] : Rows) Spans.push_back({nullptr, A.data() + 3 + Start, N});
  }

  std::vector<TTintRow> RowsOnto(std::vector<uint32_t>& Dst) const {
    std::vector<TTintRow> Out = Spans;
    for (TTintRow& R : Out) R.D = Dst.data() + (R.A - (A.data() + 3));
    return Out;
  }

  std::string Check(const std::vector<uint32_t>& Got) const {
    for (size_t p = 0; p < Got.size(); ++p) {
      const uint32_t d = D[p], a = A[p + 3];
      uint32_t Want = d;
      if (InRow[p]) {
        Want = d & 0xFF000000u;
        for (int k = 0; k < 3; ++k) {
          const uint32_t o = Byte(d, k), t = Byte(Colour, k);
          Want |= uint32_t(int(o) + BlendStepTable[a][uint8_t((t >> 1) - (o >> 1))]) << (8 * k);
        }
      }
      if (Got[p] != Want)
        return "colour " + std::to_string(Colour) + " at " + std::to_string(p) + ": got " + std::to_string(Got[p]) +
               " want " + std::to_string(Want);
    }
    return {};
  }
};

TEST(BlendRows, EveryKernelSetTintsByTheTableForEveryOldByteTargetAndAlpha) {
  for (uint32_t t = 0; t < 256; ++t) {
    const TTintFixture F(t);
    for (const TBlendKernels* K : AvailableBlendKernels()) {
      std::vector<uint32_t> Dst = F.D;
      const std::vector<TTintRow> Rows = F.RowsOnto(Dst);
      K->Tint(Rows.data(), Rows.size(), F.Colour);
      ASSERT_EQ(F.Check(Dst), "") << K->Name;
    }
  }
}

TEST(BlendRows, TheChosenSetIsTheWidestAvailable) {
  const auto Sets = AvailableBlendKernels();
  ASSERT_FALSE(Sets.empty());
  EXPECT_STREQ(Sets.front()->Name, "portable");
  EXPECT_EQ(&BlendKernels(), Sets.back());
  std::set<std::string> Names;
  for (const TBlendKernels* K : Sets) Names.insert(K->Name);
  EXPECT_EQ(Names.size(), Sets.size());
#if defined(__x86_64__)
  EXPECT_TRUE(Names.count("sse2"));
  __builtin_cpu_init();
  EXPECT_EQ(Names.count("avx2") == 1, bool(__builtin_cpu_supports("avx2")));
#endif
}

}  // namespace
}  // namespace quillora
