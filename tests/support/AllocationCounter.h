// Counts the program's global operator new calls while counting is on, for
// tests and benchmarks that prove a path allocates nothing. Linking
// tests/support/AllocationCounter.cpp replaces the global allocation
// functions. AddressSanitizer brings its own allocator: under it nothing is
// counted and available() is false.
#pragma once

namespace alloccount {

bool available();
void reset();   // count := 0
void resume();  // counting on
void pause();   // counting off
long count();

}  // namespace alloccount
