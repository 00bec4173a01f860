// The doorway's directory-relative calls: they reach the same files as the
// whole paths, and never leave the source root.
#include "collectors/common/paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/fixture.h"

namespace {

void block_tree(const fixture_root &r)
{
	r.mkdir("/sys/block/sda/device");
	r.mkdir("/sys/block/loop0");
	r.write("/sys/block/sda/size", "976773168\n");
	r.symlink("../devices/virtual/block/dm-0", "/sys/block/dm-0");
	r.mkdir("/sys/devices/virtual/block/dm-0");
}

struct access_case {
	const char *path;
	bool exists;
};

// Paths made by a test, kept while its cases point into them.
std::vector<std::string> names;

// Whether each path exists, as a whole path would tell, with and without
// a scope on /sys/block (and one nested in it).
TEST(SourceDirScope, AccessGivesTheResultOfTheWholePath)
{
	fixture_root r;
	block_tree(r);
	const access_case cases[] = {
		{"/sys/block/sda", true},           {"/sys/block/sda/device", true},
		{"/sys/block/loop0/device", false}, {"/sys/block/loop0", true},
		{"/sys/block/none", false},         {"/sys/block/", true},
		{"/sys/block//sda", true},          {"/sys/blockx", false},
		{"/sys/block/dm-0", true},          {"/sys/block/dm-0/../sda/device", false},
		{"/sys/block/sda/../loop0", true},  {"/sys/block", true},
	};
	auto check = [&](const char *when) {
		for (const access_case &c : cases) {
			errno = 0;
			int rc = src_access(c.path, F_OK);
			EXPECT_EQ(rc == 0, c.exists) << c.path << " " << when;
			if (!c.exists) {
				EXPECT_EQ(errno, ENOENT) << c.path << " " << when;
			}
		}
	};
	check("without a scope");
	{
		source_dir_scope block(SYS_BLOCK);
		check("in a scope");
		{
			source_dir_scope sda("/sys/block/sda");
			check("in nested scopes");
		}
		check("after the inner scope");
	}
	check("after the scopes");
}

TEST(SourceDirScope, OpenReadsTheSameFile)
{
	fixture_root r;
	block_tree(r);
	source_dir_scope block(SYS_BLOCK);
	unique_fd fd(src_open("/sys/block/sda/size", O_RDONLY));
	ASSERT_TRUE(fd);
	char buf[32] = {};
	EXPECT_EQ(read(fd.get(), buf, sizeof buf - 1), 10);
	EXPECT_STREQ(buf, "976773168\n");
	EXPECT_FALSE(unique_fd(src_open("/sys/block/loop0/size", O_RDONLY)));
}

// The directory is held from its first use after the direct calls to the
// end of the scope: a directory renamed in between is still the one the
// calls reach.
TEST(SourceDirScope, HoldsTheDirectoryOfItsFirstUse)
{
	fixture_root r;
	block_tree(r);
	source_dir_scope block(SYS_BLOCK);
	for (int i = 0; i <= source_dir_scope::DIRECT_CALLS; ++i)
		EXPECT_EQ(src_access("/sys/block/sda/device", F_OK), 0);
	ASSERT_EQ(std::rename(r.host_path("/sys/block").c_str(), r.host_path("/sys/moved").c_str()), 0);
	EXPECT_EQ(src_access("/sys/block/sda/device", F_OK), 0);
	EXPECT_NE(src_access("/sys/block", F_OK), 0);
}

TEST(SourceDirScope, MissingDirectoryTakesTheWholePath)
{
	fixture_root r;
	source_dir_scope block(SYS_BLOCK);
	for (int i = 0; i <= source_dir_scope::DIRECT_CALLS; ++i) {
		errno = 0;
		EXPECT_EQ(src_access("/sys/block/sda", F_OK), -1);
		EXPECT_EQ(errno, ENOENT);
	}
	// Made after the scope's first use: the whole path finds it.
	block_tree(r);
	EXPECT_EQ(src_access("/sys/block/sda/device", F_OK), 0);
}

// Past its first calls a scope goes relative to its directory: every path
// still gets the whole path's result, whatever its first component (an
// entry, no entry, "." or "..", a link) and however many calls come
// before it.
TEST(SourceDirScope, ManyCallsGiveTheResultOfTheWholePath)
{
	fixture_root r;
	block_tree(r);
	std::vector<access_case> cases;
	names.reserve(80);
	for (int d = 0; d < 40; ++d) {
		std::string disk = "vd" + std::to_string(d);
		if (d % 3 != 0)
			r.mkdir("/sys/block/" + disk + "/device");
		else
			r.mkdir("/sys/block/" + disk);
		names.push_back("/sys/block/" + disk + "/device");
		cases.push_back({names.back().c_str(), d % 3 != 0});
		names.push_back("/sys/block/" + disk + "p1/device");
		cases.push_back({names.back().c_str(), false});
	}
	for (const char *p : {"/sys/block/./sda/device", "/sys/block/../block/sda/device", "/sys/block/dm-0",
			      "/sys/block/sda", "/sys/block/sd", "/sys/block/sdaa"})
		cases.push_back(
			{p, std::string(p) != "/sys/block/sd" && std::string(p) != "/sys/block/sdaa"});
	ASSERT_GT(cases.size(), static_cast<size_t>(source_dir_scope::DIRECT_CALLS) * 2);
	for (int pass = 0; pass < 2; ++pass) {
		source_dir_scope block(SYS_BLOCK);
		for (const access_case &c : cases) {
			errno = 0;
			int rc = src_access(c.path, F_OK);
			EXPECT_EQ(rc == 0, c.exists) << c.path << " pass " << pass;
			if (!c.exists) {
				EXPECT_EQ(errno, ENOENT) << c.path;
			}
			unique_fd fd(src_open(c.path, O_PATH));
			EXPECT_EQ(static_cast<bool>(fd), c.exists) << c.path << " opened, pass " << pass;
		}
	}
	names.clear();
}

// A relative call with an absolute path would ignore the directory and
// leave the source root.
TEST(SourceDirCalls, RefuseAbsoluteAndEmptyPaths)
{
	fixture_root r;
	block_tree(r);
	unique_fd dir = src_open_dir(SYS_BLOCK);
	ASSERT_TRUE(dir);
	char buf[64];
	for (const char *bad : {"/etc/passwd", "", "/"}) {
		errno = 0;
		EXPECT_EQ(src_openat(dir.get(), bad, O_RDONLY), -1) << bad;
		EXPECT_EQ(errno, EINVAL) << bad;
		errno = 0;
		EXPECT_EQ(src_readlinkat(dir.get(), bad, buf, sizeof buf), -1) << bad;
		EXPECT_EQ(errno, EINVAL) << bad;
		errno = 0;
		EXPECT_EQ(src_accessat(dir.get(), bad, F_OK), -1) << bad;
		EXPECT_EQ(errno, EINVAL) << bad;
	}
	EXPECT_EQ(src_accessat(dir.get(), "sda/device", F_OK), 0);
	ssize_t n = src_readlinkat(dir.get(), "dm-0", buf, sizeof buf);
	EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "../devices/virtual/block/dm-0");
	EXPECT_TRUE(unique_fd(src_openat(dir.get(), "sda/size", O_RDONLY)));
	EXPECT_FALSE(src_open_dir("/sys/none"));
}

} // namespace
