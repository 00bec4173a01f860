// Messages to the user and the exits of the program.
//
// Only the record writer touches standard output: it carries a binary
// stream that another program may be reading.  Everything else goes to
// standard error.  User messages are looked up in the message catalogue
// (wrap their format in _()); system-call and internal messages are not.
#pragma once

#include <libintl.h>

#define _(text) gettext(text)

// The message catalogue of every program of the tools.
inline constexpr char TEXT_DOMAIN[] = "vantrel";
inline constexpr char LOCALE_DIR[] = "/usr/share/locale";

// Prints the formatted message on standard error and exits with status.
[[noreturn]] void fatal(int status, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// perror(prefix), then exit with status.
[[noreturn]] void fatal_errno(int status, const char *prefix);

// Prints the formatted message on standard error and goes on.
void warn(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
