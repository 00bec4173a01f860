/* Write-fault injection for tests, preloaded with LD_PRELOAD.
 *
 * Counts the calls of write(2), ftruncate(2) and fdatasync(2) made on
 * descriptors other than 2 (standard error stays usable for the program's
 * messages) and makes one of them misbehave:
 *   LORV_FAULT_CALL=N   the Nth counted call (1-based) misbehaves; 0 or
 *                       unset: none
 *   LORV_FAULT_KIND=    enospc | eio    fail with that errno
 *                       short           write: half the bytes (at least 1
 *                                       fewer); others: as eio
 *                       zero            write: return 0; others: as eio
 *                       eintr           fail with EINTR, once
 *                       kill            write: half the bytes (at least 1
 *                                       fewer), then SIGKILL; others:
 *                                       SIGKILL before the call
 *                       killbefore      SIGKILL before the call
 *   LORV_FAULT_ONLY=    write | ftruncate | fdatasync: count only that call
 *   LORV_FAULT_LOG=PATH appends the name of each counted call, one a line
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

static long fault_call = 0;
static int log_fd = -1;
static const char *fault_kind = "eio";
static const char *fault_only = NULL;
static long counted = 0;

static ssize_t (*real_write)(int, const void *, size_t);
static int (*real_ftruncate)(int, off_t);
static int (*real_fdatasync)(int);

static void log_call(const char *name)
{
	if (log_fd < 0)
		return;
	char line[32];
	int n = snprintf(line, sizeof line, "%s\n", name);
	if (n > 0)
		real_write(log_fd, line, (size_t)n);
}

__attribute__((constructor)) static void init(void)
{
	real_write = (ssize_t(*)(int, const void *, size_t))dlsym(RTLD_NEXT, "write");
	real_ftruncate = (int (*)(int, off_t))dlsym(RTLD_NEXT, "ftruncate");
	real_fdatasync = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
	const char *n = getenv("LORV_FAULT_CALL");
	if (n)
		fault_call = strtol(n, NULL, 10);
	const char *k = getenv("LORV_FAULT_KIND");
	if (k && *k)
		fault_kind = k;
	fault_only = getenv("LORV_FAULT_ONLY");
	const char *log = getenv("LORV_FAULT_LOG");
	if (log && log_fd < 0)
		log_fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

/* Whether this call is the one to misbehave. */
static int hit(int fd, const char *name)
{
	if (fd == 2 || (log_fd >= 0 && fd == log_fd))
		return 0;
	if (fault_only && *fault_only && strcmp(fault_only, name) != 0)
		return 0;
	++counted;
	log_call(name);
	return fault_call > 0 && counted == fault_call;
}

static int fault_errno(void)
{
	if (!strcmp(fault_kind, "enospc"))
		return ENOSPC;
	if (!strcmp(fault_kind, "eintr"))
		return EINTR;
	return EIO;
}

ssize_t write(int fd, const void *buf, size_t count)
{
	if (!real_write)
		init();
	if (hit(fd, "write")) {
		if (!strcmp(fault_kind, "killbefore"))
			raise(SIGKILL);
		if (!strcmp(fault_kind, "kill")) {
			if (count > 1)
				real_write(fd, buf, count / 2 < count - 1 ? count / 2 : count - 1);
			raise(SIGKILL);
		}
		if (!strcmp(fault_kind, "short") && count > 1)
			return real_write(fd, buf, count / 2 < count - 1 ? count / 2 : count - 1);
		if (!strcmp(fault_kind, "zero"))
			return 0;
		errno = fault_errno();
		return -1;
	}
	return real_write(fd, buf, count);
}

int ftruncate(int fd, off_t length)
{
	if (!real_ftruncate)
		init();
	if (hit(fd, "ftruncate")) {
		if (!strcmp(fault_kind, "kill") || !strcmp(fault_kind, "killbefore"))
			raise(SIGKILL);
		errno = fault_errno();
		return -1;
	}
	return real_ftruncate(fd, length);
}

int fdatasync(int fd)
{
	if (!real_fdatasync)
		init();
	if (hit(fd, "fdatasync")) {
		if (!strcmp(fault_kind, "kill") || !strcmp(fault_kind, "killbefore"))
			raise(SIGKILL);
		errno = fault_errno();
		return -1;
	}
	return real_fdatasync(fd);
}
