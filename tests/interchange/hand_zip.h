#pragma once

// Zip archives written byte by byte, so that a test can build what no
// honest writer makes: sizes that lie, names that climb out, entries whose
// data are not what they claim.

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillora::test {

struct THandEntry {
  THandEntry(std::string N, std::vector<uint8_t> D, bool Packed = false, std::optional<uint32_t> Size = {},
             std::optional<uint32_t> Crc = {})
      : Name(std::move(N)), Data(std::move(D)), Deflate(Packed), DeclaredSize(Size), DeclaredCrc(Crc) {}
  std::string Name;
  std::vector<uint8_t> Data;  // unpacked
  bool Deflate = false;
  // Sizes and checksum written in both headers instead of the true ones.
  std::optional<uint32_t> DeclaredSize;
  std::optional<uint32_t> DeclaredCrc;
};

inline std::vector<uint8_t> TextData(const std::string& Text) { return {Text.begin(), Text.end()}; }

inline std::vector<uint8_t> RawDeflate(const std::vector<uint8_t>& Data) {
  z_stream Z{};
  deflateInit2(&Z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> Out(deflateBound(&Z, uLong(Data.size())));
  Z.next_in = const_cast<Bytef*>(Data.data());
  Z.avail_in = uInt(Data.size());
  Z.next_out = Out.data();
  Z.avail_out = uInt(Out.size());
  deflate(&Z, Z_FINISH);
  Out.resize(Z.total_out);
  deflateEnd(&Z);
  return Out;
}

inline std::vector<uint8_t> HandZip(const std::vector<THandEntry>& Entries) {
  std::vector<uint8_t> Out, Directory;
  auto Put16 = [](std::vector<uint8_t>& B, uint32_t V) {
    B.push_back(uint8_t(V));
    B.push_back(uint8_t(V >> 8));
  };
  auto Put32 = [&](std::vector<uint8_t>& B, uint32_t V) {
    Put16(B, V & 0xFFFF);
    Put16(B, V >> 16);
  };
  for (const THandEntry& E : Entries) {
    const std::vector<uint8_t> Packed = E.Deflate ? RawDeflate(E.Data) : E.Data;
    const uint32_t Crc = E.DeclaredCrc.value_or(uint32_t(crc32(0, E.Data.data(), uInt(E.Data.size()))));
    const uint32_t Size = E.DeclaredSize.value_or(uint32_t(E.Data.size()));
    const uint32_t Offset = uint32_t(Out.size());
    auto Common = [&](std::vector<uint8_t>& B) {
      Put16(B, 20);  // version needed
      Put16(B, 0);   // flags
      Put16(B, E.Deflate ? 8 : 0);
      Put16(B, 0);       // time
      Put16(B, 0x5A21);  // date
      Put32(B, Crc);
      Put32(B, uint32_t(Packed.size()));
      Put32(B, Size);
      Put16(B, uint32_t(E.Name.size()));
      Put16(B, 0);  // extra
    };
    Put32(Out, 0x04034B50);
    Common(Out);
    Out.insert(Out.end(), E.Name.begin(), E.Name.end());
    Out.insert(Out.end(), Packed.begin(), Packed.end());

    Put32(Directory, 0x02014B50);
    Put16(Directory, 20);  // made by
    Common(Directory);
    Put16(Directory, 0);  // comment
    Put16(Directory, 0);  // disk
    Put16(Directory, 0);  // internal attributes
    Put32(Directory, 0);  // external attributes
    Put32(Directory, Offset);
    Directory.insert(Directory.end(), E.Name.begin(), E.Name.end());
  }
  const uint32_t DirectoryOffset = uint32_t(Out.size());
  Out.insert(Out.end(), Directory.begin(), Directory.end());
  Put32(Out, 0x06054B50);
  Put16(Out, 0);
  Put16(Out, 0);
  Put16(Out, uint32_t(Entries.size()));
  Put16(Out, uint32_t(Entries.size()));
  Put32(Out, uint32_t(Directory.size()));
  Put32(Out, DirectoryOffset);
  Put16(Out, 0);
  return Out;
}

}  // namespace quillora::test
