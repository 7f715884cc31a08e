/* Preloaded into the tests that run inside a umockdev test bed, before umockdev's own library.
 *
 * umockdev emulates sysfs and the device folder and delivers uevents to libudev's monitor, but it
 * has no udev daemon: whether one runs is told by udev's control socket /run/udev/control, which
 * umockdev leaves on the real system (where the test machines have none). Inside a test bed
 * (UMOCKDEV_DIR set) this library looks for it in the test bed instead, at
 * <UMOCKDEV_DIR>/run/udev/control, so a test decides whether "udev runs" there. Every other path
 * goes on to umockdev and the C library unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef int (*access_fn)(const char*, int);

int access(const char* path, int mode) {
  static const char control[] = "/run/udev/control";
  const access_fn next = (access_fn)dlsym(RTLD_NEXT, "access");
  if (next == NULL) {
    errno = ENOSYS;
    return -1;
  }
  const char* bed = getenv("UMOCKDEV_DIR");
  if (bed != NULL && path != NULL && strcmp(path, control) == 0) {
    char inBed[PATH_MAX];
    const int n = snprintf(inBed, sizeof inBed, "%s%s", bed, control);
    if (n > 0 && (size_t)n < sizeof inBed) return next(inBed, mode);
  }
  return next(path, mode);
}
