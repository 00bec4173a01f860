#include "driver/options.h"

#include <sensors/error.h>
#include <sensors/sensors.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/daily_name.h"
#include "base/fatal.h"
#include "base/text.h"
#include "registry/activity.h"

// -1 means not given yet, which is also how the parser tells the first number from the second.
int32_t interval = -1;
// 0 with no interval, -1 with an interval alone, positive once a count is given.
int32_t sample_count = 0;
char output_path[MAX_PATH_LEN];
// Not empty only when the path on the command line was an existing directory.
char output_dir[MAX_PATH_LEN];
char comment_text[COMMENT_LEN];
bool stdout_copy = true;
int32_t child_mode = 0;
int32_t ticks_per_second = -1;
uint64_t run_flags = 0;

namespace {

// Only decimal digits, including the empty string.
bool is_number(const char *s)
{
	// An empty argument passes as a number of value 0, which the parser then refuses as below 1.
	for (; *s; ++s)
		if (*s < '0' || *s > '9')
			return false;
	return true;
}

// The value of a digit string, or -1 when it does not fit a signed 32-bit
// integer (treated as out of range, like 0).
int64_t number_value(const char *s)
{
	int64_t v = 0;
	for (; *s; ++s) {
		v = v * 10 + (*s - '0');
		// Testing after every digit keeps v far from 64-bit overflow however long the string is;
		// 2147483648 already gives -1.
		if (v > INT32_MAX)
			return -1;
	}
	return v;
}

// The -S keywords that select groups of activities, in the order of the
// usage text.  A keyword selects every activity of its groups (or, with
// every, all activities but those of except); the selected activities of
// xdisk_groups also get COLLECT_XDISK.
struct group_keyword {
	const char *name;
	// When set, groups is ignored and except applies; otherwise except is ignored.
	bool every;
	uint32_t groups;
	uint32_t except;
	uint32_t xdisk_groups;
};

constexpr group_keyword group_keywords[] = {
	{"INT", false, GROUP_INT, 0, 0},
	{"DISK", false, GROUP_DISK, 0, 0},
	{"IPV6", false, GROUP_IPV6, 0, 0},
	{"POWER", false, GROUP_POWER, 0, 0},
	{"SNMP", false, GROUP_SNMP, 0, 0},
	{"XDISK", false, GROUP_DISK | GROUP_XDISK, 0, GROUP_DISK | GROUP_XDISK},
	{"ALL", true, 0, GROUP_XDISK, 0},
	{"XALL", true, 0, 0, GROUP_DISK | GROUP_XDISK},
};

// Length of the keywords as the usage text lists them, "INT | DISK | ...".
constexpr size_t keyword_list_length()
{
	size_t n = 0;
	// Each name after the first adds 3 for " | ": INT and DISK alone would give 3 + 3 + 4 = 10.
	for (const group_keyword &g : group_keywords)
		n += (n ? 3 : 0) + std::string_view(g.name).size();
	return n;
}

void apply_group_keyword(const group_keyword &k)
{
	for (activity_desc &a : activity_table) {
		// The condition for skipping an activity: in an excluded group for an every keyword, in
		// none of the wanted groups otherwise. Flags are only added, so keywords accumulate.
		if (k.every ? (a.group & k.except) != 0 : (a.group & k.groups) == 0)
			continue;
		a.options |= ACT_SELECTED;
		if (a.group & k.xdisk_groups)
			a.collect_flags |= COLLECT_XDISK;
	}
}

// One piece of a -S list; false for an unknown keyword or name.
bool apply_keyword(std::string_view k)
{
	for (const group_keyword &g : group_keywords) {
		if (k == g.name) {
			apply_group_keyword(g);
			return true;
		}
	}
	// Must precede the A_ lookup, whose prefix it shares. It clears what is selected so far, so
	// "A_NULL,DISK" leaves the disk group while "DISK,A_NULL" leaves nothing; COLLECT_XDISK is not
	// cleared.
	if (k == "A_NULL") {
		for (activity_desc &a : activity_table)
			a.options &= ~ACT_SELECTED;
		return true;
	}
	if (!k.starts_with("A_") && !k.starts_with("-A_"))
		return false;
	bool off = k[0] == '-';
	std::string_view name = off ? k.substr(1) : k;
	for (activity_desc &a : activity_table) {
		if (name == a.name) {
			if (off)
				a.options &= ~ACT_SELECTED;
			else
				a.options |= ACT_SELECTED;
			return true;
		}
	}
	return false;
}

bool apply_keyword_list(std::string_view list)
{
	while (!list.empty()) {
		size_t comma = list.find(',');
		std::string_view piece = list.substr(0, comma);
		// Empty pieces are skipped, so "INT,,DISK" is accepted. Pieces before an unknown one have
		// already taken effect when this returns false.
		if (!piece.empty() && !apply_keyword(piece))
			return false;
		if (comma == std::string_view::npos)
			break;
		list.remove_prefix(comma + 1);
	}
	return true;
}

void resolve_output_target()
{
	if (run_flags & RUN_DEFAULT_FILE) {
		set_default_file(output_path, run_flags & RUN_DATED_NAME);
	} else if (output_path[0]) {
		// The directory is saved first because set_default_file overwrites output_path with the
		// full file name.
		std::memcpy(output_dir, output_path, MAX_PATH_LEN);
		struct stat st;
		if (stat(output_path, &st) == 0 && S_ISDIR(st.st_mode)) {
			set_default_file(output_path, run_flags & RUN_DATED_NAME);
			run_flags |= RUN_DEFAULT_FILE;
		} else {
			// Not a directory, or stat failed: the path is kept as the file name itself.
			std::memset(output_dir, 0, MAX_PATH_LEN);
		}
	}
	// Done after parsing, so -Z brings the standard output copy back wherever it stands among the
	// arguments.
	if (child_mode)
		stdout_copy = true;
	// Only now is it known whether there is a file; without one there is nothing to lock.
	if (!output_path[0])
		run_flags &= ~RUN_LOCK;
}

} // namespace

// Leaves ticks_per_second and the selections in activity_table as they are.
void reset_run_options()
{
	interval = -1;
	sample_count = 0;
	std::memset(output_path, 0, sizeof output_path);
	std::memset(output_dir, 0, sizeof output_dir);
	std::memset(comment_text, 0, sizeof comment_text);
	stdout_copy = true;
	child_mode = 0;
	run_flags = 0;
}

void start_up()
{
	long ticks = sysconf(_SC_CLK_TCK);
	// A failure is only reported; ticks_per_second then stays -1.
	if (ticks == -1)
		std::perror("sysconf");
	ticks_per_second = static_cast<int32_t>(ticks);

	std::memset(comment_text, 0, sizeof comment_text);
	std::memset(output_path, 0, sizeof output_path);
	std::memset(output_dir, 0, sizeof output_dir);

	// A sensors failure does not stop the run either.
	int err = sensors_init(nullptr);
	if (err)
		std::fprintf(stderr, "sensors_init: %s\n", sensors_strerror(err));

	std::setlocale(LC_MESSAGES, "");
	std::setlocale(LC_CTYPE, "");
	std::setlocale(LC_TIME, "");
	// From here on printf and its kin use the decimal point of the user's locale.
	std::setlocale(LC_NUMERIC, "");
	bindtextdomain(TEXT_DOMAIN, LOCALE_DIR);
	textdomain(TEXT_DOMAIN);
}

void print_usage(const char *program_name)
{
	std::fprintf(stderr, _("Usage: %s [ options ] [ <interval> [ <count> ] ] [ <outfile> ]\n"),
		     program_name);
	// The keywords of -S, from their table: "INT | DISK | ...".
	char keywords[keyword_list_length() + 1] = "";
	size_t used = 0;
	for (const group_keyword &g : group_keywords) {
		int n = std::snprintf(keywords + used, sizeof keywords - used, "%s%s", used ? " | " : "",
				      g.name);
		// snprintf returns the length it wanted, so a value reaching the remaining room means the
		// name was cut.
		if (n < 0 || static_cast<size_t>(n) >= sizeof keywords - used)
			break;
		used += static_cast<size_t>(n);
	}
	std::fprintf(stderr,
		     _("Options are:\n"
		       "[ -C <comment> ] [ -D ] [ -F ] [ -f ] [ -L ] [ -V ]\n"
		       "[ -S { %s } ]\n"),
		     keywords);
	// Callers count on this not returning: they go on to use argv[i] or the value just tested.
	std::exit(1);
}

void parse_command_line(int argc, char **argv)
{
	const char *prog = argc > 0 ? argv[0] : "lorv";
	for (int i = 1; i < argc; ++i) {
		const char *arg = argv[i];
		if (!std::strcmp(arg, "-S")) {
			// The bounds test comes first, so a trailing -S reaches the usage text without its
			// missing value being read.
			if (++i >= argc || !apply_keyword_list(argv[i]))
				print_usage(prog);
		} else if (!std::strcmp(arg, "-D")) {
			run_flags |= RUN_DATED_NAME;
		} else if (!std::strcmp(arg, "-F")) {
			run_flags |= RUN_FORCE_FILE;
		} else if (!std::strcmp(arg, "-L")) {
			run_flags |= RUN_LOCK;
		} else if (!std::strcmp(arg, "-V")) {
			std::printf(_("vantrel version %s\n"), VERSION);
			std::printf("(C) the vantrel developers; system activity data collector\n");
			std::exit(0);
		} else if (!std::strcmp(arg, "-Z")) {
			child_mode = 1;
		} else if (!std::strcmp(arg, "-f")) {
			run_flags |= RUN_FDATASYNC;
		} else if (!std::strcmp(arg, "-C")) {
			if (++i >= argc)
				print_usage(prog);
			copy_text_field(comment_text, argv[i]);
			if (!comment_text[0])
				print_usage(prog);
		} else if (is_number(arg)) {
			// For "5 10", 5 sets the interval and an open count of -1, then 10 becomes the count;
			// a third number finds the count positive and is refused. A file name of digits alone
			// is therefore not possible.
			int64_t v = number_value(arg);
			if (interval == -1) {
				if (v < 1)
					print_usage(prog);
				interval = static_cast<int32_t>(v);
				sample_count = -1;
			} else {
				if (sample_count > 0 || v < 1)
					print_usage(prog);
				sample_count = static_cast<int32_t>(v);
			}
		} else {
			// Only one output target is accepted, whether a path or "-".
			if (output_path[0] || (run_flags & RUN_DEFAULT_FILE))
				print_usage(prog);
			if (!std::strcmp(arg, "-")) {
				run_flags |= RUN_DEFAULT_FILE;
				stdout_copy = false;
			} else if (arg[0] == '-') {
				print_usage(prog);
			} else {
				copy_text_field(output_path, arg);
				stdout_copy = false;
			}
		}
	}
	// Waits for the whole command line because -D may follow the output path and changes the
	// default name.
	resolve_output_target();
}

void set_default_file(char *path, bool dated)
{
	char dir[MAX_PATH_LEN];
	if (path[0])
		copy_text_field(dir, std::string_view(path, strnlen(path, MAX_PATH_LEN)));
	else
		copy_text_field(dir, DAILY_DIR);

	struct tm tm;
	get_sample_time(&tm);
	int len = daily_file_path(path, MAX_PATH_LEN, dir, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, dated);
	path[MAX_PATH_LEN - 1] = '\0';
	if (len < 0 || static_cast<size_t>(len) >= MAX_PATH_LEN)
		fatal(1, "%s: %s\n", "set_default_file", path);
}

output_options run_output_options()
{
	// daily is also set when the given path turned out to be a directory, but not for a file named
	// explicitly.
	return {.lock = (run_flags & RUN_LOCK) != 0,
		.force = (run_flags & RUN_FORCE_FILE) != 0,
		.daily = (run_flags & RUN_DEFAULT_FILE) != 0};
}

head_facts run_head_facts()
{
	// The processor count is read from the table at the time of the call, and comment points at
	// the global buffer instead of holding a copy.
	return {.version = VERSION,
		.ticks_per_second = ticks_per_second,
		.cpu_items = static_cast<uint32_t>(activity_table[get_activity_position(A_CPU, true)].items_initial),
		.comment = comment_text};
}

lock_policy file_lock_policy()
{
	return (run_flags & RUN_LOCK) ? lock_policy::skip_when_busy : lock_policy::none;
}
