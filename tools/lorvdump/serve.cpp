// lorvdump --serve: /metrics from the newest record of today's daily file.
//
// The HTTP side is libmicrohttpd's: a pool of threads, each polling its
// connections with epoll, so a client that sends half a request and
// waits holds a connection slot until the idle timeout, never a thread;
// the connections are limited in number (in all, and from one address,
// so that one client cannot take them all), and each in memory (a request
// whose head does not fit is answered 431 and closed).  A request with a
// body is refused before the body is read.
//
// A scrape reads the file: the directory's daily file of today (the
// local day, as the collector names its files), framed on from where the
// previous scrape stopped (file_tail), up to its last whole sample record;
// that record and its head are decoded and rendered by the exposition's
// renderer.  The samples carry the record's time stamp, so a scraper
// stores each record once however often it scrapes; the liveness series
// lorv_last_record_timestamp_seconds carries none, so its age grows at
// every scrape while the collector writes nothing.
#include "tools/lorvdump/serve.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <microhttpd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <mutex>

#include "datafile/frame.h"
#include "tools/common/daily_files.h"
#include "tools/common/decoder.h"
#include "tools/lorvdump/decode.h"
#include "tools/lorvdump/dump.h"

namespace {

// Bytes read at a time beyond what a frame needs.
constexpr size_t READ_CHUNK = 64 * 1024;
// Memory of one connection, the request's head included: a scraper's
// request is a few hundred bytes.
constexpr size_t CONNECTION_MEMORY = 16 * 1024;

// Bytes of a file from a position, read as the framer asks for them.
struct tail_reader {
	int fd;
	uint64_t at; // file offset of buf[0]
	std::vector<unsigned char> buf;
	size_t len = 0, pos = 0;
	int error = 0;

	std::span<const unsigned char> here() const { return {buf.data() + pos, len - pos}; }
	// At least n bytes from pos; false at the end of the file or on an
	// error (n is at most DECODER_MAX_RECORD).
	bool fill(uint64_t n)
	{
		if (len - pos >= n)
			return true;
		if (pos > 0) {
			std::memmove(buf.data(), buf.data() + pos, len - pos);
			len -= pos;
			at += pos;
			pos = 0;
		}
		if (buf.size() < n + READ_CHUNK)
			buf.resize(n + READ_CHUNK);
		while (len < n) {
			ssize_t r =
				pread(fd, buf.data() + len, buf.size() - len, static_cast<off_t>(at + len));
			if (r < 0 && errno == EINTR)
				continue;
			if (r < 0)
				error = errno;
			if (r <= 0)
				return false;
			len += static_cast<size_t>(r);
		}
		return true;
	}
};

void take_head(file_tail &t, std::span<const unsigned char> b)
{
	t.head.assign(b.begin(), b.end());
	data_file_header h;
	std::memcpy(&h, b.data() + sizeof(file_preamble), sizeof h);
	t.list.resize(h.activity_count);
	std::memcpy(t.list.data(), b.data() + sizeof(file_preamble) + sizeof(data_file_header),
		    t.list.size() * sizeof(activity_entry));
	t.bounds.resize(t.list.size());
	frame_bounds(t.list, t.bounds);
}

} // namespace

bool follow_tail(int fd, file_tail &t)
{
	struct stat st;
	if (fstat(fd, &st) != 0) {
		t.damage = std::strerror(errno);
		return false;
	}
	unsigned char top[sizeof(file_preamble) + sizeof(data_file_header)];
	int64_t created = 0;
	if (pread(fd, top, sizeof top, 0) == static_cast<ssize_t>(sizeof top)) {
		data_file_header h;
		std::memcpy(&h, top + sizeof(file_preamble), sizeof h);
		created = h.creation_time;
	}
	if (t.dev != st.st_dev || t.ino != st.st_ino || t.created != created ||
	    static_cast<uint64_t>(st.st_size) < t.scanned) {
		t = file_tail{};
		t.dev = st.st_dev;
		t.ino = st.st_ino;
		t.created = created;
	}
	t.damage.clear();
	tail_reader r{fd, t.scanned, {}};
	for (;;) {
		frame_result fr =
			t.list.empty() ? frame_head(r.here()) : frame_record(t.list, r.here(), t.bounds);
		if (fr.kind == frame_kind::incomplete) {
			if (fr.size > DECODER_MAX_RECORD) {
				t.damage = fmt::format("a record of {} bytes at offset {}, beyond the bound",
						       fr.size, t.scanned);
				return false;
			}
			if (r.fill(fr.size))
				continue;
			if (r.error) {
				t.damage = std::strerror(r.error);
				return false;
			}
			return true; // the end, or a record being written
		}
		if (fr.kind == frame_kind::head) {
			take_head(t, r.here().first(fr.size));
		} else if (fr.kind == frame_kind::record) {
			if (fr.type == REC_SAMPLE || fr.type == REC_LAST_SAMPLE) {
				if (t.last_head != t.head)
					t.last_head = t.head;
				t.last_at = t.scanned;
				t.last_size = fr.size;
			}
		} else {
			t.damage = t.list.empty() ? "not a system activity file, or its head is damaged"
				   : fr.kind == frame_kind::unknown_type
					   ? fmt::format("unknown record type {} at offset {}", fr.type,
							 t.scanned)
				   : fr.kind == frame_kind::bad_count
					   ? fmt::format("an item count beyond its bound at offset {}",
							 t.scanned)
					   : fmt::format("a damaged head at offset {}", t.scanned);
			return false;
		}
		r.pos += fr.size;
		t.scanned += fr.size;
	}
}

std::vector<unsigned char> newest_sample(int fd, const file_tail &t)
{
	std::vector<unsigned char> out;
	if (!t.last_size)
		return out;
	out = t.last_head;
	size_t h = out.size();
	out.resize(h + t.last_size);
	size_t got = 0;
	while (got < t.last_size) {
		ssize_t n = pread(fd, out.data() + h + got, t.last_size - got,
				  static_cast<off_t>(t.last_at + got));
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return {};
		got += static_cast<size_t>(n);
	}
	return out;
}

std::optional<listen_address> parse_listen_address(std::string_view s)
{
	listen_address a{"127.0.0.1", 0};
	std::string_view port = s;
	if (!s.empty() && s[0] == '[') {
		size_t close = s.find(']');
		if (close == std::string_view::npos || close + 1 >= s.size() || s[close + 1] != ':')
			return std::nullopt;
		a.host = std::string(s.substr(1, close - 1));
		port = s.substr(close + 2);
	} else if (size_t colon = s.rfind(':'); colon != std::string_view::npos) {
		if (s.find(':') != colon)
			return std::nullopt; // an IPv6 address wants its brackets
		if (colon > 0)
			a.host = std::string(s.substr(0, colon));
		port = s.substr(colon + 1);
	}
	unsigned v = 0;
	auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), v);
	if (port.empty() || ec != std::errc() || end != port.data() + port.size() || v < 1 || v > 65535)
		return std::nullopt;
	a.port = static_cast<uint16_t>(v);
	unsigned char probe[sizeof(in6_addr)];
	if (inet_pton(AF_INET, a.host.c_str(), probe) != 1 && inet_pton(AF_INET6, a.host.c_str(), probe) != 1)
		return std::nullopt;
	return a;
}

exposition choose_exposition(std::string_view accept)
{
	// The weight of each media range: q=, 1 when not given.
	double om = 0, plain = 0, any = 0;
	for (size_t start = 0; start <= accept.size();) {
		size_t comma = accept.find(',', start);
		std::string_view item = accept.substr(
			start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
		start = comma == std::string_view::npos ? accept.size() + 1 : comma + 1;
		auto trim = [](std::string_view v) {
			while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
				v.remove_prefix(1);
			while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
				v.remove_suffix(1);
			return v;
		};
		size_t semi = item.find(';');
		std::string_view type = trim(item.substr(0, semi));
		double q = 1;
		while (semi != std::string_view::npos) {
			size_t next = item.find(';', semi + 1);
			std::string_view param = trim(item.substr(semi + 1, next == std::string_view::npos
										    ? std::string_view::npos
										    : next - semi - 1));
			if (param.size() > 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=') {
				// q is 0 to 1 with up to three decimals (RFC 9110,
				// 12.4.2): read by hand, not by the locale.
				std::string_view v = param.substr(2);
				double whole = v[0] == '1' ? 1 : 0, frac = 0, scale = 0.1;
				for (size_t i = v.find('.'); i != std::string_view::npos && ++i < v.size();
				     scale /= 10)
					if (v[i] >= '0' && v[i] <= '9')
						frac += (v[i] - '0') * scale;
					else
						break;
				q = std::min(1.0, whole + frac);
			}
			semi = next;
		}
		auto is = [&](std::string_view want) {
			if (type.size() != want.size())
				return false;
			for (size_t i = 0; i < want.size(); ++i)
				if (std::tolower(static_cast<unsigned char>(type[i])) != want[i])
					return false;
			return true;
		};
		if (is("application/openmetrics-text"))
			om = std::max(om, q);
		else if (is("text/plain") || is("text/*"))
			plain = std::max(plain, q);
		else if (is("*/*"))
			any = std::max(any, q);
	}
	if (plain == 0)
		plain = any;
	return om > 0 && om >= plain ? exposition::openmetrics : exposition::classic;
}

namespace {

constexpr const char *OPENMETRICS_TYPE = "application/openmetrics-text; version=1.0.0; charset=utf-8";
constexpr const char *CLASSIC_TYPE = "text/plain; version=0.0.4; charset=utf-8";

struct serve_state {
	std::string dir;
	std::mutex lock; // over what follows
	std::string path;
	file_tail tail;
	std::string problem; // the last one told on standard error
};

struct answer {
	unsigned status = MHD_HTTP_OK;
	std::string body;
	const char *type = "text/plain; charset=utf-8";
};

// Told once on standard error, when it differs from the last (a scraper
// asking every few seconds would repeat it without end).
void tell(serve_state &s, const std::string &problem)
{
	if (problem == s.problem)
		return;
	s.problem = problem;
	if (!problem.empty())
		fmt::print(stderr, "lorvdump: {}\n", problem);
}

// The host label of the rendered lorv_host_info, as the renderer escaped
// it: host="..." up to its closing quote.
std::string host_label(const std::string &body)
{
	size_t at = body.find("\nlorv_host_info{host=\"");
	if (at == std::string::npos)
		return "";
	at += std::strlen("\nlorv_host_info{");
	size_t end = at + std::strlen("host=\"");
	while (end < body.size() && body[end] != '"' && body[end] != '\n')
		end += body[end] == '\\' ? 2 : 1;
	return end < body.size() && body[end] == '"' ? body.substr(at, end + 1 - at) : "";
}

// The newest record, or why there is none.
answer metrics(serve_state &s, exposition form)
{
	std::vector<unsigned char> bytes;
	std::string problem;
	{
		std::lock_guard<std::mutex> g(s.lock);
		std::vector<daily_file> files;
		if (!list_daily_files(s.dir, files)) {
			problem = fmt::format("{}: {}", s.dir, std::strerror(errno));
		} else {
			std::vector<daily_file> today =
				todays_daily_file(files, static_cast<int64_t>(std::time(nullptr)));
			if (today.empty())
				problem = fmt::format("{}: no daily file of today", s.dir);
			else if (today.back().path.ends_with(".zst"))
				problem = fmt::format("{}: compressed; today's file is followed only plain",
						      today.back().path);
			else
				s.path = today.back().path;
		}
		int fd = problem.empty() ? open(s.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
		struct stat st;
		if (problem.empty() && fd < 0)
			problem = fmt::format("{}: {}", s.path, std::strerror(errno));
		else if (problem.empty() && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)))
			problem = fmt::format("{}: not a regular file", s.path);
		else if (problem.empty() && !follow_tail(fd, s.tail))
			problem = fmt::format("{}: {}", s.path, s.tail.damage);
		else if (problem.empty() && (bytes = newest_sample(fd, s.tail)).empty())
			problem = fmt::format("{}: no sample record yet", s.path);
		if (fd >= 0)
			close(fd);
		tell(s, problem);
	}
	if (!problem.empty())
		return {MHD_HTTP_SERVICE_UNAVAILABLE, problem + "\n"};

	answer a;
	dump d;
	d.render = form == exposition::openmetrics ? &openmetrics_renderer : &prometheus_text_renderer;
	d.out.capture = &a.body;
	input_source src = memory_input(bytes.data(), bytes.size(), s.path);
	int status = dump_input(d, src);
	close_input(src);
	if (status != EXIT_READ_TO_END)
		return {MHD_HTTP_INTERNAL_SERVER_ERROR, s.path + ": the newest record cannot be decoded\n"};
	sample_header h;
	std::memcpy(&h, bytes.data() + (bytes.size() - s.tail.last_size), sizeof h);
	std::string host = host_label(a.body);
	std::string live = "# TYPE lorv_last_record_timestamp_seconds gauge\n";
	if (form == exposition::openmetrics)
		live += "# UNIT lorv_last_record_timestamp_seconds seconds\n";
	live += fmt::format("# HELP lorv_last_record_timestamp_seconds Time stamp of the newest record of "
			    "today's file.\nlorv_last_record_timestamp_seconds{}{}{} {}\n",
			    host.empty() ? "" : "{", host, host.empty() ? "" : "}", h.timestamp);
	if (form == exposition::openmetrics && a.body.ends_with("# EOF\n"))
		a.body.insert(a.body.size() - std::strlen("# EOF\n"), live);
	else
		a.body += live;
	a.type = form == exposition::openmetrics ? OPENMETRICS_TYPE : CLASSIC_TYPE;
	return a;
}

MHD_Result send(MHD_Connection *c, const answer &a)
{
	MHD_Response *r = MHD_create_response_from_buffer(a.body.size(), const_cast<char *>(a.body.data()),
							  MHD_RESPMEM_MUST_COPY);
	if (!r)
		return MHD_NO;
	MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, a.type);
	if (a.status == MHD_HTTP_METHOD_NOT_ALLOWED)
		MHD_add_response_header(r, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
	MHD_Result ret = MHD_queue_response(c, a.status, r);
	MHD_destroy_response(r);
	return ret;
}

MHD_Result handle(void *cls, MHD_Connection *c, const char *url, const char *method, const char *,
		  const char *, size_t *upload_size, void **con_cls)
{
	auto &s = *static_cast<serve_state *>(cls);
	// Answered at the first call, when the head is in: a body is never
	// read (one that comes is refused, and the connection closed).
	(void)con_cls;
	(void)upload_size;
	std::string_view m = method;
	if (m != MHD_HTTP_METHOD_GET && m != MHD_HTTP_METHOD_HEAD)
		return send(c, {MHD_HTTP_METHOD_NOT_ALLOWED, "GET or HEAD\n"});
	const char *length = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
	if ((length && std::string_view(length) != "0") ||
	    MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING))
		return send(c, {MHD_HTTP_CONTENT_TOO_LARGE, "a request with a body\n"});
	if (std::string_view(url) != "/metrics")
		return send(c, {MHD_HTTP_NOT_FOUND, "not found: the metrics are at /metrics\n"});
	const char *accept = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_ACCEPT);
	return send(c, metrics(s, choose_exposition(accept ? accept : "")));
}

// The listening socket, bound here so that a port in use or an address
// that is not this host's is told as it is; -1 after the message.
int bind_listen(const listen_address &a, int &status)
{
	sockaddr_storage ss{};
	socklen_t len;
	auto *v4 = reinterpret_cast<sockaddr_in *>(&ss);
	auto *v6 = reinterpret_cast<sockaddr_in6 *>(&ss);
	if (inet_pton(AF_INET, a.host.c_str(), &v4->sin_addr) == 1) {
		v4->sin_family = AF_INET;
		v4->sin_port = htons(a.port);
		len = sizeof *v4;
	} else {
		inet_pton(AF_INET6, a.host.c_str(), &v6->sin6_addr);
		v6->sin6_family = AF_INET6;
		v6->sin6_port = htons(a.port);
		len = sizeof *v6;
	}
	int fd = socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
	int on = 1;
	if (fd >= 0)
		setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
	if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&ss), len) != 0 || listen(fd, 64) != 0) {
		int err = errno;
		status = err == EADDRINUSE || err == EACCES ? EXIT_SERVE_BIND : EXIT_SERVE_USAGE;
		fmt::print(stderr, "lorvdump: --serve {}:{}: {}{}\n", a.host, a.port, std::strerror(err),
			   err == EADDRINUSE ? " (another program listens there)" : "");
		if (fd >= 0)
			close(fd);
		return -1;
	}
	return fd;
}

} // namespace

int serve_main(const serve_command &c)
{
	std::optional<listen_address> addr = parse_listen_address(c.where);
	if (!addr) {
		fmt::print(stderr,
			   "lorvdump: --serve \"{}\": ADDR:PORT with a numeric address (127.0.0.1:9464, "
			   "[::1]:9464) or a port alone, 1 to 65535\n",
			   c.where);
		return EXIT_SERVE_USAGE;
	}
	std::vector<daily_file> files;
	if (!list_daily_files(c.dir, files)) {
		fmt::print(stderr, "lorvdump: {}: {}\n", c.dir, std::strerror(errno));
		return EXIT_SERVE_USAGE;
	}
	// The threads of the server take this mask: the signals that stop
	// the program are waited for here.
	sigset_t stop;
	sigemptyset(&stop);
	sigaddset(&stop, SIGTERM);
	sigaddset(&stop, SIGINT);
	pthread_sigmask(SIG_BLOCK, &stop, nullptr);
	signal(SIGPIPE, SIG_IGN);
	int status = EXIT_SERVE_STOPPED;
	int fd = bind_listen(*addr, status);
	if (fd < 0)
		return status;
	serve_state s;
	s.dir = c.dir;
	MHD_Daemon *d =
		MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL, 0, nullptr, nullptr, handle,
				 &s, MHD_OPTION_LISTEN_SOCKET, fd, MHD_OPTION_THREAD_POOL_SIZE, c.threads,
				 MHD_OPTION_CONNECTION_LIMIT, c.connections, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
				 c.per_client, MHD_OPTION_CONNECTION_TIMEOUT, c.timeout_s,
				 MHD_OPTION_CONNECTION_MEMORY_LIMIT, CONNECTION_MEMORY, MHD_OPTION_END);
	if (!d) {
		fmt::print(stderr, "lorvdump: the HTTP server could not be started\n");
		close(fd);
		return EXIT_SERVE_USAGE;
	}
	fmt::print(stderr, "lorvdump: serving {} at http://{}{}{}:{}/metrics\n", c.dir,
		   addr->host.find(':') == std::string::npos ? "" : "[", addr->host,
		   addr->host.find(':') == std::string::npos ? "" : "]", addr->port);
	int sig = 0;
	while (sigwait(&stop, &sig) != 0) {
	}
	MHD_stop_daemon(d); // closes the listening socket
	return EXIT_SERVE_STOPPED;
}
