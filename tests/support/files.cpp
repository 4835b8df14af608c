/*
 * Reads and writes whole files on the real disk, and holds two guards whose constructors enter a
 * state that their destructors undo: a scratch folder and a changed working folder. A set-up that
 * fails aborts the test program, while the two file helpers report no error.
 */
#include "support/files.hpp"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace veskor::testing {

bool RunningAsRoot() {
  return geteuid() == 0;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  // In large pieces: byte by byte, the sanitizers' build takes half a minute over a
  // 200 MiB image.
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes;
  std::vector<char> piece(1 << 20);
  // The last piece is usually short: read then fails, yet gcount still counts the bytes that came,
  // so they are kept. The next pass gets 0 and ends the loop.
  while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
    bytes.insert(bytes.end(), piece.begin(), piece.begin() + in.gcount());
  }
  return bytes;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

ScratchFolder::ScratchFolder() {
  std::string pattern = "/tmp/veskor-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    perror("mkdtemp");
    abort();
  }
  path_ = pattern;
  // mkdtemp makes the folder with mode 0700, which would keep nobody out.
  chmod(path_.c_str(), 0755);
}

ScratchFolder::~ScratchFolder() {
  // A test may have taken the permissions away from a folder inside.
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(path_, ignored)) {
    // chmod follows symbolic links, so without this test it could change a folder outside the
    // scratch folder.
    if (entry.is_directory(ignored) && !entry.is_symlink(ignored))
      chmod(entry.path().c_str(), 0755);
  }
  std::filesystem::remove_all(path_, ignored);
}

WorkingFolder::WorkingFolder(const std::string& path) {
  char before[4096];
  if (getcwd(before, sizeof before) == nullptr || chdir(path.c_str()) != 0) {
    perror("entering a working folder");
    abort();
  }
  before_ = before;
}

WorkingFolder::~WorkingFolder() {
  if (chdir(before_.c_str()) != 0) {
    perror("leaving a working folder");
    abort();
  }
}

}  // namespace veskor::testing
