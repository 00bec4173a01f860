#include "tests/support/fake_endpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>

namespace {

// Binding port 0 lets the kernel pick a free port, which getsockname then reports. On failure the
// result is -1 and port keeps its old value.
int bound_socket(int &port)
{
	int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_in a{};
	a.sin_family = AF_INET;
	a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	a.sin_port = 0;
	if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
		if (fd >= 0)
			close(fd);
		return -1;
	}
	socklen_t len = sizeof a;
	getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
	port = ntohs(a.sin_port);
	return fd;
}

// Waits up to 5 seconds for each chunk. Timeout, end of stream and error all give false, on which
// handle() drops the connection without recording the request.
bool read_more(int fd, std::string &buf)
{
	pollfd p{fd, POLLIN, 0};
	if (poll(&p, 1, 5000) <= 0)
		return false;
	char chunk[65536];
	ssize_t n = read(fd, chunk, sizeof chunk);
	if (n <= 0)
		return false;
	buf.append(chunk, static_cast<size_t>(n));
	return true;
}

const char *reason(int status)
{
	switch (status) {
	case 200:
		return "OK";
	case 204:
		return "No Content";
	case 400:
		return "Bad Request";
	case 401:
		return "Unauthorized";
	case 429:
		return "Too Many Requests";
	case 500:
		return "Internal Server Error";
	case 503:
		return "Service Unavailable";
	}
	return "Status";
}

} // namespace

int unused_loopback_port()
{
	int port = 0;
	int fd = bound_socket(port);
	if (fd >= 0)
		close(fd);
	return port;
}

fake_endpoint::fake_endpoint(std::vector<fake_reply> script, fake_reply then)
    : script_(std::move(script)), then_(std::move(then))
{
	listen_fd_ = bound_socket(port_);
	if (listen_fd_ >= 0 && listen(listen_fd_, 16) == 0)
		thread_ = std::thread([this] { serve(); });
}

fake_endpoint::~fake_endpoint()
{
	stop_ = true;
	// Joined before the close below, so that serve() never polls a descriptor number that has been
	// released.
	if (thread_.joinable())
		thread_.join();
	if (listen_fd_ >= 0)
		close(listen_fd_);
}

std::string fake_endpoint::url() const
{
	return "http://127.0.0.1:" + std::to_string(port_) + "/api/v1/write";
}

std::vector<fake_request> fake_endpoint::requests() const
{
	std::lock_guard lk(m_);
	return got_;
}

std::vector<int> fake_endpoint::statuses() const
{
	std::lock_guard lk(m_);
	return statuses_;
}

void fake_endpoint::serve()
{
	while (!stop_) {
		pollfd p{listen_fd_, POLLIN, 0};
		// The 50 ms limit bounds how long an idle loop takes to notice stop_.
		if (poll(&p, 1, 50) <= 0)
			continue;
		int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
		if (fd < 0)
			continue;
		handle(fd);
		close(fd);
	}
}

// One request per connection: the reply says Connection: close.
void fake_endpoint::handle(int fd)
{
	std::string buf;
	size_t end;
	while ((end = buf.find("\r\n\r\n")) == std::string::npos)
		if (!read_more(fd, buf))
			return;
	fake_request r;
	std::string head = buf.substr(0, end);
	size_t line_end = head.find("\r\n");
	std::string first = head.substr(0, line_end);
	r.method = first.substr(0, first.find(' '));
	r.target = first.substr(first.find(' ') + 1);
	r.target = r.target.substr(0, r.target.find(' '));
	size_t at = line_end == std::string::npos ? head.size() : line_end + 2;
	while (at < head.size()) {
		size_t e = head.find("\r\n", at);
		if (e == std::string::npos)
			e = head.size();
		std::string line = head.substr(at, e - at);
		size_t colon = line.find(':');
		if (colon != std::string::npos) {
			std::string name = line.substr(0, colon);
			for (char &c : name)
				c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
			std::string value = line.substr(colon + 1);
			value.erase(0, value.find_first_not_of(' '));
			r.headers[name] = value;
		}
		at = e + 2;
	}
	size_t length = r.headers.count("content-length") ? std::stoul(r.headers["content-length"]) : 0;
	std::string body = buf.substr(end + 4);
	while (body.size() < length)
		if (!read_more(fd, body))
			return;
	r.body = body.substr(0, length);
	r.arrived_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
			       std::chrono::system_clock::now().time_since_epoch())
			       .count();
	fake_reply reply;
	{
		std::lock_guard lk(m_);
		reply = got_.size() < script_.size() ? script_[got_.size()] : then_;
		got_.push_back(std::move(r));
		statuses_.push_back(reply.status);
	}
	if (reply.delay_ms)
		std::this_thread::sleep_for(std::chrono::milliseconds(reply.delay_ms));
	std::string date;
	if (int64_t off = date_offset_s_.load(); off != NO_DATE) {
		time_t t = time(nullptr) + static_cast<time_t>(off);
		struct tm tm {};
		gmtime_r(&t, &tm);
		char buf[64];
		strftime(buf, sizeof buf, "\r\nDate: %a, %d %b %Y %H:%M:%S GMT", &tm);
		date = buf;
	}
	std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + date +
			  "\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
			  std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body;
	for (size_t done = 0; done < out.size();) {
		ssize_t n = write(fd, out.data() + done, out.size() - done);
		if (n <= 0)
			return;
		done += static_cast<size_t>(n);
	}
}
