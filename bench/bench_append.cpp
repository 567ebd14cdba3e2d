// The floor of one tool run: a process that appends one line to a file and
// syncs it (fdatasync), the least a run costs that makes its record durable.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  int fd = open(argv[1], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return 1;
  static const char kLine[] = "link\td1\t1\n";
  bool ok = write(fd, kLine, sizeof kLine - 1) == ssize_t(sizeof kLine - 1) && fdatasync(fd) == 0;
  close(fd);
  return ok ? 0 : 1;
}
