// A real Prometheus server for the tests (Debian's prometheus package):
// started on a free loopback port with a storage directory of its own,
// the remote-write receiver enabled and an out-of-order window wide enough
// for recorded data, stopped by its process id.
#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/fixture.h"

// The prometheus program on PATH, "" when there is none.
std::string find_prometheus();

struct prometheus_server {
	temp_dir dir;
	pid_t pid = -1;
	int port = 0;
	std::string why; // when it did not start
	// When set before start: HOST:PORT scraped every second, as job "lorv".
	std::string scrape_target;

	// Starts it and waits until it is ready; false (with why) when it
	// could not be started.  With tls, it serves https with a certificate
	// for 127.0.0.1 made here (ca_file), through its web configuration.
	// Started again after stop(), it keeps its port, storage and
	// certificate.
	bool start(const std::string &program, bool tls = false);
	std::string ca_file; // the certificate, with tls
	// Set before a start with tls: clients must show a certificate,
	// made here (client_cert, client_key), itself the authority the
	// server checks it against.
	bool client_certificates = false;
	std::string client_cert, client_key;
	// Set false before start: no out-of-order window, so that a sample
	// older than a series' newest (or than the head block allows) is
	// refused, as by a default server.
	bool out_of_order_window = true;
	void stop();
	~prometheus_server(); // stops it

	std::string base_url() const;  // http://127.0.0.1:PORT or https://...
	std::string write_url() const; // the remote-write endpoint
	// GET of an API path with its query (/api/v1/query?...), parsed; the
	// "data" member of a successful answer, null otherwise.
	nlohmann::json api(const std::string &path_and_query) const;
};

// A query string value, escaped for a URL.
std::string url_escape(const std::string &s);

// A GET on a loopback port: the status and the body (status 0 when no
// connection could be made).
struct http_answer {
	long status = 0;
	std::string body;
};
http_answer http_get(const std::string &url, const std::string &ca_file = "", const std::string &cert = "",
		     const std::string &key = "");
