// The listening address of lorvdump --serve and the exposition chosen by
// a scraper's Accept header.
#include <gtest/gtest.h>

#include "tools/lorvdump/serve.h"

namespace {

TEST(ServeAddress, FormsAndFaults)
{
	struct address_case {
		const char *given;
		bool valid;
		const char *host;
		uint16_t port;
	};
	const address_case cases[] = {
		{"9464", true, "127.0.0.1", 9464},
		{":9464", true, "127.0.0.1", 9464},
		{"0.0.0.0:80", true, "0.0.0.0", 80},
		{"192.168.1.5:65535", true, "192.168.1.5", 65535},
		{"[::1]:9464", true, "::1", 9464},
		{"[::]:1", true, "::", 1},
		{"127.0.0.1:0", false, "", 0},
		{"127.0.0.1:65536", false, "", 0},
		{"127.0.0.1:", false, "", 0},
		{"127.0.0.1:94x", false, "", 0},
		{"127.0.0.1:-1", false, "", 0},
		{"127.0.0.1: 80", false, "", 0},
		{"", false, "", 0},
		{"localhost:9464", false, "", 0}, // names are not looked up
		{"::1:9464", false, "", 0},       // an IPv6 address wants brackets
		{"[::1]9464", false, "", 0},
		{"[::1:9464", false, "", 0},
		{"1.2.3:80", false, "", 0},
		{"256.0.0.1:80", false, "", 0},
	};
	for (const address_case &c : cases) {
		SCOPED_TRACE(c.given);
		std::optional<listen_address> a = parse_listen_address(c.given);
		ASSERT_EQ(a.has_value(), c.valid);
		if (a) {
			EXPECT_EQ(a->host, c.host);
			EXPECT_EQ(a->port, c.port);
		}
	}
}

TEST(ServeAddress, AcceptChoosesTheExposition)
{
	using enum exposition;
	struct accept_case {
		const char *accept;
		exposition want;
	};
	const accept_case cases[] = {
		// What Prometheus 2.42 sends with a scrape.
		{"application/openmetrics-text;version=1.0.0,application/"
		 "openmetrics-text;version=0.0.1;q=0.75,"
		 "text/plain;version=0.0.4;q=0.5,*/*;q=0.1",
		 openmetrics},
		{"", classic},
		{"*/*", classic},
		{"text/plain", classic},
		{"application/openmetrics-text", openmetrics},
		{"Application/OpenMetrics-Text; version=1.0.0", openmetrics},
		{"text/plain;version=0.0.4;q=0.9, application/openmetrics-text;q=0.8", classic},
		{"text/plain;q=0.5, application/openmetrics-text;q=0.5", openmetrics}, // a tie
		{"application/openmetrics-text;q=0", classic},
		{"application/openmetrics-text;q=0.000, text/plain", classic},
		{"application/openmetrics-text ; q=0.3 , */*;q=0.2", openmetrics},
		{"application/openmetrics-text;q=0.1,*/*", classic},
		{"application/json", classic},
		{",,;q=,application/openmetrics-text;q=1.0", openmetrics},
	};
	for (const accept_case &c : cases)
		EXPECT_EQ(choose_exposition(c.accept), c.want) << c.accept;
}

} // namespace
