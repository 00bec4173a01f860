// pym: the reporter of system activity files.
//
//   pym [options] FILE|DIR|- ...      report recorded files, the daily files
//                                     of a directory, or a stream
//   pym [options] INTERVAL [COUNT]    live: lorv -Z as a child, reported as
//                                     each interval arrives
//   pym -i INTERVAL | FILE|DIR|- ...  the full-screen view, live or replayed
//
// Exit status: 0 read to the end (or ended by SIGINT in live mode); 1 a
// damaged or foreign input (what came before is reported); 2 usage errors,
// an input or a directory that cannot be read, no daily file in the
// window, lorv not found or failing, memory that cannot be had.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/daily_name.h"
#include "base/fatal.h"
#include "base/version.h"
#include "registry/activity.h"
#include "tools/common/disk_names.h"
#include "tools/common/input_plan.h"
#include "tools/common/time_arg.h"
#include "tools/pym/feed.h"
#include "tools/pym/interactive.h"
#include "tools/pym/item_filter.h"
#include "tools/pym/live.h"
#include "tools/pym/model.h"
#include "tools/pym/render.h"
#include "tools/pym/render_html.h"

using namespace pym;

namespace {

[[noreturn]] void usage_error(const std::string &why)
{
	fmt::print(stderr, "pym: {}\n", why);
	fmt::print(stderr, "{}", _("Try 'pym --help' for more information.\n"));
	std::exit(EXIT_TROUBLE);
}

// True for one or more ASCII digits. The empty string is refused, so a caller that has also
// limited the length can hand the text to std::stoul.
bool digits_only(const std::string &s)
{
	if (s.empty())
		return false;
	for (char c : s)
		if (c < '0' || c > '9')
			return false;
	return true;
}

// --cpus: "all", or numbers and ranges such as 0,2-5.
bool parse_cpus(const std::string &text, bool &all, std::vector<uint32_t> &cpus)
{
	if (text == "all") {
		all = true;
		return true;
	}
	std::string_view rest = text;
	while (true) {
		size_t comma = rest.find(',');
		std::string piece(rest.substr(0, comma));
		size_t dash = piece.find('-');
		// A single number is a range of one: "0,2-5" gives 0-0 and 2-5, so 0, 2, 3, 4 and 5. A
		// piece such as "3-", "-3" or an empty one leaves a bound without digits, and "1-2-3"
		// leaves "2-3" as the upper bound; the next check refuses them. Its limit of five digits
		// keeps std::stoul and the casts in range.
		std::string lo = piece.substr(0, dash),
			    hi = dash == std::string::npos ? lo : piece.substr(dash + 1);
		if (!digits_only(lo) || !digits_only(hi) || lo.size() > 5 || hi.size() > 5)
			return false;
		uint32_t a = static_cast<uint32_t>(std::stoul(lo)), b = static_cast<uint32_t>(std::stoul(hi));
		// Numbers run from 0 to NR_CPUS - 1 and a range may not descend, which also bounds the
		// loop below. Overlapping pieces add their numbers twice.
		if (a > b || b >= static_cast<uint32_t>(NR_CPUS))
			return false;
		for (uint32_t c = a; c <= b; ++c)
			cpus.push_back(c);
		if (comma == std::string_view::npos)
			break;
		rest.remove_prefix(comma + 1);
	}
	return true;
}

// Returns only with a parsed time; a bad one ends the program through usage_error, which names the
// option in its message.
time_arg parse_time_or_die(const std::string &opt, const std::string &text)
{
	std::optional<time_arg> t = parse_time_arg(text);
	if (!t)
		usage_error(fmt::format(
			fmt::runtime(_("bad time \"{}\" for {}: seconds since the Epoch, ISO 8601 "
				       "(2026-12-23T10:00:00Z, 2026-12-23T10:00), HH:MM[:SS], "
				       "or -10m, -2h, -1d")),
			text, opt));
	return *t;
}

// The inputs of the report and its window.
struct plan {
	std::vector<std::string> inputs; // files and "-" (directories are expanded)
	std::vector<input_open> opens;   // by input
	window_args wa;
	time_window win;
	bool resolved = false; // win is final; else at the first sample of a stream
	time_refs refs;
};

// Expands the operands (directories into their daily files) and resolves
// the window where the inputs allow it, times without a zone in the zone
// given (local time, or UTC with --utc) and against the files' samples.
// Exits with status 2 on an unreadable directory or an empty window.
plan make_plan(const std::vector<std::string> &operands, const window_args &wa, zoneless zone)
{
	input_plan_rules rules;
	rules.program = "pym";
	rules.zone = zone;
	rules.now = time(nullptr);
	rules.record_time = [](const std::string &path, bool last) -> std::optional<int64_t> {
		int64_t a = 0, b = 0;
		if (!sample_span(path, a, b))
			return std::nullopt;
		return last ? b : a;
	};
	input_plan ip;
	if (!plan_inputs(operands, wa, rules, ip))
		std::exit(EXIT_TROUBLE);
	plan p;
	p.inputs = std::move(ip.paths);
	p.opens = std::move(ip.opens);
	p.wa = wa;
	p.win = ip.win;
	p.resolved = ip.resolved;
	p.refs = ip.refs;
	return p;
}

// Whether the host is this one is settled once here and captured, so the returned function does
// not ask again for each disk.
disk_namer namer_for(const std::string &host)
{
	bool local = is_this_host(host);
	return [local](uint32_t major, uint32_t minor) { return disk_display_name(major, minor, local); };
}

// Runs a report over the plan's inputs; returns the exit status.
int report_files(model &m, plan &p, output &out)
{
	int status = EXIT_OK;
	for (size_t i = 0; i < p.inputs.size(); ++i) {
		const std::string &path = p.inputs[i];
		input_source src;
		if (!open_input(path, src, p.opens[i])) {
			fmt::print(stderr, "pym: {}: {}\n", path, input_error(errno));
			status = std::max(status, EXIT_TROUBLE);
			continue;
		}
		feed_hooks hooks;
		hooks.first_sample = [&](int64_t t) {
			if (p.resolved)
				return;
			p.refs.first = t;
			p.win = resolve_window(p.wa, p.refs);
			model_set_window(m, p.win.since, p.win.until);
			p.resolved = true;
		};
		hooks.go_on = [&]() { return !out.failed; };
		int st = feed_input(m, src, hooks);
		close_input(src);
		status = std::max(status, st);
		if (out.failed)
			break;
	}
	return status;
}

// One half of a comparison. When w is empty, main uses the general --since and --until for this
// side.
struct compare_side {
	std::string path;
	window_args w;
};

// The tokens after --compare: A [--since T] [--until T] [B [--since T]
// [--until T]], taken out of argv before the rest is parsed.
bool take_compare(std::vector<std::string> &args, std::vector<compare_side> &sides)
{
	for (size_t i = 0; i < args.size(); ++i) {
		if (args[i] != "--compare")
			continue;
		size_t j = i + 1;
		while (j < args.size() && sides.size() < 2) {
			std::string a = args[j], value;
			if (a.rfind("--since=", 0) == 0 || a.rfind("--until=", 0) == 0) {
				// Both prefixes are 8 characters long, so "--since=10:00" splits into "--since"
				// and "10:00".
				value = a.substr(8);
				a = a.substr(0, 7);
			}
			if (a == "--since" || a == "--until") {
				if (sides.empty())
					usage_error(_("--compare: --since and --until follow a file"));
				std::optional<time_arg> &slot =
					a == "--since" ? sides.back().w.since : sides.back().w.until;
				// For example "A --since=T1 --since=T2" compares A from T1 with A from T2.
				if (slot && sides.size() == 1) {
					// A second --since (or --until) opens the second window of the same file.
					sides.push_back({sides.back().path, {}});
				}
				// Looked up again because the push above makes back() the new side and may move
				// the elements; slot must not be used after it.
				std::optional<time_arg> &target =
					a == "--since" ? sides.back().w.since : sides.back().w.until;
				target = parse_time_or_die(a, value);
				++j;
				continue;
			}
			// Another option ends the operands of --compare and stays in args for the parser. A
			// lone "-" is standard input and counts as a file.
			if (!a.empty() && a[0] == '-' && a != "-")
				break;
			sides.push_back({a, {}});
			++j;
		}
		// Drops --compare itself and the tokens taken, positions i up to but not including j, so
		// the parser sees only the rest.
		args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
			   args.begin() + static_cast<std::ptrdiff_t>(j));
		// A single file is compared with itself. The second side gets no window of its own here,
		// so the general one applies to it.
		if (sides.size() == 1)
			sides.push_back({sides[0].path, {}});
		if (sides.size() != 2)
			usage_error(_("--compare needs two files, or one file and two windows"));
		return true;
	}
	return false;
}

std::string side_label(const compare_side &s, const time_window &w)
{
	std::string l = s.path;
	if (w.since != std::numeric_limits<int64_t>::min())
		l += " since " + utc_iso_text(w.since);
	if (w.until != std::numeric_limits<int64_t>::max())
		l += " until " + utc_iso_text(w.until);
	return l;
}

// pym -i: the view over the same model as the reports.
int interactive_main(std::vector<std::string> operands, bool live, model_options mo, const window_args &wa,
		     const std::string &write_file, bool sections_given, bool at_end, bool utc)
{
	interactive_request req;
	std::vector<uint32_t> shown;
	for (uint32_t id : interactive_sections())
		if (!sections_given || std::find(mo.sections.begin(), mo.sections.end(), id) != mo.sections.end())
			shown.push_back(id);
	mo.sections = shown;
	mo.all_cpus = true;
	mo.cpus.clear();
	mo.batch = false;
	req.utc = utc;
	req.replay.model = mo;
	req.replay.message = [](const std::string &m) { fmt::print(stderr, "pym: {}\n", m); };
	if (live) {
		if (operands.size() != 1 || operands[0].size() > 9 || std::stoul(operands[0]) < 1)
			usage_error(_("-i INTERVAL: the interval is a whole number from 1"));
		req.live = true;
		req.live_req.interval = static_cast<uint32_t>(std::stoul(operands[0]));
		req.live_req.sections = mo.sections;
		req.live_req.write_file = write_file;
		return run_interactive(req);
	}
	if (!write_file.empty())
		usage_error(_("-w is for live mode (pym INTERVAL [COUNT])"));
	if (operands.empty())
		operands.push_back(DAILY_DIR);
	plan p = make_plan(operands, wa, utc ? zoneless::utc : zoneless::local);
	req.inputs = p.inputs;
	req.replay.window = wa;
	req.replay.win = p.win;
	req.replay.resolved = p.resolved;
	req.replay.refs = p.refs;
	req.at_end = at_end;
	return run_interactive(req);
}

} // namespace

static int pym_main(int argc, char **argv)
{
	std::setlocale(LC_MESSAGES, "");
	std::setlocale(LC_CTYPE, "");
	std::setlocale(LC_TIME, "");
	bindtextdomain(TEXT_DOMAIN, LOCALE_DIR);
	textdomain(TEXT_DOMAIN);
	tzset();

	// "--since -10m" is given to the parser as "--since=-10m", which it
	// cannot take for an option.
	std::vector<std::string> args;
	std::optional<std::string> csv_dir; // --csv=DIR
	for (int i = 1; i < argc; ++i) {
		std::string a = argv[i];
		if (a.rfind("--csv=", 0) == 0) {
			csv_dir = a.substr(6);
			args.push_back("--csv");
		} else if ((a == "--since" || a == "--until") && i + 1 < argc)
			args.push_back(a + "=" + argv[++i]);
		else
			args.push_back(a);
	}
	std::vector<compare_side> sides;
	bool comparing = take_compare(args, sides);

	CLI::App app{_("pym: rates, percentages and averages of system activity files, or of lorv live."), "pym"};
	app.footer(_("  --compare A [--since T] [--until T] [B [--since T] [--until T]]\n"
		     "                              the averages of two files, or of one file in two windows,\n"
		     "                              side by side with their difference and ratio B/A"));
	std::string sections_text = DEFAULT_SECTIONS, cpus_text, since_text, until_text, write_file, html_file;
	uint32_t every = 0;
	std::optional<double> changed;
	bool summary = false, json = false, csv = false, utc = false, version = false;
	bool interactive = false, at_end = false, human = false;
	std::string columns_text, colour_text = "auto";
	std::optional<uint32_t> header_every;
	std::vector<std::string> operands;
	app.set_help_flag("--help", _("print this help and exit"));
	CLI::Option *sections_opt =
		app.add_option("-a", sections_text,
			       _("sections, comma separated: cpu, memory, disk, net_dev, ... or all "
				 "(mem, load, net and psi are short forms)"))
			->default_str(DEFAULT_SECTIONS);
	app.add_option("--cpus", cpus_text,
		       _("processors shown besides \"all\": all, or a list such as 0,2-5"));
	app.add_option("--since", since_text,
		       _("from this time: seconds since the Epoch, ISO 8601, HH:MM[:SS], "
			 "or -10m, -2h, -1d"));
	app.add_option("--until", until_text, _("up to this time, in the forms of --since"));
	app.add_option("--every", every, _("buckets of this many seconds, aligned to multiples of it"))
		->type_name("SECONDS")
		->check(CLI::Range(1u, 1u << 30).description(""));
	app.add_flag("--summary", summary,
		     _("only the average, minimum and maximum of each section and item"));
	app.add_option("--changed", changed,
		       _("--compare: only values that changed by this percentage of A or more (half as "
			 "many points for percentages; default 10 in text; 0 shows all)"))
		->type_name("PCT")
		->check(CLI::Range(0.0, 1e9).description(""));
	auto *json_opt = app.add_flag("--json", json, _("JSON Lines"));
	auto *csv_opt = app.add_flag(
		"--csv", csv,
		_("CSV: one section's table on standard output; with several sections --csv DIR, "
		  "a file DIR/SECTION.csv each"));
	json_opt->excludes(csv_opt);
	// Items: how many, in which order, and the long CSV.
	std::optional<size_t> top;
	std::string sort_text;
	bool csv_long = false, zero = false;
	auto *top_opt = app.add_option("--top", top,
				       _("the N items of each section with the largest values (0: every item)"))
				->type_name("N")
				->check(CLI::Range(0.0, 1e9).description(""));
	auto *sort_opt = app.add_option("--sort", sort_text,
					_("order the items by this value, largest first (COL or SECTION:COL, "
					  "comma separated)"))
				 ->type_name("COL");
	auto *long_opt = app.add_flag("--csv-long", csv_long,
				      _("CSV: one table of every value, time,section,item,column,value,unit"));
	long_opt->excludes(csv_opt)->excludes(json_opt);
	app.add_flag("--zero", zero, _("--compare: list the items whose values are all zero as well"));
	auto *html_opt = app.add_option("--html", html_file,
					_("write the report as one self-contained HTML page with charts to this file "
					  "(- for standard output)"));
	html_opt->excludes(json_opt)->excludes(csv_opt)->excludes(long_opt);
	app.add_option("-o", columns_text,
		       _("columns, comma separated: NAME (in every section that has it), SECTION:NAME, "
			 "or all; the text report shows a few of each section by default"))
		->type_name("COLS");
	app.add_flag("-h,--human", human, _("text: sizes and rates with binary prefixes (1.6 GiB, 1.5 GiB/s)"));
	app.add_option("--header-every", header_every,
		       _("text: repeat a table's header after this many lines (0: never; default: the "
			 "terminal's height when the output is a terminal)"))
		->type_name("N");
	app.add_option("--color", colour_text,
		       _("text: values past their thresholds in yellow and red: auto (on a terminal, "
			 "unless NO_COLOR is set), always or never"))
		->type_name("WHEN")
		->check(CLI::IsMember({"auto", "always", "never"}).description(""));
	app.add_flag("--utc", utc, _("show times in UTC"));
	app.add_option("-w", write_file,
		       _("live mode: lorv also writes this file (- for today's daily file)"));
	auto *interactive_opt = app.add_flag(
		"-i,--interactive", interactive,
		_("the full-screen view: live (INTERVAL) or of recorded files, stepping through time"));
	interactive_opt->excludes(json_opt)->excludes(csv_opt)->excludes(html_opt)->excludes(long_opt);
	interactive_opt->excludes(top_opt)->excludes(sort_opt);
	app.add_flag("--end", at_end, _("-i: open at the newest interval of the window"));
	app.add_flag("--version", version, _("print the version and exit"));
	app.add_option("operands", operands,
		       _("files, daily-file directories, - (standard input), or INTERVAL [COUNT]: "
			 "live, COUNT intervals of INTERVAL seconds (without COUNT, until Ctrl-C)"));
	app.positionals_at_end(false);
	try {
		std::vector<std::string> rev(args.rbegin(), args.rend());
		app.parse(rev);
	} catch (const CLI::CallForHelp &) {
		std::fputs(app.help().c_str(), stdout);
		std::fputs(_("\nSee pym(1) for the definitions of every value.\n"), stdout);
		return EXIT_OK;
	} catch (const CLI::ParseError &e) {
		usage_error(e.what());
	}
	if (version) {
		fmt::print("pym (vantrel) {}\n", VERSION);
		return EXIT_OK;
	}
	// Sections named one by one, whose absence is worth a note.
	bool sections_given =
		sections_opt->count() > 0 && ("," + sections_text + ",").find(",all,") == std::string::npos;

	model_options mo;
	std::string bad;
	if (!resolve_sections(sections_text, mo.sections, bad)) {
		std::string valid;
		for (const std::string &n : section_names())
			valid += (valid.empty() ? "" : ", ") + n;
		usage_error(fmt::format(fmt::runtime(_("unknown section \"{}\"; valid: {}")), bad, valid));
	}
	column_choice columns;
	if (!columns_text.empty() && !parse_columns(columns_text, columns, bad))
		usage_error(bad);
	if (!cpus_text.empty() && !parse_cpus(cpus_text, mo.all_cpus, mo.cpus))
		usage_error(
			fmt::format(fmt::runtime(_("bad processor list \"{}\": all, or numbers and ranges "
						   "such as 0,2-5")),
				    cpus_text));
	mo.every = every;
	// The page draws every interval; its table holds the averages.
	bool html = !html_file.empty();
	mo.rows = html || (!summary && !comparing);
	mo.disk_names = namer_for;
	mo.batch = true; // (a stream is still reported record by record)

	window_args wa;
	if (!since_text.empty())
		wa.since = parse_time_or_die("--since", since_text);
	if (!until_text.empty())
		wa.until = parse_time_or_die("--until", until_text);

	render_options ro;
	ro.format = json ? out_format::json : csv ? out_format::csv : out_format::text;
	ro.utc = utc;
	const zoneless zone = utc ? zoneless::utc : zoneless::local; // of times given without one
	ro.summary = summary;
	ro.changed = changed;
	ro.human = human;
	ro.sections = mo.sections;
	ro.columns = columns;
	bool terminal = isatty(STDOUT_FILENO) == 1;
	const char *no_colour = std::getenv("NO_COLOR");
	bool colour = colour_text == "always" ||
		      (colour_text == "auto" && terminal && !(no_colour && *no_colour));
	ro.colour = colour ? colour_mode::always : colour_mode::never;
	if (header_every) {
		ro.header_every = *header_every;
	} else if (terminal) {
		struct winsize ws {};
		ro.header_every = ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 ? ws.ws_row : 24;
	}
	{
		// The pressure sections share a table unless -o chooses their columns.
		model_options all_of = mo;
		model_ptr names = model_create(all_of, {});
		for (uint32_t id : mo.sections) {
			const section_info *si = model_section(*names, id);
			if (si && (id == A_PSI_CPU || id == A_PSI_IO || id == A_PSI_MEM) && columns_named(columns, *si))
				ro.merge_psi = false;
		}
	}
	output out;
	if (changed && !comparing)
		usage_error(_("--changed is for --compare"));

	// Which items, in which order; --csv DIR; the zero items of --compare.
	if (zero && !comparing)
		usage_error(_("--zero is for --compare"));
	ro.zero = zero;
	if (comparing && (top || !sort_text.empty() || csv_dir || csv_long))
		usage_error(_("--compare takes no --top, --sort, --csv DIR or --csv-long"));
	if (csv_long && summary)
		usage_error(_("--csv-long is a table of the intervals: --csv gives the averages of --summary"));
	item_choice choice;
	choice.top = top;
	if (!sort_text.empty()) {
		std::string bad;
		if (!parse_sort(sort_text, choice.sort, bad))
			usage_error(fmt::format(fmt::runtime(_("--sort: bad column \"{}\": COL or SECTION:COL")), bad));
		model_ptr probe = model_create(mo, {});
		std::vector<const section_info *> infos;
		for (uint32_t id : mo.sections)
			if (const section_info *si = model_section(*probe, id))
				infos.push_back(si);
		if (!check_sort(choice.sort, infos, bad))
			usage_error(fmt::format(fmt::runtime(_("--sort: no section of the report (-a) has a value \"{}\"")),
						bad));
	}
	choice.text = ro.format == out_format::text && !html && !csv_long;
	const char *csv_dir_needed = _("--csv with several sections writes a file per section: --csv DIR "
				       "(or -a SECTION, or --csv-long, for one table on standard output)");
	if (csv && !comparing && !csv_dir && mo.sections.size() > 1) {
		// The operand right after --csv is the directory.
		auto at = std::find(args.begin(), args.end(), "--csv");
		if (at + 1 == args.end() || (*(at + 1))[0] == '-')
			usage_error(csv_dir_needed);
		auto op = std::find(operands.begin(), operands.end(), *(at + 1));
		if (op == operands.end())
			usage_error(csv_dir_needed);
		csv_dir = *op;
		operands.erase(op);
	}
	int csv_dir_fd = -1;
	bool csv_failed = false;
	if (csv_dir && !comparing) {
		if (mkdir(csv_dir->c_str(), 0777) != 0 && errno != EEXIST) {
			fmt::print(stderr, "pym: --csv {}: {}\n", *csv_dir, std::strerror(errno));
			return EXIT_TROUBLE;
		}
		csv_dir_fd = open(csv_dir->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
		if (csv_dir_fd < 0) {
			fmt::print(stderr, "pym: --csv {}: {}\n", *csv_dir, std::strerror(errno));
			if (errno == ENOTDIR)
				fmt::print(stderr, "pym: {}\n", csv_dir_needed);
			return EXIT_TROUBLE;
		}
	}

	if (comparing) {
		if (!operands.empty())
			usage_error(_("--compare takes its files after it"));
		std::vector<kept_average> kept[2];
		std::string labels[2];
		std::vector<std::shared_ptr<html_window_data>> pages;
		int status = EXIT_OK;
		for (int k = 0; k < 2; ++k) {
			window_args w = sides[k].w;
			if (!w.any())
				w = wa;
			plan p = make_plan({sides[k].path}, w, zone);
			labels[k] = side_label(sides[k], p.win);
			report_sink sink;
			sink.average = [&kept, k](const average_row &r) { kept[k].push_back(keep(r)); };
			if (html)
				pages.push_back(html_collect(sink));
			model_options o = mo;
			o.rows = html;
			o.every = html ? mo.every : 0;
			o.since = p.win.since;
			o.until = p.win.until;
			model_ptr m = model_create(o, sink);
			output none;
			status = std::max(status, report_files(*m, p, none));
			model_finish(*m);
		}
		if (html)
			return write_html_report(html_file, ro, pages, {labels[0], labels[1]}) ? status
											   : std::max(status, EXIT_TROUBLE);
		render_compare(ro, out, labels[0], labels[1], kept[0], kept[1]);
		return status;
	}

	bool live = !operands.empty() && operands.size() <= 2 && digits_only(operands[0]) &&
		    (operands.size() == 1 || digits_only(operands[1]));
	if (interactive || at_end) {
		if (!interactive)
			usage_error(_("--end is for the interactive view (-i)"));
		if (comparing || summary || every)
			usage_error(_("-i takes no --compare, --summary or --every ([ and ] choose the bucket)"));
		return interactive_main(operands, live, mo, wa, write_file, sections_given, at_end, utc);
	}
	if (!live && !write_file.empty())
		usage_error(_("-w is for live mode (pym INTERVAL [COUNT])"));
	if (operands.empty())
		operands.push_back(DAILY_DIR);

	bool html_failed = false;
	renderer r = ro.format == out_format::json  ? make_json_renderer(ro, out)
		     : ro.format == out_format::csv ? make_csv_renderer(ro, out)
						    : make_text_renderer(ro, out);
	if (csv_long)
		r = make_csv_long_renderer(out);
	else if (csv_dir_fd >= 0)
		r = make_csv_dir_renderer(ro, out, csv_dir_fd, *csv_dir, csv_failed);
	std::shared_ptr<html_window_data> page;
	if (html) {
		r = renderer{};
		page = html_collect(r.sink);
		r.finish = [&]() {
			if (!write_html_report(html_file, ro, {page}, {}))
				html_failed = true;
		};
	}
	// The items are chosen on every value (--sort may name a column not
	// shown), then the columns.
	std::shared_ptr<void> chosen;
	if (ro.format != out_format::text || html)
		r.sink = choose_columns(r.sink, columns, false, chosen);
	r = filter_items(choice, std::move(r));
	r.sink.note = [](const std::string &n) { fmt::print(stderr, "pym: {}\n", n); };
	if (sections_given)
		r.sink.missing = [](const section_info &s) {
			fmt::print(stderr,
				   fmt::runtime(_("pym: {}: not recorded in the input (lorv -S {})\n")),
				   s.name, activity_name_of(s.activity_id));
		};

	int status = EXIT_OK;
	if (live) {
		live_request req;
		if (operands[0].size() > 9 || std::stoul(operands[0]) < 1 ||
		    (operands.size() == 2 && (operands[1].size() > 9 || std::stoul(operands[1]) < 1)))
			usage_error(_("the interval and the count are whole numbers from 1"));
		req.interval = static_cast<uint32_t>(std::stoul(operands[0]));
		req.count = operands.size() == 2 ? static_cast<int64_t>(std::stoul(operands[1])) : -1;
		req.sections = mo.sections;
		req.write_file = write_file;
		out.flush_each = true;
		time_refs refs;
		refs.zone = zone;
		refs.last = time(nullptr);
		bool resolved = !wa.needs_first();
		time_window win;
		if (resolved) {
			win = resolve_window(wa, refs);
			mo.since = win.since;
			mo.until = win.until;
		}
		model_ptr m = model_create(mo, r.sink);
		feed_hooks hooks;
		hooks.first_sample = [&](int64_t t) {
			if (resolved)
				return;
			refs.first = t;
			time_window w2 = resolve_window(wa, refs);
			model_set_window(*m, w2.since, w2.until);
			resolved = true;
		};
		hooks.go_on = [&]() { return !out.failed; };
		status = run_live(*m, req, hooks);
		model_finish(*m);
		r.finish();
		return html_failed || csv_failed ? std::max(status, EXIT_TROUBLE) : status;
	}

	for (const std::string &op : operands)
		out.flush_each |= op == "-";
	plan p = make_plan(operands, wa, zone);
	mo.since = p.win.since;
	mo.until = p.win.until;
	model_ptr m = model_create(mo, r.sink);
	status = report_files(*m, p, out);
	model_finish(*m);
	r.finish();
	return html_failed || csv_failed ? std::max(status, EXIT_TROUBLE) : status;
}

int main(int argc, char **argv)
{
	// Memory that cannot be had (a huge record, a limit on the address
	// space) ends every mode alike.
	try {
		return pym_main(argc, argv);
	} catch (const std::bad_alloc &) {
		std::fputs("pym: out of memory\n", stderr);
		return EXIT_TROUBLE;
	}
}
