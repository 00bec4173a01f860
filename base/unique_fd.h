// An owned file descriptor, closed when it goes out of scope.
#pragma once

class unique_fd {
public:
	unique_fd() = default;
	explicit unique_fd(int fd) : fd_(fd) {}
	unique_fd(const unique_fd &) = delete;
	unique_fd &operator=(const unique_fd &) = delete;
	unique_fd(unique_fd &&o) noexcept : fd_(o.release()) {}
	unique_fd &operator=(unique_fd &&o) noexcept;
	~unique_fd() { reset(); }
	int get() const { return fd_; }
	explicit operator bool() const { return fd_ >= 0; }
	int release()
	{
		int f = fd_;
		fd_ = -1;
		return f;
	}
	// Closes the descriptor held (its close error is not seen: a
	// descriptor whose writes matter is closed by hand and checked).
	void reset(int fd = -1);

private:
	int fd_ = -1;
};
