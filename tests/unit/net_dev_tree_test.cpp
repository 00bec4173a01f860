// The network collectors of this area run through the activity table on
// the netdev fixture tree, and on an empty root.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "collectors/net/fc_host.h"
#include "collectors/net/net_dev.h"
#include "collectors/net/nfs.h"
#include "collectors/net/sockets.h"
#include "registry/activity.h"
#include "tests/support/fixture.h"
#include "tests/unit/net_dev_fields.h"

using namespace netdev_test;

namespace {

using fields = std::map<std::string, uint64_t>;

// The item of a counted activity whose key field has this text.
const void *item(const activity_desc &a, const char *key, const std::string &name)
{
	for (int i = 0; i < a.items; ++i) {
		const void *rec = static_cast<const char *>(a.buffer) + static_cast<size_t>(i) * a.item_size;
		if (field_text(*a.layout, rec, key) == name)
			return rec;
	}
	ADD_FAILURE() << a.name << " has no item " << name;
	static const char zeros[128] = {};
	return zeros;
}

// Sizes the activity as the counting pass would: the count function's
// result for a counted activity, one item otherwise.
activity_desc &counted(uint32_t id)
{
	activity_desc &a = activity(id);
	int32_t n = a.count_index >= 0 ? count_function_table[a.count_index](&a) : 1;
	return with_buffer(id, n > 0 ? n : 1);
}

TEST(NetTree, CollectorsReadTheFixtureTree)
{
	fixture_root r;
	r.copy_fixture("netdev");

	activity_desc &dev = counted(A_NET_DEV);
	EXPECT_EQ(dev.items_allocated, 3);
	dev.collect(&dev);
	ASSERT_EQ(dev.items, 3);
	EXPECT_EQ(field_text(net_dev_layout, dev.buffer, "interface"), "lo");
	expect_fields(net_dev_layout, item(dev, "interface", "eth0"),
		      {{"rx_bytes", 6183645217u}, {"rx_packets", 4812751}, {"rx_multicast", 57},
		       {"tx_bytes", 1782404}, {"tx_packets", 1908}, {"tx_compressed", 9},
		       {"duplex", 2}, {"speed", 1000}},
		      "eth0");
	expect_fields(net_dev_layout, item(dev, "interface", "wlan0"), {}, "wlan0");

	activity_desc &edev = counted(A_NET_EDEV);
	edev.collect(&edev);
	ASSERT_EQ(edev.items, 3);
	expect_fields(net_edev_layout, item(edev, "interface", "eth0"),
		      {{"rx_errs", 3}, {"rx_drop", 1}, {"rx_frame", 2}, {"tx_errs", 5}, {"tx_drop", 6},
		       {"tx_fifo", 7}, {"tx_colls", 4}, {"tx_carrier", 1}},
		      "eth0 errors");

	activity_desc &sock = counted(A_NET_SOCK);
	sock.collect(&sock);
	expect_fields(net_sock_layout, sock.buffer,
		      {{"sockets_used", 295}, {"tcp_in_use", 8}, {"tcp_time_wait", 2}, {"udp_in_use", 5},
		       {"raw_in_use", 1}},
		      "sockstat");
	activity_desc &sock6 = counted(A_NET_SOCK6);
	sock6.collect(&sock6);
	expect_fields(net_sock6_layout, sock6.buffer,
		      {{"tcp6_in_use", 4}, {"udp6_in_use", 3}, {"raw6_in_use", 1}}, "sockstat6");

	activity_desc &nfs = counted(A_NET_NFS);
	nfs.collect(&nfs);
	expect_fields(net_nfs_layout, nfs.buffer,
		      {{"rpc_calls", 1530}, {"rpc_retrans", 2}, {"read_calls", 66}, {"write_calls", 16},
		       {"access_calls", 125}, {"getattr_calls", 344}},
		      "nfs");
	activity_desc &nfsd = counted(A_NET_NFSD);
	nfsd.collect(&nfsd);
	expect_fields(net_nfsd_layout, nfsd.buffer,
		      {{"rpc_calls", 3072}, {"net_packets", 3072}, {"net_tcp", 3072},
		       {"cache_misses", 3061}, {"read_calls", 33}, {"write_calls", 16},
		       {"access_calls", 20}, {"getattr_calls", 48}},
		      "nfsd");

	activity_desc &fc = counted(A_NET_FC);
	EXPECT_EQ(fc.items_allocated, 2);
	fc.collect(&fc);
	ASSERT_EQ(fc.items, 2);
	expect_fields(net_fc_layout, item(fc, "host_name", "host0"),
		      {{"rx_frames", 0x1b2f3}, {"tx_frames", 0x1a0}, {"rx_words", 0xffffffff},
		       {"tx_words", 0x10}},
		      "host0");
	expect_fields(net_fc_layout, item(fc, "host_name", "host3"),
		      {{"tx_frames", 31}, {"rx_words", 512}, {"tx_words", 768}}, "host3");
}

// Nothing under the root: counts are 0, counted activities record no item
// and the one-item records stay zero, which also shows that every source
// is opened through the root.
TEST(NetTree, EmptyRootGivesNothing)
{
	fixture_root r;
	for (uint32_t id : {A_NET_DEV, A_NET_EDEV, A_NET_FC}) {
		activity_desc &a = activity(id);
		EXPECT_EQ(count_function_table[a.count_index](&a), 0) << a.name;
		with_buffer(id, 1);
		a.collect(&a);
		EXPECT_EQ(a.items, 0) << a.name;
	}
	for (uint32_t id : {A_NET_SOCK, A_NET_SOCK6, A_NET_NFS, A_NET_NFSD}) {
		activity_desc &a = with_buffer(id, 1);
		a.collect(&a);
		EXPECT_EQ(a.items, 1) << a.name;
		expect_fields(*a.layout, a.buffer, {}, a.name);
	}
}

} // namespace
