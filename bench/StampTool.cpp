// A stand-in for the hub in the launcher's start-up figure: it records the
// moment it runs (CLOCK_MONOTONIC, nanoseconds) in "hub-started" beside
// itself and ends at once. Written with the C library alone and linked
// statically, so its own start adds as little as possible to the figure.

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

int main() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  char path[PATH_MAX] = {};
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 32);
  if (length <= 0) return 1;
  char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return 1;
  char temporary[PATH_MAX] = {};
  std::snprintf(temporary, sizeof temporary, "%.*s/hub-started.tmp", static_cast<int>(slash - path), path);
  char final[PATH_MAX] = {};
  std::snprintf(final, sizeof final, "%.*s/hub-started", static_cast<int>(slash - path), path);
  char text[32] = {};
  const int size = std::snprintf(text, sizeof text, "%lld\n",
                                 static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  const int fd = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return 1;
  const bool written = write(fd, text, static_cast<std::size_t>(size)) == size;
  close(fd);
  // The rename makes the stamp appear whole, never half written.
  return written && rename(temporary, final) == 0 ? 0 : 1;
}
