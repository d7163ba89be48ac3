// The least that a run of `dtk PROGRAM /F:OUTPUT` must do, for bench/run_bench.sh to compare
// against: read the program file whole, remove the output file, create it anew exclusively, write
// the given number of bytes in one write, flush it to the disk and close it. POSIX calls only, so
// that nothing but the C library is loaded.
//
// Usage: run_floor PROGRAM OUTPUT SIZE
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: run_floor PROGRAM OUTPUT SIZE\n", stderr);
    return 2;
  }
  const int in = open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (in < 0 || fstat(in, &st) != 0) return 1;
  const std::size_t programSize = static_cast<std::size_t>(st.st_size);
  char* program = static_cast<char*>(std::malloc(programSize + 1));
  std::size_t got = 0;
  for (ssize_t n; (n = read(in, program + got, programSize + 1 - got)) > 0;) {
    got += static_cast<std::size_t>(n);
  }
  close(in);

  // The output's bytes have to be made somewhere; the floor makes them as cheaply as it can.
  const std::size_t size = std::strtoull(argv[3], nullptr, 10);
  char* bytes = static_cast<char*>(std::malloc(size));
  std::memset(bytes, got > 0 ? program[got - 1] : 26, size);

  if (unlink(argv[2]) != 0 && errno != ENOENT) return 1;
  const int out = open(argv[2], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (out < 0) return 1;
  if (write(out, bytes, size) != static_cast<ssize_t>(size)) return 1;
  if (fsync(out) != 0 || close(out) != 0) return 1;
  std::free(bytes);
  std::free(program);
  return 0;
}
