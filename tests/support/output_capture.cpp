/*
 * Points the descriptor at a temporary file with dup2, keeping a duplicate of the old target for
 * Finish to put back.
 */
#include "support/output_capture.h"

#include <unistd.h>

namespace zk::test {
namespace {

std::FILE *StreamOf(int fd) { return fd == STDOUT_FILENO ? stdout : stderr; }

}  // namespace

OutputCapture::OutputCapture(int fd) : fd_(fd) {
  std::fflush(StreamOf(fd_));
  file_ = std::tmpfile();
  if (file_ == nullptr) return;
  saved_ = dup(fd_);
  dup2(fileno(file_), fd_);
}

OutputCapture::~OutputCapture() { Finish(); }

std::string OutputCapture::Finish() {
  if (file_ == nullptr) return "";
  // Flushed while the descriptor still points at the file, or text buffered during the capture
  // would come out on the restored stream.
  std::fflush(StreamOf(fd_));
  dup2(saved_, fd_);
  close(saved_);
  std::string text;
  std::rewind(file_);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, n);
  std::fclose(file_);
  file_ = nullptr;
  return text;
}

}  // namespace zk::test
