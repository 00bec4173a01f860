/*
 * Formats messages straight to stderr; both fatal functions leave through std::exit, so atexit
 * handlers run and open stdio streams are flushed.
 */
#include "base/fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void fatal(int status, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	std::vfprintf(stderr, fmt, ap);
	va_end(ap);
	std::exit(status);
}

void fatal_errno(int status, const char *prefix)
{
	std::perror(prefix);
	std::exit(status);
}

void warn(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	std::vfprintf(stderr, fmt, ap);
	va_end(ap);
}
