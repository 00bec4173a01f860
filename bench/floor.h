// The cost floor of one default sample.
//
// A floor sample makes the same opens, reads and closes as one sample of
// the selected default activities, and the same write(2) calls for the
// record, but parses nothing beyond the names that decide further I/O
// (block-device names for the /sys/block checks, interface names for the
// duplex and speed files, the duplex word).  Two variants:
//
//   stdio  fopen, fgets with each collector's line size, fclose;
//   raw    open, one read(2) loop into a 64 KiB buffer to the end, close.
//
// Paths go through the source root, so the floor runs on fixture trees as
// lorv does.  Which sources are read follows the selection that the
// counting pass left in the activity table.
#pragma once

enum class floor_variant { stdio, raw };

// Sets up the record sizes from the activity table; call after
// allocate_activity_buffers().
void floor_prepare();

// One floor sample; the record goes to fd.
void floor_sample(floor_variant v, int fd);

// Human-readable name of a variant ("stdio", "raw").
const char *floor_variant_name(floor_variant v);
