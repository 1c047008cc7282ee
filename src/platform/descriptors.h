// Descriptor shortage: telling that the process (or the system) has run out of descriptors
// from the other reasons a file cannot be opened, and saying so in a line. Some lookups (the
// terminfo one) give no errno of their own; a probe taken just before them tells whether they
// could have opened a file at all.
#pragma once

#include <string>

// Whether one more descriptor can be opened now: 0, or the errno that refused it (EMFILE when
// this process has as many open as its limit allows, ENFILE when the system has). Opens one
// descriptor (the root directory, as a path only, which needs no permission) and closes it.
int descriptor_probe();
// Whether `error` says that descriptors ran out (EMFILE or ENFILE).
bool descriptor_shortage(int error);
// For EMFILE or ENFILE, what ran out and what to do, as the end of a line; "" for any other
// error. EMFILE names the limit, which every descriptor below it being open proves.
std::string descriptor_shortage_text(int error);
