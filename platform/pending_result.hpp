// The one way a service's request reports how it ended, in every service (the file
// services, a disk image's bytes): as DOS does it (carry set, the code in AX), the request
// leaves a raw result code (platform/result_codes.hpp) pending, and the caller takes it.
// The core's classification is built on this, and the DOS build's INT 21h calls hand it
// over as they come; a layer built on a service may still return the code it took.
#pragma once

#include <stdint.h>

namespace veskor {

class PendingResult {
 public:
  // Hands over the code the last request left and resets it to 0.
  uint16_t TakeResult() {
    const uint16_t code = pending_;
    pending_ = 0;
    return code;
  }

 protected:
  ~PendingResult() = default;
  // Every request ends by leaving its code here.
  void Leave(uint16_t code) { pending_ = code; }

 private:
  uint16_t pending_ = 0;
};

}  // namespace veskor
