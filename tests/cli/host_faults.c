/* Faults for the command-line host's tests, preloaded with LD_PRELOAD and
 * chosen by environment variables:
 *   HOLVANE_FAULT_NO_TMPFILE=1     open(O_TMPFILE) fails as on a file system without it
 *   HOLVANE_FAULT_NO_MEMFD=1       memfd_create fails as on an old kernel
 *   HOLVANE_FAULT_NO_PROC=1        nothing under /proc opens, as when it is not mounted
 *   HOLVANE_FAULT_SLOW_WRITE=MS    every write of more than 4096 bytes first sleeps MS milliseconds
 *   HOLVANE_FAULT_ALLOC_LIMIT=N    malloc of N bytes or more fails (not under ASan)
 *   HOLVANE_FAULT_REFUSE_MODULE=1  the framework refuses the module when it loads */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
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

int open(const char *path, int flags, ...) {
    static int (*real)(const char *, int, ...);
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
        find_next("open", &real);
    }
    return real(path, flags, mode);
}

int open64(const char *path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return open(path, flags, mode);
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
