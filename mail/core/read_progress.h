// read_progress.h -- how a reader of bytes it does not own tells their owner
// how far it has come, so that a mapped file may give back the memory of the
// pages behind (they are read from the file again if touched).
#pragma once

namespace mail {

class ReadProgress {
 public:
  // Tells no one: for bytes held in memory anyway.
  ReadProgress() = default;
  ReadProgress(void (*tell)(void* owner, const char* p), void* owner)
      : tell_(tell), owner_(owner) {}

  // Everything before `p` has been read. A place outside the owner's bytes
  // is ignored; one further back than the last starts again from there.
  void passed(const char* p) const {
    if (tell_) tell_(owner_, p);
  }

 private:
  void (*tell_)(void*, const char*) = nullptr;
  void* owner_ = nullptr;
};

}  // namespace mail
