#include "nbd_disk.hpp"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <libnbd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace veskor {

namespace {

// The few calls of libnbd a disk needs, found in the library once it is loaded.
struct Library {
  decltype(&nbd_create) create;
  decltype(&nbd_close) close;
  decltype(&nbd_get_error) getError;
  decltype(&nbd_get_errno) getErrno;
  decltype(&nbd_connect_systemd_socket_activation) connect;
  decltype(&nbd_get_size) getSize;
  decltype(&nbd_is_read_only) isReadOnly;
  decltype(&nbd_can_flush) canFlush;
  decltype(&nbd_pread) pread;
  decltype(&nbd_pwrite) pwrite;
  decltype(&nbd_flush) flush;
  decltype(&nbd_shutdown) shutdown;
  decltype(&nbd_get_block_size) getBlockSize;
};

template <class Function>
bool Resolve(void* library, const char* name, Function& into) {
  into = reinterpret_cast<Function>(dlsym(library, name));
  return into != nullptr;
}

// libnbd, loaded on the first call; null where it is not installed (or not whole).
const Library* Nbd() {
  static Library library;
  static int state = 0;  // 0 not tried, 1 loaded, -1 missing
  if (state != 0) return state > 0 ? &library : nullptr;
  state = -1;
  void* handle = dlopen("libnbd.so.0", RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  Library& l = library;
  if (!(Resolve(handle, "nbd_create", l.create) && Resolve(handle, "nbd_close", l.close) &&
        Resolve(handle, "nbd_get_error", l.getError) &&
        Resolve(handle, "nbd_get_errno", l.getErrno) &&
        Resolve(handle, "nbd_connect_systemd_socket_activation", l.connect) &&
        Resolve(handle, "nbd_get_size", l.getSize) &&
        Resolve(handle, "nbd_is_read_only", l.isReadOnly) &&
        Resolve(handle, "nbd_can_flush", l.canFlush) && Resolve(handle, "nbd_pread", l.pread) &&
        Resolve(handle, "nbd_pwrite", l.pwrite) && Resolve(handle, "nbd_flush", l.flush) &&
        Resolve(handle, "nbd_shutdown", l.shutdown) &&
        Resolve(handle, "nbd_get_block_size", l.getBlockSize))) {
    return nullptr;
  }
  state = 1;
  return &library;
}

// The program's path on PATH, as a shell would find it; empty when it is on none.
std::string OnPath(const char* program) {
  const char* path = getenv("PATH");
  const std::string folders =
      path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
  for (size_t start = 0; start <= folders.size();) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = end > start ? folders.substr(start, end - start) : ".";
    const std::string candidate = folder + "/" + program;
    struct stat info;
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return "";
}

// The last line of what the server wrote, without its line end.
std::string LastLine(int from) {
  std::string text;
  char piece[1024];
  for (ssize_t n; (n = read(from, piece, sizeof piece)) > 0;)
    text.append(piece, static_cast<size_t>(n));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const size_t start = text.rfind('\n');
  return start == std::string::npos ? text : text.substr(start + 1);
}

}  // namespace

bool NbdDisk::Open(const std::string& options, bool readOnly, NbdOpenFault& fault,
                   std::string& message) {
  fault = NbdOpenFault::None;
  message.clear();
  const Library* nbd = Nbd();
  if (nbd == nullptr) {
    fault = NbdOpenFault::NoLibrary;
    return false;
  }
  const std::string server = OnPath("qemu-nbd");
  if (server.empty()) {
    fault = NbdOpenFault::NoServer;
    return false;
  }
  nbd_handle* handle = nbd->create();
  if (handle == nullptr) {
    fault = NbdOpenFault::ServerFailed;
    message = nbd->getError();
    return false;
  }
  // Every driver is named in options, never guessed from the bytes, and every file is the
  // "file" driver's: no name is ever taken as a protocol, and "--" keeps them off options.
  // The server runs in a session of its own (util-linux's setsid, which then execs it in
  // the same process), away from the run's terminal: Ctrl-C, Ctrl-Z or a hang-up meant
  // for the run never end it under the run's save; it ends with the run's connection.
  std::vector<std::string> words;
  if (const std::string setsid = OnPath("setsid"); !setsid.empty()) words.push_back(setsid);
  words.insert(words.end(), {server, "--image-opts", "--cache=writeback"});
  if (readOnly) words.push_back("--read-only");
  words.push_back("--");
  words.push_back(options);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  // The server's standard error goes into a pipe that the run keeps open and never
  // blocks on: what it says is kept off the screen, and its last line explains a failure.
  int pipeEnds[2];
  const bool piped = pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) == 0;
  const int savedError = piped ? fcntl(2, F_DUPFD_CLOEXEC, 3) : -1;
  if (savedError >= 0) dup2(pipeEnds[1], 2);
  const int connected = nbd->connect(handle, argv.data());
  const int connectErrno = nbd->getErrno();
  const std::string connectError = connected != 0 ? nbd->getError() : "";
  if (savedError >= 0) {
    dup2(savedError, 2);
    close(savedError);
  }
  if (piped) close(pipeEnds[1]);
  const int64_t size = connected == 0 ? nbd->getSize(handle) : -1;
  if (connected != 0 || size < 0) {
    fault = connectErrno == ENOENT ? NbdOpenFault::NoServer : NbdOpenFault::ServerFailed;
    if (piped) {
      // The server has ended by now: all it said is in the pipe.
      message = LastLine(pipeEnds[0]);
      close(pipeEnds[0]);
    }
    if (message.empty()) message = connected != 0 ? connectError : nbd->getError();
    // What it could not open is the image the run names, not the options it was given.
    const std::string opening = "Failed to blk_new_open '" + options + "': ";
    if (const size_t at = message.find(opening); at != std::string::npos) {
      message.erase(at, opening.size());
    }
    nbd->close(handle);
    return false;
  }
  handle_ = handle;
  serverOutput_ = piped ? pipeEnds[0] : -1;
  size_ = static_cast<uint64_t>(size);
  writable_ = !readOnly && nbd->isReadOnly(handle) == 0;
  const int64_t minimum = nbd->getBlockSize(handle, LIBNBD_SIZE_MINIMUM);
  alignment_ = minimum > 1 && minimum <= 65536 ? static_cast<uint32_t>(minimum) : 1;
  return true;
}

void NbdDisk::Close() {
  if (handle_ == nullptr) return;
  const Library* nbd = Nbd();
  nbd->shutdown(handle_, 0);
  nbd->close(handle_);
  handle_ = nullptr;
  if (serverOutput_ >= 0) close(serverOutput_);
  serverOutput_ = -1;
}

namespace {

int Failure(const Library* nbd) {
  const int error = nbd->getErrno();
  return error != 0 ? error : EIO;
}

}  // namespace

int NbdDisk::Read(uint64_t offset, uint8_t* buffer, uint32_t count) {
  const Library* nbd = Nbd();
  if (offset % alignment_ == 0 && count % alignment_ == 0) {
    return nbd->pread(handle_, buffer, count, offset, 0) == 0 ? 0 : Failure(nbd);
  }
  std::vector<uint8_t> blocks;
  uint64_t start = 0;
  if (const int error = ReadAround(offset, count, blocks, start); error != 0) return error;
  memcpy(buffer, blocks.data() + (offset - start), count);
  return 0;
}

int NbdDisk::Write(uint64_t offset, const uint8_t* buffer, uint32_t count) {
  const Library* nbd = Nbd();
  if (offset % alignment_ == 0 && count % alignment_ == 0) {
    return nbd->pwrite(handle_, buffer, count, offset, 0) == 0 ? 0 : Failure(nbd);
  }
  // Whole blocks too: read as they are, the bytes put in, written back.
  std::vector<uint8_t> blocks;
  uint64_t start = 0;
  if (const int error = ReadAround(offset, count, blocks, start); error != 0) return error;
  memcpy(blocks.data() + (offset - start), buffer, count);
  return nbd->pwrite(handle_, blocks.data(), blocks.size(), start, 0) == 0 ? 0 : Failure(nbd);
}

int NbdDisk::ReadAround(uint64_t offset, uint32_t count, std::vector<uint8_t>& blocks,
                        uint64_t& start) {
  const Library* nbd = Nbd();
  start = offset - offset % alignment_;
  const uint64_t end = (offset + count + alignment_ - 1) / alignment_ * alignment_;
  blocks.resize(end - start);
  return nbd->pread(handle_, blocks.data(), blocks.size(), start, 0) == 0 ? 0 : Failure(nbd);
}

int NbdDisk::Flush() {
  const Library* nbd = Nbd();
  // A server that cannot flush writes through: what it acknowledged is on its disk.
  if (nbd->canFlush(handle_) != 1) return 0;
  return nbd->flush(handle_, 0) == 0 ? 0 : Failure(nbd);
}

}  // namespace veskor
