// A host whose counters pass 2^32 between two samples: the real lorv
// records a fixture tree twice (two one-sample runs appended to one file,
// ten seconds apart), and the real readers read it back.  The recorded
// values, pym's rates and the OpenMetrics values are the hand-computed
// ones: nothing stops at 4294967295 but the one 4-byte gauge, and the one
// 4-byte counter that passes 2^32 wraps.
#include <map>
#include <sstream>

#include "tests/pym/pym_support.h"

using namespace pymt;

namespace {

constexpr uint64_t TWO_32 = 4294967296u;

// The varying numbers of one sample.
struct sample_values {
	const char *uptime;
	uint64_t processes;
	uint64_t pgfault, pgsteal_kswapd, pgsteal_direct;
	// sda and sdb: reads completed, sectors read, sectors written; sda's
	// read milliseconds (a 4-byte counter).
	uint64_t sda_rd, sda_rd_sec, sda_wr_sec, sda_rd_ms;
	uint64_t sdb_rd, sdb_rd_sec;
	uint64_t udp_in;
	uint64_t fc_rx_frames;
	uint64_t sockets_used; // a 4-byte gauge
};

const sample_values first = {
	"100.00 90.00\n",
	TWO_32 - 296,
	TWO_32 - 1000, TWO_32 - 10, 5,
	TWO_32 - 1000, 2 * TWO_32 - 50, TWO_32 - 1000, TWO_32 - 300,
	TWO_32 - 100, TWO_32 - 100,
	TWO_32 - 3000,
	0xfffffff0,
	4294967000u,
};
// Ten seconds later.
const sample_values second = {
	"110.00 99.00\n",
	TWO_32 + 1000,       // +1296
	TWO_32 + 9000,       // +10000
	TWO_32 + 3990, 15,   // sum +4010
	TWO_32 + 200,        // +1200
	2 * TWO_32 + 950,    // +1000
	TWO_32 + 1000,       // +2000
	TWO_32 + 200,        // the kernel's 32-bit value wraps: +500
	TWO_32 + 300,        // +400
	TWO_32 + 1900,       // +2000
	TWO_32 + 27000,      // +30000
	0x100000010,         // +32
	TWO_32 + 5,          // more than 4 bytes hold: 4294967295
};

void write_tree(const fixture_root &r, const sample_values &v)
{
	r.write("/proc/uptime", v.uptime);
	r.write("/proc/stat", "cpu  10 0 10 100 0 0 0 0 0 0\ncpu0 10 0 10 100 0 0 0 0 0 0\nctxt 50\nprocesses " +
				      std::to_string(v.processes) + "\n");
	r.write("/proc/vmstat", "pgfault " + std::to_string(v.pgfault) + "\npgsteal_kswapd " +
					std::to_string(v.pgsteal_kswapd) + "\npgsteal_direct " +
					std::to_string(v.pgsteal_direct) + "\n");
	// major minor name, reads merged sectors ms, writes merged sectors
	// ms, in flight, busy ms, weighted ms, discards merged sectors ms.
	r.write("/proc/diskstats",
		"   8       0 sda " + std::to_string(v.sda_rd) + " 0 " + std::to_string(v.sda_rd_sec) + " " +
			std::to_string(v.sda_rd_ms) + " 10 0 " + std::to_string(v.sda_wr_sec) +
			" 5 0 20 30 0 0 0 0\n"
			"   8      16 sdb " +
			std::to_string(v.sdb_rd) + " 0 " + std::to_string(v.sdb_rd_sec) + " 7 0 0 0 0 0 7 7 0 0 0 0\n");
	r.write("/proc/net/snmp", "Udp: InDatagrams NoPorts InErrors OutDatagrams\nUdp: " +
					  std::to_string(v.udp_in) + " 1 2 3\n");
	r.write("/proc/net/sockstat", "sockets: used " + std::to_string(v.sockets_used) + "\n");
	char hex[32];
	std::snprintf(hex, sizeof hex, "0x%llx\n", static_cast<unsigned long long>(v.fc_rx_frames));
	r.write("/sys/class/fc_host/host0/statistics/rx_frames", hex);
	for (const char *f : {"tx_frames", "rx_words", "tx_words"})
		r.write(std::string("/sys/class/fc_host/host0/statistics/") + f, "0x1\n");
}

const nlohmann::json &only_item(const nlohmann::json &data, const char *activity)
{
	static const nlohmann::json none;
	if (!data.contains(activity) || data[activity].empty()) {
		ADD_FAILURE() << activity << " not recorded";
		return none;
	}
	return data[activity][0];
}

// The value of the first OpenMetrics sample line of a family whose labels
// contain label (and that is not its _created line), per timestamp.
std::vector<double> om_values(const std::string &text, const std::string &family, const std::string &label)
{
	std::vector<double> v;
	std::istringstream in(text);
	std::string line;
	while (std::getline(in, line)) {
		if (line.rfind(family, 0) != 0 || (line.size() > family.size() && line[family.size()] != '{' &&
						     line[family.size()] != ' '))
			continue;
		if (!label.empty() && line.find(label) == std::string::npos)
			continue;
		size_t close = line.rfind('}');
		std::istringstream rest(line.substr(close == std::string::npos ? family.size() : close + 1));
		double x;
		if (rest >> x)
			v.push_back(x);
	}
	return v;
}

TEST(CountersPast2To32, RecordedRatesAndExportsAreWhole)
{
	LORV_REQUIRE_NAMESPACES();
	fixture_root r;
	r.mkdir("/sys/block/sda/device");
	r.mkdir("/sys/block/sdb/device");
	temp_dir t;
	const std::string file = t.file("sa");
	const std::vector<std::string> env = {"TZ=UTC", "S_TIME_DEF_TIME=UTC"};
	const char *times[] = {"@2026-12-21 12:00:00", "@2026-12-21 12:00:10"};
	const sample_values *values[] = {&first, &second};
	r.mkdir("/sys/class/net");
	// The whole of /sys/class: a machine without Fibre Channel has no
	// fc_host directory to mount over.
	const std::vector<bind_mount> mounts = {{r.host_path("/proc"), "/proc"},
						{r.host_path("/sys/class"), "/sys/class"},
						{r.host_path("/sys/block"), "/sys/block"}};
	for (int i = 0; i < 2; ++i) {
		write_tree(r, *values[i]);
		run_result res = run_isolated({"lorv", "-S", "ALL", "1", "1", file},
					      {.mounts = mounts,
					       .env = env,
					       .prefix = {"faketime", "-f", times[i]}});
		ASSERT_EQ(res.status, 0) << res.err;
	}

	// The recorded values: long slots and 64-bit sums whole, the 4-byte
	// counter's low 32 bits, the 4-byte gauge saturated.
	nlohmann::json dump = dump_json(file);
	ASSERT_EQ(dump["complete"], true);
	std::vector<nlohmann::json> samples;
	for (const nlohmann::json &rec : dump["records"])
		if (rec["type"] == "sample")
			samples.push_back(rec["data"]);
	ASSERT_EQ(samples.size(), 2u);
	for (int i = 0; i < 2; ++i) {
		SCOPED_TRACE(i);
		const sample_values &v = *values[i];
		const nlohmann::json &d = samples[static_cast<size_t>(i)];
		EXPECT_EQ(only_item(d, "A_PCSW")["processes_created"], v.processes);
		EXPECT_EQ(only_item(d, "A_PAGE")["pgfault"], v.pgfault);
		EXPECT_EQ(only_item(d, "A_PAGE")["pgsteal"], v.pgsteal_kswapd + v.pgsteal_direct);
		const nlohmann::json &sda = only_item(d, "A_DISK");
		EXPECT_EQ(sda["dev_minor"], 0);
		EXPECT_EQ(sda["sectors_read"], v.sda_rd_sec);
		EXPECT_EQ(sda["sectors_written"], v.sda_wr_sec);
		EXPECT_EQ(sda["total_ios"], v.sda_rd + 10);
		EXPECT_EQ(sda["read_ms"], v.sda_rd_ms % TWO_32);
		const nlohmann::json &io = only_item(d, "A_IO");
		EXPECT_EQ(io["read_ios"], v.sda_rd + v.sdb_rd);
		EXPECT_EQ(io["total_ios"], v.sda_rd + 10 + v.sdb_rd);
		EXPECT_EQ(io["sectors_read"], v.sda_rd_sec + v.sdb_rd_sec);
		EXPECT_EQ(only_item(d, "A_NET_UDP")["InDatagrams"], v.udp_in);
		EXPECT_EQ(only_item(d, "A_NET_FC")["rx_frames"], v.fc_rx_frames);
		EXPECT_EQ(only_item(d, "A_NET_SOCK")["sockets_used"], std::min<uint64_t>(v.sockets_used, TWO_32 - 1));
	}

	// pym's rates over the 10 s: deltas by hand.
	pym_run p = run_pym({"--json", "-a", "pcsw,page,disk,io,net_udp,net_fc,net_sock", file}, env);
	ASSERT_EQ(p.status, 0) << p.err;
	auto values_of = [&](const char *section) {
		auto rows = of(p, "interval", section);
		EXPECT_EQ(rows.size(), 1u) << section << "\n" << p.out;
		return rows.empty() ? nlohmann::json() : rows[0]["values"];
	};
	expect_values(values_of("pcsw"), {{"processes_created", 129.6}}, "pcsw");
	expect_values(values_of("page"), {{"pgfault", 1000}, {"pgsteal", 401}}, "page");
	// sda: 1200 + 0 I/Os, 1000 sectors read (500 kB), 2000 written.
	auto disks = of(p, "interval", "disk");
	ASSERT_EQ(disks.size(), 2u) << p.out;
	expect_values(disks[0]["values"], {{"tps", 120}, {"read_kBps", 50}, {"write_kBps", 100}}, "sda");
	expect_values(disks[1]["values"], {{"tps", 40}, {"read_kBps", 100}}, "sdb");
	// 1200 + 400 reads; 1000 + 2000 sectors read, 2000 written.
	expect_values(values_of("io"), {{"read_tps", 160}, {"read_kBps", 150}, {"write_kBps", 100}}, "io");
	expect_values(values_of("net_udp"), {{"InDatagrams", 3000}}, "net_udp");
	expect_values(values_of("net_fc"), {{"rx_frames", 3.2}}, "net_fc");
	expect_values(values_of("net_sock"), {{"sockets_used", 4294967295.0}}, "net_sock");

	// OpenMetrics: the counters' values in their units (bytes for
	// sectors, seconds for milliseconds); the saturated gauge is left out.
	run_result om = run_isolated({"lorvdump", "--openmetrics", file}, {.env = env});
	ASSERT_EQ(om.status, 0) << om.err;
	const struct {
		const char *family, *label;
		double first, second;
	} om_want[] = {
		{"lorv_forks_total", "", double(first.processes), double(second.processes)},
		{"lorv_page_faults_total", "", double(first.pgfault), double(second.pgfault)},
		{"lorv_disk_written_bytes_total", "minor=\"0\"", double(first.sda_wr_sec) * 512,
		 double(second.sda_wr_sec) * 512},
		{"lorv_disk_read_time_seconds_total", "minor=\"0\"", double(first.sda_rd_ms) / 1000, 0.2},
		{"lorv_io_reads_total", "", double(first.sda_rd + first.sdb_rd), double(second.sda_rd + second.sdb_rd)},
		{"lorv_netstat_udp_in_datagrams_total", "", double(first.udp_in), double(second.udp_in)},
		{"lorv_fibrechannel_rx_frames_total", "", double(first.fc_rx_frames), double(second.fc_rx_frames)},
	};
	for (const auto &w : om_want) {
		SCOPED_TRACE(w.family);
		std::vector<double> got = om_values(om.out, w.family, w.label);
		ASSERT_EQ(got.size(), 2u) << om.out;
		EXPECT_DOUBLE_EQ(got[0], w.first);
		EXPECT_DOUBLE_EQ(got[1], w.second);
	}
	EXPECT_EQ(om_values(om.out, "lorv_sockstat_sockets_used", "").size(), 1u)
		<< "the saturated gauge is exported\n"
		<< om.out;
}

} // namespace
