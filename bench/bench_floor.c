/* The floor of a tool run: a process that starts, appends one line to the
 * file its argument names and syncs it. */
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc != 2) return 87;
  int fd = open(argv[1], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return 5;
  static const char line[] = "made\tdir\tname\t/target\n";
  int ok = write(fd, line, sizeof line - 1) == (ssize_t)(sizeof line - 1) && fdatasync(fd) == 0;
  return close(fd) == 0 && ok ? 0 : 5;
}
