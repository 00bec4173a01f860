// lorv_rusage: runs a command and prints its resource use as wait4 reports
// it, on one line of standard error:
//
//   user_us=... sys_us=... cpu_us=... maxrss_kb=... status=...
//
// Exits with the command's status (128 + signal when it was killed).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char **argv)
{
	if (argc < 2) {
		std::fprintf(stderr, "usage: %s command [args...]\n", argv[0]);
		return 1;
	}
	pid_t pid = fork();
	if (pid < 0) {
		std::perror("fork");
		return 1;
	}
	if (pid == 0) {
		execvp(argv[1], argv + 1);
		std::perror(argv[1]);
		_exit(127);
	}
	int status = 0;
	struct rusage ru;
	if (wait4(pid, &status, 0, &ru) < 0) {
		std::perror("wait4");
		return 1;
	}
	long long user = ru.ru_utime.tv_sec * 1000000LL + ru.ru_utime.tv_usec;
	long long sys = ru.ru_stime.tv_sec * 1000000LL + ru.ru_stime.tv_usec;
	int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	std::fprintf(stderr, "user_us=%lld sys_us=%lld cpu_us=%lld maxrss_kb=%ld status=%d\n", user, sys,
		     user + sys, ru.ru_maxrss, code);
	return code;
}
