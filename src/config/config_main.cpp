// The run from entry to exit. (Placeholder until the settings form arrives.)
#include "config/config.h"

int config_main(int, char*[]) {
    return 1;
}
