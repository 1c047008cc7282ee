// Descriptor shortage: the probe and the words for it.
#include "platform/descriptors.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

int descriptor_probe() {
    int fd = open("/", O_PATH | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    close(fd);
    return 0;
}

bool descriptor_shortage(int error) {
    return error == EMFILE || error == ENFILE;
}

std::string descriptor_shortage_text(int error) {
    if (error == ENFILE) {
        return "the system has as many files open as it allows; once other programs have "
               "closed some, run varocfg again";
    }
    if (error != EMFILE) {
        return "";
    }
    // EMFILE: every descriptor below the limit is taken, by varocfg's own files and by any
    // that the program which started it left open.
    std::string limit = "its limit";
    rlimit nofile{};
    if (getrlimit(RLIMIT_NOFILE, &nofile) == 0 && nofile.rlim_cur != RLIM_INFINITY) {
        limit = "its limit of " + std::to_string(nofile.rlim_cur);
    }
    return "varocfg already has as many descriptors open as " + limit +
           " (ulimit -n) allows; raise the limit, or start varocfg from a program that leaves "
           "fewer files open to it";
}
