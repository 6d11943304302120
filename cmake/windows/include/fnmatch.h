/* fnmatch for the Windows build: in posix.h, which every file includes first. */
#include "../posix.h"
