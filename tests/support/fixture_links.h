// Symbolic links a fixture tree lists instead of holding them.
//
// A tree may carry a file LINKS at its top: one link a line, "path target",
// the path relative to the tree's top.  It holds the links whose names the
// repository should not carry as file names (the by-id links of partitions,
// "...-partN"); laying the tree out creates them.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

inline void create_listed_links(const std::filesystem::path &tree, const std::filesystem::path &dest)
{
	std::ifstream in(tree / "LINKS");
	std::string line;
	while (std::getline(in, line)) {
		std::istringstream words(line);
		std::string path, target;
		if (!(words >> path >> target) || path[0] == '#')
			continue;
		std::filesystem::path link = dest / path;
		std::error_code ec;
		std::filesystem::create_directories(link.parent_path(), ec);
		std::filesystem::remove(link, ec);
		std::filesystem::create_symlink(target, link, ec);
	}
}
