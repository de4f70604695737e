// Settings of mimalloc, made before main() runs; linked only into programs
// built with it (see dn_use_mimalloc in CMakeLists.txt).
//
// mimalloc keeps freed pages for a while (25 ms by default) before it gives
// them back to the system, in case they are asked for again. A conversion
// frees its batches' buffers all the time: with that delay a million rows
// peaked about 30 MiB higher than with glibc's malloc. At 15 ms the peak is
// within 10 MiB of glibc's, and no slower; at 5 ms the system time grows.
#include <mimalloc.h>

namespace {

[[gnu::constructor]] void setUpMimalloc()
{
    mi_option_set(mi_option_decommit_delay, 15);
}

} // namespace
