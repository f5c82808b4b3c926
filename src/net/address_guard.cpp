#include "net/address_guard.h"

#include <algorithm>

namespace quillora {

namespace {

// Whether tick A is before tick B on a clock that may wrap.
bool Before(uint32_t A, uint32_t B) { return int32_t(A - B) < 0; }

}  // namespace

uint32_t TAddressGuard::KeptOutFor(const std::string& Address, uint32_t Now) const {
  const auto It = Entries_.find(Address);
  if (It == Entries_.end() || !Before(Now, It->second.Until)) return 0;
  return It->second.Until - Now;
}

bool TAddressGuard::Admits(const std::string& Address, uint32_t Now) const { return KeptOutFor(Address, Now) == 0; }

TAddressGuard::TEntry& TAddressGuard::Touch(const std::string& Address, uint32_t Now) {
  if (Entries_.size() >= kGuardedAddresses && Entries_.find(Address) == Entries_.end()) MakeRoom(Now);
  TEntry& E = Entries_[Address];
  if (E.Strikes > 0 && uint32_t(Now - E.LastStrike) > kForgiveMs) E = TEntry{};
  return E;
}

void TAddressGuard::Strike(const std::string& Address, uint32_t Now) {
  TEntry& E = Touch(Address, Now);
  E.Strikes = std::min<uint32_t>(E.Strikes + 1, 31);
  E.LastStrike = Now;
  const uint64_t Ban = std::min<uint64_t>(uint64_t(kFirstBanMs) << (E.Strikes - 1), kLongestBanMs);
  const uint32_t Until = Now + uint32_t(Ban);
  if (Before(E.Until, Until)) E.Until = Until;
}

void TAddressGuard::Refused(const std::string& Address, uint32_t Now) {
  Strike(Address, Now);
  TEntry& E = Entries_[Address];
  if (Before(E.Until, Now + kRefusedAddressMs)) E.Until = Now + kRefusedAddressMs;
}

void TAddressGuard::Admitted(const std::string& Address) { Entries_.erase(Address); }

// Forgets the addresses whose time is over, or else the one kept out the
// shortest, so that the table stays small whatever the number of addresses.
void TAddressGuard::MakeRoom(uint32_t Now) {
  for (auto It = Entries_.begin(); It != Entries_.end();) {
    if (!Before(Now, It->second.Until))
      It = Entries_.erase(It);
    else
      ++It;
  }
  if (Entries_.size() < kGuardedAddresses) return;
  const auto Shortest = std::min_element(Entries_.begin(), Entries_.end(), [Now](const auto& A, const auto& B) {
    return uint32_t(A.second.Until - Now) < uint32_t(B.second.Until - Now);
  });
  Entries_.erase(Shortest);
}

}  // namespace quillora
