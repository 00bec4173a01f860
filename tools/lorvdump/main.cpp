// lorvdump: decodes a system activity file.  (Placeholder.)
#include <cstdio>

int main()
{
	std::fprintf(stderr, "lorvdump: not built yet\n");
	return 1;
}
