/*
 * Builds a throwaway directory tree and makes it the source root for as long as a fixture_root
 * lives. The methods take paths as they would be on a real machine, and host_path puts the
 * directory in front. Root and activity table are set through free functions rather than per
 * object, so two fixture_roots alive at once would disturb each other.
 */
#include "tests/support/fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "collectors/common/paths.h"
#include "tests/support/fixture_links.h"
#include "registry/activity.h"

namespace fs = std::filesystem;

namespace {

std::string make_temp(const char *tag)
{
	std::string pattern = (fs::temp_directory_path() / tag).string() + ".XXXXXX";
	// mkdtemp replaces the X's in place, so pattern is both the template and the result.
	if (!mkdtemp(pattern.data()))
		throw std::runtime_error("mkdtemp failed");
	return pattern;
}

} // namespace

fixture_root::fixture_root() : dir_(make_temp("lorv-root"))
{
	reset_activity_table();
	set_source_root(dir_);
}

fixture_root::~fixture_root()
{
	set_source_root("");
	reset_activity_table();
	// With an error code, a failed removal is ignored instead of throwing out of the destructor.
	std::error_code ec;
	fs::remove_all(dir_, ec);
}

std::string fixture_root::host_path(std::string_view path) const
{
	// Joined as strings because the path operator / would discard dir_ before an absolute path.
	// The path therefore needs its leading slash.
	return dir_ + std::string(path);
}

void fixture_root::write(std::string_view path, std::string_view content) const
{
	fs::path p = host_path(path);
	fs::create_directories(p.parent_path());
	std::ofstream out(p, std::ios::binary | std::ios::trunc);
	out.write(content.data(), static_cast<std::streamsize>(content.size()));
	if (!out)
		throw std::runtime_error("cannot write fixture file " + p.string());
}

void fixture_root::mkdir(std::string_view path) const
{
	fs::create_directories(host_path(path));
}

void fixture_root::symlink(std::string_view target, std::string_view path) const
{
	fs::path p = host_path(path);
	fs::create_directories(p.parent_path());
	// The target is stored as given, without dir_ in front, so an absolute one points outside the
	// fixture.
	fs::create_symlink(std::string(target), p);
}

void fixture_root::remove(std::string_view path) const
{
	fs::remove_all(host_path(path));
}

void fixture_root::copy_fixture(std::string_view name, std::string_view path) const
{
	fs::path from = fs::path(LORV_SOURCE_DIR) / "tests/fixtures" / std::string(name);
	fs::path to = host_path(path);
	fs::create_directories(to);
	fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks |
				   fs::copy_options::overwrite_existing);
	create_listed_links(from, to);
	std::error_code ec;
	fs::remove(to / "LINKS", ec);
}

temp_dir::temp_dir() : path_(make_temp("lorv-tmp")) {}

temp_dir::~temp_dir()
{
	std::error_code ec;
	fs::remove_all(path_, ec);
}

std::string read_file(const std::string &path)
{
	// A file that cannot be opened reads as an empty string.
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
