// Fixture trees for collector tests.
//
// A fixture_root is a fresh temporary directory that stands for "/": files
// written into it under their real paths (/proc/stat, /sys/class/net/...)
// are what the collectors read while the root is active.  The destructor
// removes the tree and puts the source root and the activity table back.
#pragma once

#include <string>
#include <string_view>

class fixture_root {
public:
	fixture_root();
	fixture_root(const fixture_root &) = delete;
	fixture_root &operator=(const fixture_root &) = delete;
	~fixture_root();

	// The directory that stands for "/".
	const std::string &dir() const { return dir_; }
	// dir() followed by an absolute path.
	std::string host_path(std::string_view path) const;

	// Writes a file (and its parent directories) at an absolute path.
	void write(std::string_view path, std::string_view content) const;
	void mkdir(std::string_view path) const;
	void symlink(std::string_view target, std::string_view path) const;
	void remove(std::string_view path) const;
	// Copies a tree of tests/fixtures/<name> under path.
	void copy_fixture(std::string_view name, std::string_view path = "/") const;

private:
	std::string dir_;
};

// A scratch directory removed at the end of its scope.
class temp_dir {
public:
	temp_dir();
	temp_dir(const temp_dir &) = delete;
	temp_dir &operator=(const temp_dir &) = delete;
	~temp_dir();
	const std::string &path() const { return path_; }
	std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
	std::string path_;
};

// Contents of a file, empty when it cannot be read.
std::string read_file(const std::string &path);
