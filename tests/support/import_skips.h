// The bytes of the settings block that the /B import leaves as VARO.COM had them (the high
// bytes of the three colour words, two bytes after the COM port and the one after the Editor
// name), written out once for the tests and fuzz targets that check the import.
#pragma once

#include <cstddef>

constexpr size_t IMPORT_SKIPPED[] = {1, 3, 5, 35, 36, 75};

// Whether the import leaves byte `offset` of the block as VARO.COM had it.
inline bool skipped_by_import(size_t offset) {
    for (size_t s : IMPORT_SKIPPED) {
        if (offset == s) {
            return true;
        }
    }
    return false;
}
