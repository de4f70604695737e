// inflate-probe [--libzip] ARCHIVE ENTRY...: inflates each deflated entry
// with ISA-L's streaming isal_inflate (the raw deflate data read through
// libzip, as the converter reads it), checks its size and CRC-32 against the
// zip directory and discards the bytes. The benchmark's floor for inflating a
// workbook. With --libzip, libzip inflates (zlib) and checks instead, for
// comparison.
#include <isa-l/igzip_lib.h>
#include <zip.h>

#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

namespace {

// Prints the error and returns 1, so callers can hand its result straight back as their exit
// status.
int fail(const char *entry, const char *what)
{
    std::fprintf(stderr, "inflate-probe: %s: %s\n", entry, what);
    return 1;
}

int inflateEntry(zip_t *archive, const char *name)
{
    const zip_int64_t index = zip_name_locate(archive, name, 0);
    zip_stat_t st;
    if (index < 0 || zip_stat_index(archive, zip_uint64_t(index), 0, &st) != 0)
        return fail(name, "no such entry");
    if (st.comp_method != ZIP_CM_DEFLATE || st.encryption_method != ZIP_EM_NONE)
        return fail(name, "not a plain deflated entry");
    // ZIP_FL_COMPRESSED makes zip_fread return the raw deflate stream, so only ISA-L does the
    // inflating on this path.
    zip_file_t *file = zip_fopen_index(archive, zip_uint64_t(index), ZIP_FL_COMPRESSED);
    if (!file)
        return fail(name, zip_strerror(archive));
    std::vector<std::uint8_t> in(256 * 1024), out(256 * 1024);
    auto state = std::make_unique<inflate_state>();
    isal_inflate_init(state.get());
    // Raw deflate with no header; this flag still makes ISA-L keep a running CRC-32 in state->crc,
    // which is compared with the directory below.
    state->crc_flag = ISAL_GZIP_NO_HDR;
    std::uint64_t total = 0;
    bool inputEnd = false;
    while (state->block_state != ISAL_BLOCK_FINISH) {
        // Refills only once ISA-L has used up the previous chunk; a read of 0 bytes marks the end
        // of the compressed data.
        if (state->avail_in == 0 && !inputEnd) {
            const zip_int64_t n = zip_fread(file, in.data(), in.size());
            if (n < 0)
                return fail(name, zip_file_strerror(file));
            inputEnd = n == 0;
            state->next_in = in.data();
            state->avail_in = std::uint32_t(n);
        }
        // Recorded before the call so that a stall at the end can be told apart from a call that
        // merely consumed buffered input.
        const bool inputLeft = state->avail_in > 0;
        state->next_out = out.data();
        state->avail_out = std::uint32_t(out.size());
        if (isal_inflate(state.get()) < 0)
            return fail(name, "damaged deflate data");
        const std::size_t produced = out.size() - state->avail_out;
        total += produced;
        // With no input left, none given and nothing produced, ISA-L cannot make progress; without
        // this check the loop would spin forever on truncated data.
        if (inputEnd && !inputLeft && produced == 0 && state->block_state != ISAL_BLOCK_FINISH)
            return fail(name, "deflate data ends early");
    }
    zip_fclose(file);
    if (total != st.size || state->crc != st.crc)
        return fail(name, "size or CRC-32 differs from the zip directory");
    std::printf("%s: %llu bytes\n", name, static_cast<unsigned long long>(total));
    return 0;
}

int readThroughLibzip(zip_t *archive, const char *name)
{
    zip_file_t *file = zip_fopen(archive, name, 0);
    if (!file)
        return fail(name, zip_strerror(archive));
    std::vector<char> out(256 * 1024);
    std::uint64_t total = 0;
    // Reads until zip_fread returns 0; each positive count is added after the body has checked for
    // a negative one.
    for (zip_int64_t n; (n = zip_fread(file, out.data(), out.size())) != 0; total += std::uint64_t(n)) {
        if (n < 0)
            return fail(name, zip_file_strerror(file));
    }
    zip_fclose(file);
    std::printf("%s: %llu bytes\n", name, static_cast<unsigned long long>(total));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // --libzip is recognised only as the first argument.
    const bool libzip = argc > 1 && std::string_view(argv[1]) == "--libzip";
    const int first = libzip ? 2 : 1;
    // Needs ARCHIVE and at least one ENTRY: argc must be at least 3, or at least 4 with --libzip.
    if (argc < first + 2) {
        std::fprintf(stderr, "usage: inflate-probe [--libzip] ARCHIVE ENTRY...\n");
        return 2;
    }
    int error = 0;
    zip_t *archive = zip_open(argv[first], ZIP_RDONLY, &error);
    if (!archive) {
        std::fprintf(stderr, "inflate-probe: cannot open %s\n", argv[first]);
        return 1;
    }
    int status = 0;
    // Stops at the first entry that fails, and that status becomes the exit code.
    for (int i = first + 1; i < argc && status == 0; ++i)
        status = libzip ? readThroughLibzip(archive, argv[i]) : inflateEntry(archive, argv[i]);
    // The archive is opened read-only, so it is discarded rather than closed with writes.
    zip_discard(archive);
    return status;
}
