// The retry delays of remote write and the URLs that draw the clear-text
// warning.
#include <gtest/gtest.h>

#include "tools/remote_write/rw_sender.h"

namespace {

TEST(RemoteWritePolicy, BackoffDoublesUpToTheLongestWithJitterInTheUpperHalf)
{
	rw_options o;
	o.retry_delay_ms = 500;
	o.max_retry_delay_ms = 30000;
	struct c {
		uint32_t retry;
		double u;
		uint32_t ms;
	};
	const c cases[] = {
		{1, 0.0, 250},  {1, 0.5, 375},   {1, 0.999999, 499},   {2, 0.0, 500},    {3, 0.0, 1000},
		{6, 0.0, 8000}, {7, 0.0, 15000}, {7, 0.999999, 29999}, {40, 0.0, 15000}, {1000, 0.5, 22500},
	};
	for (const c &k : cases)
		EXPECT_EQ(rw_backoff_ms(o, k.retry, k.u), k.ms) << k.retry << " " << k.u;
}

TEST(RemoteWritePolicy, ClearTextToAnotherHost)
{
	struct c {
		const char *url;
		bool warn;
	};
	const c cases[] = {
		{"http://localhost:9090/api/v1/write", false},
		{"http://LOCALHOST:9090/api/v1/write", false},
		{"http://127.0.0.1:9090/api/v1/write", false},
		{"http://127.1.2.3/api/v1/write", false},
		{"http://[::1]:9090/api/v1/write", false},
		{"http://user:pw@localhost/x", false},
		{"http://prom.localhost/x", false},
		{"https://prom.example.org/api/v1/write", false},
		{"http://prom.example.org/api/v1/write", true},
		{"http://10.0.0.1:9090/api/v1/write", true},
		{"http://[2001:db8::1]:9090/x", true},
		{"http://localhost@evil.example/x", true},
		{"http://127.0.0.1.evil.example/x", true},
	};
	for (const c &k : cases)
		EXPECT_EQ(rw_cleartext_remote(k.url), k.warn) << k.url;
}

} // namespace
