#include "tests/support/prometheus_server.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "tests/support/e2e.h"
#include "tests/support/fake_endpoint.h"

namespace {

// libcurl may deliver one body in several pieces, hence the append. Returning a number other than
// the bytes received would make it abort the transfer.
size_t collect(char *p, size_t size, size_t n, void *ctx)
{
	static_cast<std::string *>(ctx)->append(p, size * n);
	return size * n;
}

} // namespace

std::string find_prometheus()
{
	const char *path = std::getenv("PATH");
	std::stringstream dirs(path ? path : "/usr/bin");
	// The first match in PATH order wins, and empty entries are skipped.
	for (std::string dir; std::getline(dirs, dir, ':');)
		if (!dir.empty() && access((dir + "/prometheus").c_str(), X_OK) == 0)
			return dir + "/prometheus";
	return "";
}

std::string url_escape(const std::string &s)
{
	CURL *c = curl_easy_init();
	char *e = curl_easy_escape(c, s.data(), static_cast<int>(s.size()));
	std::string out = e ? e : "";
	curl_free(e);
	curl_easy_cleanup(c);
	return out;
}

http_answer http_get(const std::string &url, const std::string &ca_file, const std::string &cert,
		     const std::string &key)
{
	http_answer a;
	CURL *c = curl_easy_init();
	if (!ca_file.empty())
		curl_easy_setopt(c, CURLOPT_CAINFO, ca_file.c_str());
	if (!cert.empty()) {
		curl_easy_setopt(c, CURLOPT_SSLCERT, cert.c_str());
		curl_easy_setopt(c, CURLOPT_SSLKEY, key.c_str());
	}
	curl_easy_setopt(c, CURLOPT_URL, url.c_str());
	curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
	curl_easy_setopt(c, CURLOPT_TIMEOUT, 10L);
	curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
	curl_easy_setopt(c, CURLOPT_WRITEDATA, &a.body);
	if (curl_easy_perform(c) == CURLE_OK)
		curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &a.status);
	curl_easy_cleanup(c);
	return a;
}

bool prometheus_server::start(const std::string &program, bool tls)
{
	if (!port)
		port = unused_loopback_port();
	std::vector<std::string> web;
	if (tls && !ca_file.empty()) {
		web.push_back("--web.config.file=" + dir.file("web.yml"));
	} else if (tls) {
		ca_file = dir.file("cert.pem");
		std::string key = dir.file("key.pem");
		run_result made = run_isolated({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
						"-keyout", key, "-out", ca_file, "-days", "2", "-subj", "/CN=127.0.0.1",
						"-addext", "subjectAltName=IP:127.0.0.1"});
		if (made.status != 0) {
			why = "openssl could not make a certificate: " + made.err;
			return false;
		}
		std::string web_config = dir.file("web.yml");
		FILE *w = std::fopen(web_config.c_str(), "w");
		if (!w) {
			why = "cannot write " + web_config;
			return false;
		}
		std::fprintf(w, "tls_server_config:\n  cert_file: %s\n  key_file: %s\n", ca_file.c_str(), key.c_str());
		if (client_certificates) {
			client_cert = dir.file("client.pem");
			client_key = dir.file("client-key.pem");
			run_result c = run_isolated({"/usr/bin/openssl", "req", "-x509", "-newkey",
						     "rsa:2048", "-nodes", "-keyout", client_key, "-out",
						     client_cert, "-days", "2", "-subj", "/CN=lorv-client",
						     "-addext", "extendedKeyUsage=clientAuth"});
			if (c.status != 0) {
				why = "openssl could not make a client certificate: " + c.err;
				std::fclose(w);
				return false;
			}
			std::fprintf(w,
				     "  client_auth_type: RequireAndVerifyClientCert\n  client_ca_file: %s\n",
				     client_cert.c_str());
		}
		std::fclose(w);
		web.push_back("--web.config.file=" + web_config);
	}
	std::string config = dir.file("prometheus.yml");
	FILE *f = std::fopen(config.c_str(), "w");
	if (!f) {
		why = "cannot write " + config;
		return false;
	}
	// Nothing is scraped but the target asked for; the window (unless
	// switched off) takes samples up to a week old.
	std::fputs(out_of_order_window ? "global:\n  scrape_interval: 1h\nstorage:\n  tsdb:\n    "
					 "out_of_order_time_window: 7d\n"
				       : "global:\n  scrape_interval: 1h\n",
		   f);
	if (!scrape_target.empty())
		std::fprintf(f,
			     "scrape_configs:\n  - job_name: lorv\n    scrape_interval: 1s\n    scrape_timeout: 1s\n"
			     "    static_configs:\n      - targets: ['%s']\n",
			     scrape_target.c_str());
	std::fclose(f);
	std::string log = dir.file("prometheus.log");
	std::vector<std::string> args{program,
				      "--config.file=" + config,
				      "--storage.tsdb.path=" + dir.file("data"),
				      "--web.listen-address=127.0.0.1:" + std::to_string(port),
				      "--web.enable-remote-write-receiver",
				      "--log.level=warn"};
	args.insert(args.end(), web.begin(), web.end());
	pid = fork();
	if (pid == 0) {
		FILE *out = std::freopen(log.c_str(), "a", stderr);
		(void)out;
		dup2(STDERR_FILENO, STDOUT_FILENO);
		std::vector<char *> argv;
		for (std::string &a : args)
			argv.push_back(a.data());
		argv.push_back(nullptr);
		execv(argv[0], argv.data());
		_exit(127);
	}
	if (pid < 0) {
		why = "fork failed";
		return false;
	}
	std::string ready = base_url() + "/-/ready";
	for (int i = 0; i < 300; ++i) {
		if (http_get(ready, ca_file, client_cert, client_key).status == 200)
			return true;
		int st;
		if (waitpid(pid, &st, WNOHANG) == pid) {
			pid = -1;
			why = "prometheus ended: " + read_file(log);
			return false;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	why = "prometheus was not ready within 15 s: " + read_file(log);
	return false;
}

prometheus_server::~prometheus_server()
{
	stop();
}

void prometheus_server::stop()
{
	if (pid <= 0)
		return;
	kill(pid, SIGTERM);
	for (int i = 0; i < 100; ++i) {
		int st;
		if (waitpid(pid, &st, WNOHANG) == pid) {
			pid = -1;
			return;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	kill(pid, SIGKILL);
	int st;
	waitpid(pid, &st, 0);
	pid = -1;
}

std::string prometheus_server::base_url() const
{
	return (ca_file.empty() ? "http://127.0.0.1:" : "https://127.0.0.1:") + std::to_string(port);
}

std::string prometheus_server::write_url() const
{
	return base_url() + "/api/v1/write";
}

nlohmann::json prometheus_server::api(const std::string &path_and_query) const
{
	http_answer a = http_get(base_url() + path_and_query, ca_file, client_cert, client_key);
	nlohmann::json j = nlohmann::json::parse(a.body, nullptr, false);
	if (a.status != 200 || !j.is_object() || j.value("status", "") != "success")
		return nullptr;
	return j["data"];
}
