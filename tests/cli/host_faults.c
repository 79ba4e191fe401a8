/* Faults for the command-line host's tests, preloaded with LD_PRELOAD and
 * chosen by environment variables:
 *   HOLVANE_FAULT_NO_TMPFILE=1     open(O_TMPFILE) fails as on a file system without it
 *   HOLVANE_FAULT_NO_MEMFD=1       memfd_create fails as on an old kernel
 *   HOLVANE_FAULT_NO_PROC=1        nothing under /proc opens, as when it is not mounted
 *   HOLVANE_FAULT_SLOW_WRITE=MS    every write of more than 4096 bytes first sleeps MS milliseconds
 *   HOLVANE_FAULT_ALLOC_LIMIT=N    malloc of N bytes or more fails (not under ASan)
 *   HOLVANE_FAULT_REFUSE_MODULE=1  the framework refuses the module when it loads
 *   HOLVANE_FAULT_CLOSE_EIO=SUFFIX close of a file whose name ends in SUFFIX fails with EIO
 *                                  once it has closed, as a FUSE flush or NFS can
 *   HOLVANE_FAULT_UNLINK_OPEN=1    removing a name that is open here fails with EBUSY, as
 *                                  FUSE's library does where it cannot hide the file */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

/* The next definition of `name`, stored into the function pointer at `real`. */
static void find_next(const char *name, void *real) {
    void *symbol = dlsym(RTLD_NEXT, name);
    memcpy(real, &symbol, sizeof symbol);
}

static int tmpfile_refused(int flags) {
    return (flags & O_TMPFILE) == O_TMPFILE && getenv("HOLVANE_FAULT_NO_TMPFILE") != NULL;
}

static int proc_missing(const char *path) {
    return strncmp(path, "/proc/", 6) == 0 && getenv("HOLVANE_FAULT_NO_PROC") != NULL;
}

static mode_t mode_argument(int flags, va_list arguments) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
}

/* Every open is an openat from the working folder, as in the C library, so
 * that the faults are written once. */
int open(const char *path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return openat(AT_FDCWD, path, flags, mode);
}

int open64(const char *path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return openat(AT_FDCWD, path, flags, mode);
}

int openat(int folder, const char *path, int flags, ...) {
    static int (*real)(int, const char *, int, ...);
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    if (tmpfile_refused(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    if (proc_missing(path)) {
        errno = ENOENT;
        return -1;
    }
    if (real == NULL) {
        find_next("openat", &real);
    }
    return real(folder, path, flags, mode);
}

int openat64(int folder, const char *path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return openat(folder, path, flags, mode);
}

int access(const char *path, int mode) {
    static int (*real)(const char *, int);
    if (proc_missing(path)) {
        errno = ENOENT;
        return -1;
    }
    if (real == NULL) {
        find_next("access", &real);
    }
    return real(path, mode);
}

int memfd_create(const char *name, unsigned int flags) {
    static int (*real)(const char *, unsigned int);
    if (getenv("HOLVANE_FAULT_NO_MEMFD") != NULL) {
        errno = ENOSYS;
        return -1;
    }
    if (real == NULL) {
        find_next("memfd_create", &real);
    }
    return real(name, flags);
}

ssize_t write(int fd, const void *bytes, size_t size) {
    static ssize_t (*real)(int, const void *, size_t);
    const char *pause = getenv("HOLVANE_FAULT_SLOW_WRITE");
    if (pause != NULL && size > 4096) {
        long milliseconds = atol(pause);
        struct timespec wait = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
        nanosleep(&wait, NULL);
    }
    if (real == NULL) {
        find_next("write", &real);
    }
    return real(fd, bytes, size);
}

static int name_ends_in(int fd, const char *suffix) {
    char link[64], name[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t length = readlink(link, name, sizeof name - 1);
    size_t wanted = strlen(suffix);
    return length >= 0 && (size_t)length >= wanted && memcmp(name + length - wanted, suffix, wanted) == 0;
}

int close(int fd) {
    static int (*real)(int);
    const char *suffix = getenv("HOLVANE_FAULT_CLOSE_EIO");
    int failing = suffix != NULL && name_ends_in(fd, suffix);
    if (real == NULL) {
        find_next("close", &real);
    }
    int closed = real(fd);
    if (closed == 0 && failing) {
        errno = EIO;
        return -1;
    }
    return closed;
}

/* Whether a descriptor of this process is open on the file `folder`/`name`. */
static int held_open(int folder, const char *name) {
    struct stat file, other;
    if (fstatat(folder, name, &file, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(file.st_mode)) {
        return 0;
    }
    DIR *descriptors = opendir("/proc/self/fd");
    int held = 0;
    for (struct dirent *entry; descriptors != NULL && !held && (entry = readdir(descriptors)) != NULL;) {
        held = entry->d_name[0] != '.' && fstat(atoi(entry->d_name), &other) == 0 && other.st_dev == file.st_dev &&
               other.st_ino == file.st_ino;
    }
    if (descriptors != NULL) {
        closedir(descriptors);
    }
    return held;
}

int unlinkat(int folder, const char *name, int flags) {
    static int (*real)(int, const char *, int);
    if (getenv("HOLVANE_FAULT_UNLINK_OPEN") != NULL && held_open(folder, name)) {
        errno = EBUSY;
        return -1;
    }
    if (real == NULL) {
        find_next("unlinkat", &real);
    }
    return real(folder, name, flags);
}

int HolvaneInitExtensionModule(void *module, void *instance) {
    static int (*real)(void *, void *);
    if (getenv("HOLVANE_FAULT_REFUSE_MODULE") != NULL) {
        return 0;
    }
    if (real == NULL) {
        find_next("HolvaneInitExtensionModule", &real);
    }
    return real(module, instance);
}

#if !defined(__SANITIZE_ADDRESS__)
extern void *__libc_malloc(size_t size);

void *malloc(size_t size) {
    static size_t limit = (size_t)-1;
    static int read_limit;
    if (!read_limit) {
        read_limit = 1;  /* getenv allocates nothing */
        const char *text = getenv("HOLVANE_FAULT_ALLOC_LIMIT");
        limit = text != NULL ? (size_t)strtoull(text, NULL, 10) : limit;
    }
    if (size >= limit) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_malloc(size);
}
#endif
