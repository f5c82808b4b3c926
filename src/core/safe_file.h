#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace quillora {

// Writes a file so that it is either replaced whole or not at all: the bytes
// go into a new temporary file in the target's folder, which is flushed to
// the device and renamed over the target only when everything was written.
// A failure, or destruction before Commit, removes the temporary and leaves
// the old target as it was. A target that is a symbolic link has the file
// it points to replaced; an existing target's permission bits are kept.
class TSafeFile {
 public:
  TSafeFile() = default;
  ~TSafeFile();
  TSafeFile(const TSafeFile&) = delete;
  TSafeFile& operator=(const TSafeFile&) = delete;

  // Creates the temporary beside Target. False, with Error(), when it cannot.
  bool Open(const std::string& Target);
  bool IsOpen() const { return Handle_ >= 0; }
  // Its name, for writers that open a file by name themselves; whatever they
  // write there is committed with it.
  const std::string& TemporaryName() const { return TemporaryName_; }

  // The first failure sticks: later writes and Commit fail too.
  bool Write(const void* Data, size_t Size);
  bool WriteInt(uint32_t Value);
  // Records a failure found by a writer that wrote the temporary by name.
  void Fail(const std::string& Why);

  // Flush, close and rename over the target. False, with Error(), when any
  // step (or an earlier write) failed; the temporary is then gone.
  bool Commit();
  // Removes the temporary without touching the target.
  void Discard();

  bool Failed() const { return !Error_.empty(); }
  // What failed, in a short English sentence; empty while all went well.
  const std::string& Error() const { return Error_; }

 private:
  void SetError(const std::string& What, int Errno);
  void CloseHandle();

  int Handle_ = -1;
  std::string Target_;
  std::string TemporaryName_;
  std::string Error_;
};

// Writes Size bytes of Data as the whole of Target through a TSafeFile.
bool WriteFileSafely(const std::string& Target, const void* Data, size_t Size, std::string* Error = nullptr);

// Opens a TSafeFile for Target, lets Writer write the temporary by the name
// it is handed (false from Writer fails the save), then commits.
bool WriteFileSafelyWith(const std::string& Target, const std::function<bool(const std::string&)>& Writer,
                         std::string* Error = nullptr);

}  // namespace quillora
