#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace quillora {

// A refused address may not try again for this long.
inline constexpr uint32_t kRefusedAddressMs = 30000;
// The first misdeed of an address keeps it out this long; each further one
// doubles the time, up to the longest.
inline constexpr uint32_t kFirstBanMs = 1000;
inline constexpr uint32_t kLongestBanMs = 600000;
// An address that has done nothing wrong for this long starts over.
inline constexpr uint32_t kForgiveMs = 1800000;
// How many addresses the host remembers at most.
inline constexpr size_t kGuardedAddresses = 4096;

// The host's memory of the addresses that misbehaved: connections that
// left before their login or verdict, missed the login deadline, sent what
// no member sends, or were refused. Such an address is kept out for a
// growing time while every other address is served; one that becomes a
// member is trusted again.
class TAddressGuard {
 public:
  bool Admits(const std::string& Address, uint32_t Now) const;
  void Strike(const std::string& Address, uint32_t Now);
  // A refusal: kept out for kRefusedAddressMs at least, and a strike.
  void Refused(const std::string& Address, uint32_t Now);
  void Admitted(const std::string& Address);
  // Milliseconds Address is still kept out; 0 when it is admitted.
  uint32_t KeptOutFor(const std::string& Address, uint32_t Now) const;
  size_t Size() const { return Entries_.size(); }

 private:
  struct TEntry {
    uint32_t Strikes = 0;
    uint32_t LastStrike = 0;
    uint32_t Until = 0;  // kept out before this tick
  };
  TEntry& Touch(const std::string& Address, uint32_t Now);
  void MakeRoom(uint32_t Now);

  std::unordered_map<std::string, TEntry> Entries_;
};

}  // namespace quillora
