// Fixture trees of a machine of a given shape, generated in a temporary
// directory for the benchmarks (nothing large is kept in the repository).
#pragma once

#include <string>

struct machine_shape {
	int cpus;
	int disks;       // whole disks, each with one partition and four by-id
	                 // links (wwn and ata names of the disk and partition)
	int interfaces;
	int irq_lines;
};

// The large machine the costs are measured on.
inline constexpr machine_shape LARGE_MACHINE = {256, 64, 32, 200};

// A shape scaled to num/den of another (at least one of each).
machine_shape scaled(const machine_shape &s, int num, int den);

class machine_tree {
public:
	explicit machine_tree(const machine_shape &shape);
	machine_tree(const machine_tree &) = delete;
	machine_tree &operator=(const machine_tree &) = delete;
	~machine_tree();

	const std::string &root() const { return root_; }
	const machine_shape &shape() const { return shape_; }

private:
	std::string root_;
	machine_shape shape_;
};
